#include "support/faulty_file_layer.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace grelm {

void FaultyFileLayer::Fail(FileCall call, int error, int from, int times) {
  faults_[static_cast<int>(call)] = {error, from, times};
}

int FaultyFileLayer::Enter(FileCall call) {
  const int index = static_cast<int>(call);
  const int number = ++counts_[index];
  if (before) before(call, number);
  Fault& fault = faults_[index];
  if (fault.error == 0 || number < fault.from || fault.times == 0) return 0;
  if (fault.times > 0) --fault.times;
  return fault.error;
}

SysResult FaultyFileLayer::Open(const char* name, int flags, mode_t mode) {
  if (int error = Enter(FileCall::Open)) return {-1, error};
  return inner_.Open(name, flags, mode);
}
SysResult FaultyFileLayer::Fstat(int fd, struct stat& status) {
  if (int error = Enter(FileCall::Fstat)) return {-1, error};
  return inner_.Fstat(fd, status);
}
SysResult FaultyFileLayer::Flock(int fd, int operation) {
  if (int error = Enter(FileCall::Flock)) return {-1, error};
  return inner_.Flock(fd, operation);
}
SysResult FaultyFileLayer::Fcntl(int fd, int command, int argument) {
  if (int error = Enter(FileCall::Fcntl)) return {-1, error};
  return inner_.Fcntl(fd, command, argument);
}
SysResult FaultyFileLayer::Ftruncate(int fd, off_t length) {
  if (int error = Enter(FileCall::Ftruncate)) return {-1, error};
  return inner_.Ftruncate(fd, length);
}
SysResult FaultyFileLayer::Write(int fd, const void* bytes, std::size_t count) {
  if (int error = std::exchange(cutWriteError_, 0)) return {-1, error};
  if (writeLimit != 0 && count > writeLimit) count = writeLimit;
  const char* text = static_cast<const char*>(bytes);
  std::size_t through = 0;  // the bytes of the pieces let through
  while (through < count) {
    const void* lineEnd = std::memchr(text + through, '\n', count - through);
    const std::size_t end =
        lineEnd ? static_cast<std::size_t>(static_cast<const char*>(lineEnd) - text) + 1 : count;
    if (int error = Enter(FileCall::Write)) {
      if (through == 0) return {-1, error};
      // The pieces before it are stored; the next write, which starts at this piece, fails.
      cutWriteError_ = error;
      break;
    }
    through = end;
  }
  return inner_.Write(fd, bytes, through);
}
SysResult FaultyFileLayer::Fsync(int fd) {
  if (int error = Enter(FileCall::Fsync)) return {-1, error};
  return inner_.Fsync(fd);
}
SysResult FaultyFileLayer::Close(int fd) {
  // A close that fails still releases the descriptor, as the real one does.
  if (int error = Enter(FileCall::Close)) {
    inner_.Close(fd);
    return {-1, error};
  }
  return inner_.Close(fd);
}
SysResult FaultyFileLayer::Fchmod(int fd, mode_t mode) {
  if (int error = Enter(FileCall::Fchmod)) return {-1, error};
  return inner_.Fchmod(fd, mode);
}

SysResult FaultyFileLayer::Stat(const char* name, struct stat& status) {
  if (int error = Enter(FileCall::Stat)) return {-1, error};
  return inner_.Stat(name, status);
}
SysResult FaultyFileLayer::Lstat(const char* name, struct stat& status) {
  if (int error = Enter(FileCall::Lstat)) return {-1, error};
  return inner_.Lstat(name, status);
}
SysResult FaultyFileLayer::RecordLock(int fd) {
  if (int error = Enter(FileCall::RecordLock)) return {-1, error};
  return inner_.RecordLock(fd);
}
SysResult FaultyFileLayer::Mkdir(const char* name, mode_t mode) {
  if (int error = Enter(FileCall::Mkdir)) return {-1, error};
  return inner_.Mkdir(name, mode);
}
SysResult FaultyFileLayer::OpenAt(int dir, const char* name, int flags, mode_t mode) {
  if (int error = Enter(FileCall::Open)) return {-1, error};
  return inner_.OpenAt(dir, name, flags, mode);
}
SysResult FaultyFileLayer::StatAt(int dir, const char* name, struct stat& status, bool followLink) {
  if (int error = Enter(followLink ? FileCall::Stat : FileCall::Lstat)) return {-1, error};
  return inner_.StatAt(dir, name, status, followLink);
}
SysResult FaultyFileLayer::MkdirAt(int dir, const char* name, mode_t mode) {
  if (int error = Enter(FileCall::Mkdir)) return {-1, error};
  return inner_.MkdirAt(dir, name, mode);
}
SysResult FaultyFileLayer::UnlinkAt(int dir, const char* name, bool directory) {
  if (int error = Enter(FileCall::Unlink)) return {-1, error};
  return inner_.UnlinkAt(dir, name, directory);
}

}  // namespace grelm
