// The form file on Windows: CreateFileW, WriteFile, FlushFileBuffers, CloseHandle through the
// file layer, with the failures told apart by their GetLastError values.
#include <windows.h>

#include "form/form_file.h"

namespace grelm {
namespace {

using enum RunError;

struct SystemErrorCode {
  DWORD error;
  RunError code;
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
    {ERROR_PATH_NOT_FOUND, PathNotFound},
    {ERROR_FILE_NOT_FOUND, PathNotFound},
    {ERROR_INVALID_DRIVE, PathNotFound},
    {ERROR_ACCESS_DENIED, PathFileAccessError},
    {ERROR_TOO_MANY_OPEN_FILES, TooManyFiles},
    {ERROR_CANNOT_MAKE, TooManyFiles},
    {ERROR_DISK_FULL, TooManyFiles},
    {ERROR_HANDLE_DISK_FULL, TooManyFiles},
    {ERROR_SHARING_VIOLATION, PermissionDenied},
    {ERROR_LOCK_VIOLATION, PermissionDenied},
    {ERROR_WRITE_PROTECT, PermissionDenied},
    {ERROR_NOT_ENOUGH_MEMORY, OutOfMemory},
    {ERROR_OUTOFMEMORY, OutOfMemory},
    {ERROR_DEV_NOT_EXIST, DeviceUnavailable},
    {ERROR_BAD_UNIT, DeviceUnavailable},
    {ERROR_BAD_NETPATH, DeviceUnavailable},
    {ERROR_NOT_READY, DiskNotReady},
    {ERROR_NO_MEDIA_IN_DRIVE, DiskNotReady},
    {ERROR_CRC, DiskMediaError},
    {ERROR_SEEK, DiskMediaError},
    {ERROR_SECTOR_NOT_FOUND, DiskMediaError},
    {ERROR_NOT_DOS_DISK, DiskMediaError},
    {ERROR_WRONG_DISK, DiskMediaError},
    {ERROR_UNRECOGNIZED_MEDIA, DiskMediaError},
    {ERROR_WRITE_FAULT, DeviceIoError},
    {ERROR_READ_FAULT, DeviceIoError},
    {ERROR_GEN_FAILURE, DeviceIoError},
    {ERROR_IO_DEVICE, DeviceIoError},
};
constexpr RunError kOpeningOther = RunError::TooManyFiles;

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
    {ERROR_DISK_FULL, DiskFull},
    {ERROR_HANDLE_DISK_FULL, DiskFull},
    {ERROR_SHARING_VIOLATION, PermissionDenied},
    {ERROR_LOCK_VIOLATION, PermissionDenied},
    {ERROR_WRITE_PROTECT, PermissionDenied},
    {ERROR_NOT_READY, DiskNotReady},
    {ERROR_NO_MEDIA_IN_DRIVE, DiskNotReady},
    {ERROR_CRC, DiskMediaError},
    {ERROR_SEEK, DiskMediaError},
    {ERROR_SECTOR_NOT_FOUND, DiskMediaError},
    {ERROR_NOT_DOS_DISK, DiskMediaError},
    {ERROR_WRONG_DISK, DiskMediaError},
    {ERROR_UNRECOGNIZED_MEDIA, DiskMediaError},
    {ERROR_WRITE_FAULT, DeviceIoError},
    {ERROR_READ_FAULT, DeviceIoError},
    {ERROR_GEN_FAILURE, DeviceIoError},
    {ERROR_IO_DEVICE, DeviceIoError},
    {ERROR_DEV_NOT_EXIST, DeviceUnavailable},
    {ERROR_BAD_UNIT, DeviceUnavailable},
};
constexpr RunError kWritingOther = RunError::PathFileAccessError;

constexpr RunError kAccessDenied = RunError::PathFileAccessError;

template <std::size_t N>
RunError Lookup(const SystemErrorCode (&table)[N], int error, RunError other) {
  for (const SystemErrorCode& row : table) {
    if (static_cast<int>(row.error) == error) return row.code;
  }
  return other;
}

}  // namespace

RunError OpeningError(int error) { return Lookup(kOpeningCodes, error, kOpeningOther); }
RunError WritingError(int error) { return Lookup(kWritingCodes, error, kWritingOther); }

RunError FormFile::Open(const std::string& name) {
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
  if (opened.Failed()) return OpeningError(opened.error);
  fd_ = static_cast<int>(opened.value);

  auto fail = [this](RunError error) {
    Abandon();
    return error;
  };
  struct stat status {};
  if (SysResult r = files_.Fstat(fd_, status); r.Failed()) return fail(OpeningError(r.error));
  regular_ = (status.st_mode & S_IFMT) == S_IFREG;
  if (regular_ && !created && (status.st_mode & S_IWRITE) == 0) return fail(kAccessDenied);
  // A device (NUL, a printer port) has nothing to cut off.
  if (regular_) {
    if (SysResult r = files_.Ftruncate(fd_, 0); r.Failed()) return fail(OpeningError(r.error));
  }
  return RunError::None;
}

bool FormFile::Interrupted(int) { return false; }
// Devices and pipes keep no buffers to flush.
bool FormFile::CannotSync(int error) {
  return error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_FUNCTION;
}
// The opening here marks no file as created, so no directory waits to be synced.
RunError FormFile::SyncDirectory() { return RunError::None; }

}  // namespace grelm
