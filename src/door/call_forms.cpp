#include "door/call_forms.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// Where the C library lacks them (mingw-w64), the flags mean nothing to the file layer there.
#ifndef O_DIRECTORY
#define O_DIRECTORY 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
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

CallFormLayer::~CallFormLayer() {
  if (folderFd_ >= 0) inner_.Close(folderFd_);
  if (formsFd_ >= 0) inner_.Close(formsFd_);
}

namespace {

// A directory's name lives in its parent: syncing the parent makes it durable. Some file systems
// cannot sync a directory; theirs is no failure.
bool SyncFailed(const SysResult& synced) {
  return synced.Failed() && synced.error != EINVAL && synced.error != EROFS;
}

// The BBS's signals come while the form is being written: a call they cut short is made again.
template <typename Call>
SysResult Again(Call call) {
  SysResult result;
  do {
    result = call();
  } while (result.error == PlatformFileErrors().interrupted);
  return result;
}

}  // namespace

SysResult CallFormLayer::MakeDirectory() {
  // The forms directory is the sysop's: its own name may be a link.
  if (formsFd_ < 0) {
    const SysResult forms =
        Again([&] { return inner_.Open(formsDir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
    if (forms.Failed()) return forms;
    formsFd_ = static_cast<int>(forms.value);
  }
  const LocalTime time = now_();
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    const std::string name = CallDirectoryName(time, node_, attempt);
    const SysResult made = Again([&] { return inner_.MkdirAt(formsFd_, name.c_str(), 0700); });
    if (made.error == PlatformFileErrors().exists) continue;
    if (made.Failed()) return made;
    folderName_ = name;
    directory_ = formsDir_ + "/" + name;
    // What was made, for its removal should it not be taken: the descriptor's answer replaces it.
    made_ = {};
    if (inner_.StatAt(formsFd_, name.c_str(), made_, false).Failed()) made_ = {};
    if (SysResult opened = OpenDirectory(name); opened.Failed()) return opened;
    // The new directory's name, made durable like the form's own.
    if (SysResult synced = Again([&] { return inner_.Fsync(formsFd_); }); SyncFailed(synced)) return synced;
    return made;
  }
  fault_ = "every folder name of " + CallDirectoryName(time, node_, 1) + " is taken";
  // For the form's error: no room left in the directory.
  return {-1, PlatformFileErrors().noSpace};
}

// The folder is made 0700, less what a default ACL takes (and with the set-group-ID bit of a parent that has
// it), owned by this user: anything else was not made here.
bool CallFormLayer::MadeHere(const struct stat& info) {
  return S_ISDIR(info.st_mode) && info.st_uid == inner_.EffectiveUser() && (info.st_mode & 05077) == 0;
}

// The name just made may have been swapped since by anyone who may write the forms directory:
// what is opened must be a directory, not through a link, this user's own and no one else's to
// enter.
SysResult CallFormLayer::OpenDirectory(const std::string& name) {
  const SysResult opened = Again([&] {
    return inner_.OpenAt(formsFd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  });
  // A link put in its place (Linux says ENOTDIR for it, others ELOOP or EMLINK).
  if (opened.error == ELOOP || opened.error == ENOTDIR || opened.error == EMLINK)
    return {-1, PlatformFileErrors().accessDenied};
  if (opened.Failed()) return opened;
  const int fd = static_cast<int>(opened.value);
  struct stat info {};
  if (SysResult r = inner_.Fstat(fd, info); r.Failed()) {
    inner_.Close(fd);
    return r;
  }
  if (!MadeHere(info)) {
    inner_.Close(fd);
    return {-1, PlatformFileErrors().accessDenied};
  }
  folderFd_ = fd;
  made_ = info;
  // A default ACL, say, that took some of the owner's bits: the form still has to go in.
  if ((info.st_mode & 0700) != 0700) {
    if (SysResult r = inner_.Fchmod(fd, 0700); r.Failed()) return r;
  }
  return opened;
}

SysResult CallFormLayer::Open(const char* name, int flags, mode_t mode) {
  if (folderFd_ < 0) {
    if (SysResult made = MakeDirectory(); made.Failed()) return made;
  }
  if (std::strcmp(name, ".") == 0) {
    const SysResult opened = inner_.OpenAt(folderFd_, ".", flags, mode);
    if (!opened.Failed()) folderSyncFd_ = static_cast<int>(opened.value);
    return opened;
  }
  const SysResult opened = inner_.OpenAt(folderFd_, name, flags, mode);
  if (!opened.Failed() && (flags & O_ACCMODE) != O_RDONLY) {
    formName_ = name;
    formPath_ = directory_ + "/" + name;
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
    formClosed_ = formSynced_ && (!closed.Failed() || closed.error == PlatformFileErrors().interrupted);
  }
  if (fd == folderSyncFd_) folderSyncFd_ = -1;
  return closed;
}

SysResult CallFormLayer::Fsync(int fd) {
  const SysResult synced = inner_.Fsync(fd);
  if (fd == formFd_) formSynced_ = !synced.Failed();
  if (fd == folderSyncFd_ && synced.error != PlatformFileErrors().interrupted)
    folderSyncFailed_ = SyncFailed(synced);
  return synced;
}

SysResult CallFormLayer::Stat(const char* name, struct stat& status) {
  if (folderFd_ < 0) return {-1, PlatformFileErrors().notFound};
  if (std::strcmp(name, ".") == 0) return inner_.Fstat(folderFd_, status);
  return inner_.StatAt(folderFd_, name, status, true);
}

SysResult CallFormLayer::Lstat(const char* name, struct stat& status) {
  if (folderFd_ < 0) return {-1, PlatformFileErrors().notFound};
  return inner_.StatAt(folderFd_, name, status, false);
}

std::string CallFormLayer::Receipt() const {
  if (!FormClosed()) return {};
  return "Your form has been received (receipt " + folderName_ + ").";
}

void CallFormLayer::Discard() {
  if (folderName_.empty()) return;
  if (folderFd_ >= 0 && !formName_.empty()) {
    // Nobody else can put anything into the call's directory: the name is the form's own file.
    if (formFd_ >= 0) Close(formFd_);
    inner_.UnlinkAt(folderFd_, formName_.c_str(), false);
  }
  // Nothing more is made in it; and Windows removes a directory only once no handle holds it.
  if (folderFd_ >= 0) {
    inner_.Close(folderFd_);
    folderFd_ = -1;
  }
  // Only the directory made here, still under its name: another user may have renamed it and put
  // something else there.
  struct stat named {};
  if (formsFd_ < 0 || !MadeHere(made_) ||
      inner_.StatAt(formsFd_, folderName_.c_str(), named, false).Failed() || made_.st_dev != named.st_dev ||
      made_.st_ino != named.st_ino) {
    return;
  }
  // Fails, as it should, when the directory is not empty.
  if (!inner_.UnlinkAt(formsFd_, folderName_.c_str(), true).Failed()) {
    inner_.Fsync(formsFd_);
    formPath_.clear();
    directory_.clear();
  }
}

}  // namespace grelm::door
