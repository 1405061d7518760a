#include "door/call_forms.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// Where the C library lacks them (mingw-w64), the flags mean nothing to the file layer there.
#ifndef O_DIRECTORY
#define O_DIRECTORY 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_ACCMODE
#define O_ACCMODE (O_RDONLY | O_WRONLY | O_RDWR)
#endif

namespace grelm::door {

std::string CallDirectoryName(const LocalTime& time, long node, int attempt) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d-", time.year % 10000, time.month % 100,
                time.day % 100, time.hour % 100, time.minute % 100, time.second % 100);
  std::string name = stamp + std::to_string(node);
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return name;
}

CallFormLayer::CallFormLayer(FileLayer& inner, std::string formsDir, long node,
                             std::function<LocalTime()> now)
    : inner_(inner), formsDir_(std::move(formsDir)), node_(node), now_(std::move(now)) {
  if (formsDir_.empty()) formsDir_ = ".";
  while (formsDir_.size() > 1 && formsDir_.back() == '/') formsDir_.pop_back();
}

SysResult CallFormLayer::MakeDirectory() {
  const LocalTime time = now_();
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    const std::string path = formsDir_ + "/" + CallDirectoryName(time, node_, attempt);
    const SysResult made = inner_.Mkdir(path.c_str(), 0700);
    if (made.error == EEXIST) continue;
    if (made.Failed()) return made;
    directory_ = path;
    // The new directory's name lives in the forms directory: made durable like the form's own.
    const SysResult parent = inner_.Open(formsDir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (!parent.Failed()) {
      inner_.Fsync(static_cast<int>(parent.value));
      inner_.Close(static_cast<int>(parent.value));
    }
    return made;
  }
  return {-1, EEXIST};
}

std::string CallFormLayer::Inside(const char* name) const {
  if (std::strcmp(name, ".") == 0) return directory_;
  return directory_ + "/" + name;
}

SysResult CallFormLayer::Open(const char* name, int flags, mode_t mode) {
  if (directory_.empty()) {
    if (SysResult made = MakeDirectory(); made.Failed()) return made;
  }
  const std::string path = Inside(name);
  const SysResult opened = inner_.Open(path.c_str(), flags, mode);
  if (!opened.Failed() && (flags & O_ACCMODE) != O_RDONLY) {
    formPath_ = path;
    formFd_ = static_cast<int>(opened.value);
    formSynced_ = false;
    formClosed_ = false;
  }
  return opened;
}

SysResult CallFormLayer::Close(int fd) {
  const SysResult closed = inner_.Close(fd);
  if (fd == formFd_) {
    formFd_ = -1;
    formClosed_ = formSynced_ && (!closed.Failed() || closed.error == EINTR);
  }
  return closed;
}

SysResult CallFormLayer::Fsync(int fd) {
  const SysResult synced = inner_.Fsync(fd);
  if (fd == formFd_) formSynced_ = !synced.Failed();
  return synced;
}

SysResult CallFormLayer::Stat(const char* name, struct stat& status) {
  return inner_.Stat(Inside(name).c_str(), status);
}

SysResult CallFormLayer::Lstat(const char* name, struct stat& status) {
  return inner_.Lstat(Inside(name).c_str(), status);
}

}  // namespace grelm::door
