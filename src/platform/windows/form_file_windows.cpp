// The form file on Windows: CreateFileW, WriteFile, FlushFileBuffers, CloseHandle through the
// file layer, with the failures told apart by their GetLastError values.
#include <windows.h>

#include "form/form_file.h"

namespace grelm {
namespace {

struct SystemErrorCode {
  DWORD error;
  int code;
};

// Opening: CreateFileW, GetFileType and cutting the old contents off.
//   error                                             code  message
//   PATH_NOT_FOUND FILE_NOT_FOUND INVALID_DRIVE       76   Path not found
//   ACCESS_DENIED (a read-only file or a directory)   75   Path/File access error
//   TOO_MANY_OPEN_FILES CANNOT_MAKE DISK_FULL         67   Too many files
//   SHARING_VIOLATION LOCK_VIOLATION WRITE_PROTECT    70   Permission denied
//   NOT_ENOUGH_MEMORY OUTOFMEMORY                      7   Out of memory
//   DEV_NOT_EXIST BAD_UNIT BAD_NETPATH                68   Device unavailable
//   NOT_READY NO_MEDIA_IN_DRIVE                       71   Disk not ready
//   CRC SEEK SECTOR_NOT_FOUND NOT_DOS_DISK WRONG_DISK 72   Disk-media error
//   UNRECOGNIZED_MEDIA
//   WRITE_FAULT READ_FAULT GEN_FAILURE IO_DEVICE      57   Device I/O error
//   anything else                                     67   Too many files
constexpr SystemErrorCode kOpeningCodes[] = {
    {ERROR_PATH_NOT_FOUND, 76},     {ERROR_FILE_NOT_FOUND, 76},     {ERROR_INVALID_DRIVE, 76},
    {ERROR_ACCESS_DENIED, 75},      {ERROR_TOO_MANY_OPEN_FILES, 67}, {ERROR_CANNOT_MAKE, 67},
    {ERROR_DISK_FULL, 67},          {ERROR_HANDLE_DISK_FULL, 67},   {ERROR_SHARING_VIOLATION, 70},
    {ERROR_LOCK_VIOLATION, 70},     {ERROR_WRITE_PROTECT, 70},      {ERROR_NOT_ENOUGH_MEMORY, 7},
    {ERROR_OUTOFMEMORY, 7},         {ERROR_DEV_NOT_EXIST, 68},      {ERROR_BAD_UNIT, 68},
    {ERROR_BAD_NETPATH, 68},        {ERROR_NOT_READY, 71},          {ERROR_NO_MEDIA_IN_DRIVE, 71},
    {ERROR_CRC, 72},                {ERROR_SEEK, 72},               {ERROR_SECTOR_NOT_FOUND, 72},
    {ERROR_NOT_DOS_DISK, 72},       {ERROR_WRONG_DISK, 72},         {ERROR_UNRECOGNIZED_MEDIA, 72},
    {ERROR_WRITE_FAULT, 57},        {ERROR_READ_FAULT, 57},         {ERROR_GEN_FAILURE, 57},
    {ERROR_IO_DEVICE, 57},
};
constexpr int kOpeningOther = 67;

// Writing, flushing and closing.
//   error                                             code  message
//   DISK_FULL HANDLE_DISK_FULL                        61   Disk full
//   SHARING_VIOLATION LOCK_VIOLATION WRITE_PROTECT    70   Permission denied
//   NOT_READY NO_MEDIA_IN_DRIVE                       71   Disk not ready
//   CRC SEEK SECTOR_NOT_FOUND NOT_DOS_DISK WRONG_DISK 72   Disk-media error
//   UNRECOGNIZED_MEDIA
//   WRITE_FAULT READ_FAULT GEN_FAILURE IO_DEVICE      57   Device I/O error
//   DEV_NOT_EXIST BAD_UNIT                            68   Device unavailable
//   anything else (ACCESS_DENIED among them)          75   Path/File access error
constexpr SystemErrorCode kWritingCodes[] = {
    {ERROR_DISK_FULL, 61},          {ERROR_HANDLE_DISK_FULL, 61},   {ERROR_SHARING_VIOLATION, 70},
    {ERROR_LOCK_VIOLATION, 70},     {ERROR_WRITE_PROTECT, 70},      {ERROR_NOT_READY, 71},
    {ERROR_NO_MEDIA_IN_DRIVE, 71},  {ERROR_CRC, 72},                {ERROR_SEEK, 72},
    {ERROR_SECTOR_NOT_FOUND, 72},   {ERROR_NOT_DOS_DISK, 72},       {ERROR_WRONG_DISK, 72},
    {ERROR_UNRECOGNIZED_MEDIA, 72}, {ERROR_WRITE_FAULT, 57},        {ERROR_READ_FAULT, 57},
    {ERROR_GEN_FAILURE, 57},        {ERROR_IO_DEVICE, 57},          {ERROR_DEV_NOT_EXIST, 68},
    {ERROR_BAD_UNIT, 68},
};
constexpr int kWritingOther = 75;

// Nothing was stored although bytes were handed over: the medium has no room left.
constexpr int kNothingStored = 61;
constexpr int kAccessDenied = 75;

template <std::size_t N>
int Lookup(const SystemErrorCode (&table)[N], int error, int other) {
  for (const SystemErrorCode& row : table) {
    if (static_cast<int>(row.error) == error) return row.code;
  }
  return other;
}

}  // namespace

int OpeningErrorCode(int error) { return Lookup(kOpeningCodes, error, kOpeningOther); }
int WritingErrorCode(int error) { return Lookup(kWritingCodes, error, kWritingOther); }

FormFile::~FormFile() { Abandon(); }

int FormFile::Open(const std::string& name) {
  Abandon();
  // Opened without cutting anything off, so that a failure before the cut leaves an existing
  // form as it was. Exclusive creation first, to know whether a read-only file is an earlier form
  // that must stay as it is (an administrator, or wine's root, could open it for writing).
  const char* path = name.c_str();
  bool created = true;
  SysResult opened = files_.Open(path, CREATE_NEW, 0);
  if (opened.error == ERROR_FILE_EXISTS || opened.error == ERROR_ALREADY_EXISTS) {
    created = false;
    opened = files_.Open(path, OPEN_EXISTING, 0);
    if (opened.error == ERROR_FILE_NOT_FOUND) {  // it went away meanwhile
      created = true;
      opened = files_.Open(path, OPEN_ALWAYS, 0);
    }
  }
  if (opened.Failed()) return OpeningErrorCode(opened.error);
  fd_ = static_cast<int>(opened.value);

  auto fail = [this](int code) {
    Abandon();
    return code;
  };
  struct stat status {};
  if (SysResult r = files_.Fstat(fd_, status); r.Failed()) return fail(OpeningErrorCode(r.error));
  regular_ = (status.st_mode & S_IFMT) == S_IFREG;
  if (regular_ && !created && (status.st_mode & S_IWRITE) == 0) return fail(kAccessDenied);
  // A device (NUL, a printer port) has nothing to cut off.
  if (regular_) {
    if (SysResult r = files_.Ftruncate(fd_, 0); r.Failed()) return fail(OpeningErrorCode(r.error));
  }
  return 0;
}

int FormFile::WriteLine(std::string_view text) {
  if (!IsOpen()) return kAccessDenied;
  buffer_.append(text);
  buffer_.append("\r\n");
  return WriteOut();
}

int FormFile::WriteOut() {
  while (!buffer_.empty()) {
    const SysResult written = files_.Write(fd_, buffer_.data(), buffer_.size());
    int code = 0;
    if (written.Failed()) {
      code = WritingErrorCode(written.error);
    } else if (written.value == 0) {
      code = kNothingStored;
    }
    if (code != 0) {
      Abandon();
      return code;
    }
    buffer_.erase(0, static_cast<std::size_t>(written.value));
  }
  return 0;
}

int FormFile::Close() {
  if (!IsOpen()) return 0;
  if (int code = WriteOut()) return code;
  if (SysResult r = files_.Fsync(fd_); r.Failed()) {
    // Devices and pipes keep no buffers to flush; what they took is on its way already.
    const bool notFlushable = !regular_ && (r.error == ERROR_INVALID_HANDLE || r.error == ERROR_INVALID_FUNCTION);
    if (!notFlushable) {
      const int code = WritingErrorCode(r.error);
      Abandon();
      return code;
    }
  }
  const SysResult closed = files_.Close(fd_);
  fd_ = -1;
  if (closed.Failed()) return WritingErrorCode(closed.error);
  return 0;
}

void FormFile::Abandon() {
  if (fd_ >= 0) files_.Close(fd_);
  fd_ = -1;
  buffer_.clear();
}

}  // namespace grelm
