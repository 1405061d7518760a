// The form file's calls on Windows. Descriptors are the file handles themselves: Windows keeps
// the significant bits of a kernel handle within 32 bits, so an int holds one exactly.
// `error` is the GetLastError value of a failed call.
#include <windows.h>

#include <string>

#include "form/file_layer.h"

namespace grelm {
namespace {

HANDLE AsHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(fd)); }

SysResult Done(BOOL ok, long value = 0) {
  if (ok) return {value, 0};
  return {-1, static_cast<int>(GetLastError())};
}

std::wstring Widened(const char* name) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
  std::wstring wide(size > 0 ? static_cast<std::size_t>(size) : 1u, L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, name, -1, wide.data(), size);
  wide.resize(wide.size() - 1);
  return wide;
}

}  // namespace

// `flags` is the creation disposition (CREATE_NEW, OPEN_EXISTING or OPEN_ALWAYS). No sharing at all: while
// the form is written, nobody else may open it, and a file someone else has open cannot be taken.
SysResult FileLayer::Open(const char* name, int flags, mode_t) {
  const std::wstring wide = Widened(name);
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, static_cast<DWORD>(flags),
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {-1, static_cast<int>(GetLastError())};
  return {static_cast<long>(reinterpret_cast<INT_PTR>(h)), 0};
}

// The kind of file (a disk file is regular, anything else such as NUL, CON or a pipe a device)
// and, for a disk file, whether it is read-only.
SysResult FileLayer::Fstat(int fd, struct stat& status) {
  SetLastError(NO_ERROR);
  const DWORD type = GetFileType(AsHandle(fd));
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return {-1, static_cast<int>(GetLastError())};
  status = {};
  if (type != FILE_TYPE_DISK) {
    status.st_mode = S_IFCHR | S_IREAD | S_IWRITE;
    return {0, 0};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(AsHandle(fd), &info)) return {-1, static_cast<int>(GetLastError())};
  status.st_mode = S_IFREG | S_IREAD;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0) status.st_mode |= S_IWRITE;
  return {0, 0};
}

// The sharing mode of Open is the lock.
SysResult FileLayer::Flock(int, int) { return {0, 0}; }
SysResult FileLayer::Fcntl(int, int, int) { return {0, 0}; }

SysResult FileLayer::Ftruncate(int fd, off_t length) {
  LARGE_INTEGER at{};
  at.QuadPart = length;
  if (!SetFilePointerEx(AsHandle(fd), at, nullptr, FILE_BEGIN)) return Done(FALSE);
  return Done(SetEndOfFile(AsHandle(fd)));
}

SysResult FileLayer::Write(int fd, const void* bytes, std::size_t count) {
  DWORD written = 0;
  const DWORD asked = count > 0x100000 ? 0x100000 : static_cast<DWORD>(count);
  const BOOL ok = WriteFile(AsHandle(fd), bytes, asked, &written, nullptr);
  return Done(ok, static_cast<long>(written));
}

SysResult FileLayer::Fsync(int fd) { return Done(FlushFileBuffers(AsHandle(fd))); }
SysResult FileLayer::Close(int fd) { return Done(CloseHandle(AsHandle(fd))); }
// A file the run creates is never read-only here: Windows has no owner write bit to give back.
SysResult FileLayer::Fchmod(int, mode_t) { return {0, 0}; }

// The form's open needs no owner checks here, and its share mode already keeps other writers out.
SysResult FileLayer::Stat(const char*, struct stat&) { return {-1, ERROR_NOT_SUPPORTED}; }
SysResult FileLayer::Lstat(const char*, struct stat&) { return {-1, ERROR_NOT_SUPPORTED}; }
SysResult FileLayer::RecordLock(int) { return {0, 0}; }
// The door's per-call folders are a POSIX feature for now.
SysResult FileLayer::Mkdir(const char*, mode_t) { return {-1, ERROR_NOT_SUPPORTED}; }
SysResult FileLayer::OpenAt(int, const char*, int, mode_t) { return {-1, ERROR_NOT_SUPPORTED}; }
SysResult FileLayer::StatAt(int, const char*, struct stat&, bool) { return {-1, ERROR_NOT_SUPPORTED}; }
SysResult FileLayer::MkdirAt(int, const char*, mode_t) { return {-1, ERROR_NOT_SUPPORTED}; }
SysResult FileLayer::UnlinkAt(int, const char*, bool) { return {-1, ERROR_NOT_SUPPORTED}; }
OwnerId FileLayer::EffectiveUser() { return 0; }

}  // namespace grelm
