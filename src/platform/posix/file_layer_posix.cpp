// The form file's system calls on POSIX: each one as it is, its errno kept.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "form/file_layer.h"

namespace grelm {

namespace {

SysResult Outcome(long value) { return value < 0 ? SysResult{value, errno} : SysResult{value, 0}; }

}  // namespace

const FileErrors& PlatformFileErrors() {
  static constexpr FileErrors kErrors{EEXIST, EINTR, ENOENT, EACCES, ENOSPC};
  return kErrors;
}

SysResult FileLayer::Open(const char* name, int flags, mode_t mode) {
  return Outcome(::open(name, flags, mode));
}
SysResult FileLayer::Fstat(int fd, struct stat& status) { return Outcome(::fstat(fd, &status)); }
SysResult FileLayer::Flock(int fd, int operation) { return Outcome(::flock(fd, operation)); }
SysResult FileLayer::Fcntl(int fd, int command, int argument) {
  return Outcome(::fcntl(fd, command, argument));
}
SysResult FileLayer::Ftruncate(int fd, off_t length) { return Outcome(::ftruncate(fd, length)); }
SysResult FileLayer::Write(int fd, const void* bytes, std::size_t count) {
  return Outcome(::write(fd, bytes, count));
}
SysResult FileLayer::Fsync(int fd) { return Outcome(::fsync(fd)); }
SysResult FileLayer::Close(int fd) { return Outcome(::close(fd)); }
SysResult FileLayer::Fchmod(int fd, mode_t mode) { return Outcome(::fchmod(fd, mode)); }

SysResult FileLayer::Stat(const char* name, struct stat& status) { return Outcome(::stat(name, &status)); }
SysResult FileLayer::Lstat(const char* name, struct stat& status) { return Outcome(::lstat(name, &status)); }
SysResult FileLayer::RecordLock(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;  // start 0, length 0: the whole file, however long it grows
  return Outcome(::fcntl(fd, F_SETLK, &lock));
}
SysResult FileLayer::Mkdir(const char* name, mode_t mode) { return Outcome(::mkdir(name, mode)); }
SysResult FileLayer::OpenAt(int dir, const char* name, int flags, mode_t mode) {
  return Outcome(::openat(dir, name, flags, mode));
}
SysResult FileLayer::StatAt(int dir, const char* name, struct stat& status, bool followLink) {
  return Outcome(::fstatat(dir, name, &status, followLink ? 0 : AT_SYMLINK_NOFOLLOW));
}
// The mode as given, whatever the umask: a directory made without its owner's read bit could not
// even be opened again by its maker. (One thread: nothing else sees the umask meanwhile.)
SysResult FileLayer::MkdirAt(int dir, const char* name, mode_t mode) {
  const mode_t mask = ::umask(0);
  const SysResult made = Outcome(::mkdirat(dir, name, mode));
  ::umask(mask);
  return made;
}
SysResult FileLayer::UnlinkAt(int dir, const char* name, bool directory) {
  return Outcome(::unlinkat(dir, name, directory ? AT_REMOVEDIR : 0));
}
OwnerId FileLayer::EffectiveUser() { return ::geteuid(); }

}  // namespace grelm
