#include "form/form_file.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <string>

namespace grelm {

namespace {

using enum RunError;

struct ErrnoCode {
  int error;
  RunError code;
};

// Opening: open, stat (the directory), lstat, fstat, flock, fcntl and ftruncate. A record lock
// that another process holds (EACCES or EAGAIN from the lock) is 70 as well.
//   errno                                  code  message
//   ENOENT ENOTDIR (the directory is gone)  76   Path not found
//   EACCES EPERM EISDIR                     75   Path/File access error
//   ENOSPC EDQUOT (no room to create it)    67   Too many files
//   EMFILE ENFILE ELOOP ENAMETOOLONG        67   Too many files
//   EROFS ETXTBSY EWOULDBLOCK (lock held)   70   Permission denied
//   ENOMEM                                   7   Out of memory
//   ENXIO ENODEV                            68   Device unavailable
//   ENOMEDIUM                               71   Disk not ready
//   EMEDIUMTYPE                             72   Disk-media error
//   EIO                                     57   Device I/O error
//   anything else                           67   Too many files
// (ENOMEDIUM and EMEDIUMTYPE are Linux's; other systems report those faults as EIO.)
constexpr ErrnoCode kOpeningCodes[] = {
    {ENOENT, PathNotFound},        {ENOTDIR, PathNotFound},         {EACCES, PathFileAccessError},
    {EPERM, PathFileAccessError},  {EISDIR, PathFileAccessError},   {ENOSPC, TooManyFiles},
    {EDQUOT, TooManyFiles},        {EMFILE, TooManyFiles},          {ENFILE, TooManyFiles},
    {ELOOP, TooManyFiles},         {ENAMETOOLONG, TooManyFiles},    {EROFS, PermissionDenied},
    {ETXTBSY, PermissionDenied},   {EWOULDBLOCK, PermissionDenied}, {ENOMEM, OutOfMemory},
    {ENXIO, DeviceUnavailable},    {ENODEV, DeviceUnavailable},     {EIO, DeviceIoError},
#ifdef ENOMEDIUM
    {ENOMEDIUM, DiskNotReady},
#endif
#ifdef EMEDIUMTYPE
    {EMEDIUMTYPE, DiskMediaError},
#endif
};
constexpr RunError kOpeningOther = RunError::TooManyFiles;

// Writing, fsync and close. A short write is not a failure: the rest is written again.
//   errno                                  code  message
//   ENOSPC EDQUOT EFBIG (size limit)        61   Disk full
//   EROFS ETXTBSY                           70   Permission denied
//   EIO                                     57   Device I/O error
//   ENXIO ENODEV                            68   Device unavailable
//   ENOMEDIUM                               71   Disk not ready
//   EMEDIUMTYPE                             72   Disk-media error
//   anything else                           75   Path/File access error
constexpr ErrnoCode kWritingCodes[] = {
    {ENOSPC, DiskFull},
    {EDQUOT, DiskFull},
    {EFBIG, DiskFull},
    {EROFS, PermissionDenied},
    {ETXTBSY, PermissionDenied},
    {EIO, DeviceIoError},
    {ENXIO, DeviceUnavailable},
    {ENODEV, DeviceUnavailable},
#ifdef ENOMEDIUM
    {ENOMEDIUM, DiskNotReady},
#endif
#ifdef EMEDIUMTYPE
    {EMEDIUMTYPE, DiskMediaError},
#endif
};
constexpr RunError kWritingOther = RunError::PathFileAccessError;

// A directory, or a file that nobody may write, of the form's name.
constexpr RunError kAccessDenied = RunError::PathFileAccessError;
// Another process holds a lock on the form: the message is "Permission denied".
constexpr RunError kLockHeld = RunError::PermissionDenied;

std::string DirectoryOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

// Sticky and writable by others: anyone may leave a file there under any free name.
bool IsSharedSticky(const struct stat& directory) {
  return S_ISDIR(directory.st_mode) && (directory.st_mode & S_ISVTX) != 0 &&
         (directory.st_mode & (S_IWOTH | S_IWGRP)) != 0;
}

template <std::size_t N>
RunError Lookup(const ErrnoCode (&table)[N], int error, RunError other) {
  for (const ErrnoCode& row : table) {
    if (row.error == error) return row.code;
  }
  return other;
}

}  // namespace

RunError OpeningError(int error) { return Lookup(kOpeningCodes, error, kOpeningOther); }
RunError WritingError(int error) { return Lookup(kWritingCodes, error, kWritingOther); }

bool FormFile::Interrupted(int error) { return error == EINTR; }
// FIFOs and devices cannot be synced.
bool FormFile::CannotSync(int error) { return error == EINVAL || error == EROFS; }

RunError FormFile::Open(const std::string& name) {
  Abandon();
  // Non-blocking so that a FIFO without a reader fails at once instead of hanging the run.
  constexpr int kFlags = O_WRONLY | O_NONBLOCK | O_CLOEXEC;
  const char* path = name.c_str();
  // Exclusive creation first, to know whether the file is our own new one. An existing file is
  // opened with O_CREAT as well, so that the kernel's rule against writing into another user's
  // file planted in a sticky directory (fs.protected_regular) applies to it.
  bool created = true;
  // Set where an existing file in a shared sticky directory must prove its owner after the open.
  bool checkOwner = false;
  struct stat directory {};
  auto trusted = [&](OwnerId owner) { return owner == files_.EffectiveUser() || owner == directory.st_uid; };
  SysResult opened = Retrying([&] { return files_.Open(path, kFlags | O_CREAT | O_EXCL, 0666); });
  if (opened.error == EEXIST) {
    created = false;
    const std::string where = DirectoryOf(name);
    if (SysResult r = files_.Stat(where.c_str(), directory); r.Failed()) return OpeningError(r.error);
    if (IsSharedSticky(directory)) {
      // The kernel's protected_regular and protected_symlinks rules may be switched off: what
      // another user planted under the form's name is refused here all the same.
      opened = Retrying([&] { return files_.Open(path, kFlags | O_CREAT | O_NOFOLLOW, 0666); });
      checkOwner = !opened.Failed();
      // The name is a link (FreeBSD says EMLINK for it).
      if (opened.error == ELOOP || opened.error == EMLINK) {
        struct stat link {};
        if (SysResult r = files_.Lstat(path, link); r.Failed()) return OpeningError(r.error);
        if (!S_ISLNK(link.st_mode)) return OpeningError(opened.error);  // a loop further up the path
        if (!trusted(link.st_uid)) return kAccessDenied;
        opened = Retrying([&] { return files_.Open(path, kFlags | O_CREAT, 0666); });
      }
    } else {
      opened = Retrying([&] { return files_.Open(path, kFlags | O_CREAT, 0666); });
    }
  }
  if (opened.Failed()) return OpeningError(opened.error);
  fd_ = static_cast<int>(opened.value);

  // From here on a failure closes the file again and leaves its contents as they were.
  auto fail = [this](RunError error) {
    Abandon();
    return error;
  };
  struct stat status {};
  if (SysResult r = files_.Fstat(fd_, status); r.Failed()) return fail(OpeningError(r.error));
  regular_ = S_ISREG(status.st_mode);
  // A FIFO or a terminal takes the form as a stream; anything else (a disk, a directory, a socket)
  // reached through a link of the form's name is no place for it.
  const bool stream = S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode);
  if (!regular_ && !stream) return fail(kAccessDenied);
  if (checkOwner && (regular_ || S_ISFIFO(status.st_mode)) && !trusted(status.st_uid))
    return fail(kAccessDenied);
  // Root opens a read-only file for writing without complaint; the form leaves it alone anyway.
  if (regular_ && !created && (status.st_mode & 0222) == 0) return fail(kAccessDenied);
  // The form is an ordinary file that its rerun can replace: a umask that takes the owner's write
  // bit gets that one bit back, nothing more.
  if (regular_ && created && (status.st_mode & S_IWUSR) == 0) {
    const mode_t mode = static_cast<mode_t>((status.st_mode & 07777) | S_IWUSR);
    if (SysResult r = files_.Fchmod(fd_, mode); r.Failed()) return fail(OpeningError(r.error));
  }
  created_ = created && regular_;
  if (SysResult r = Retrying([&] { return files_.Flock(fd_, LOCK_EX | LOCK_NB); }); r.Failed()) {
    // A file system without locks, or a device that takes none: go on unlocked.
    const bool noLocks = r.error == ENOLCK || r.error == EOPNOTSUPP || r.error == EINVAL;
    const bool goOnUnlocked = r.error != EWOULDBLOCK && (noLocks || !regular_);
    if (!goOnUnlocked) return fail(OpeningError(r.error));
  }
  // Programs that lock with fcntl or lockf do not see flock's lock, nor flock theirs.
  SysResult locked = Retrying([&] { return files_.RecordLock(fd_); });
  if (locked.error == EACCES || locked.error == EAGAIN) {
    // Over NFS Linux turns flock into a record lock of the whole file, which then stands in the
    // way of this very process's own: there that one lock alone keeps both kinds out.
    Retrying([&] { return files_.Flock(fd_, LOCK_UN); });
    locked = Retrying([&] { return files_.RecordLock(fd_); });
  }
  if (SysResult r = locked; r.Failed()) {
    const bool held = r.error == EACCES || r.error == EAGAIN;
    if (held) return fail(kLockHeld);
    const bool noLocks = r.error == ENOLCK || r.error == EOPNOTSUPP || r.error == EINVAL;
    if (!noLocks && regular_) return fail(OpeningError(r.error));
  }
  SysResult flags = files_.Fcntl(fd_, F_GETFL, 0);
  if (flags.Failed()) return fail(OpeningError(flags.error));
  if (SysResult r = files_.Fcntl(fd_, F_SETFL, static_cast<int>(flags.value) & ~O_NONBLOCK); r.Failed()) {
    return fail(OpeningError(r.error));
  }
  if (SysResult r = Retrying([&] { return files_.Ftruncate(fd_, 0); }); r.Failed()) {
    // A FIFO or a device has nothing to cut off.
    const bool notCuttable = !regular_ && (r.error == EINVAL || r.error == ESPIPE);
    if (!notCuttable) return fail(OpeningError(r.error));
  }
  return RunError::None;
}

RunError FormFile::SyncDirectory() {
  // A new file's name lives in the directory: without this a crash may keep the data but lose it.
  const SysResult dir = Retrying([&] { return files_.Open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
  if (dir.Failed()) return RunError::None;  // a directory we may not read: the file itself is synced
  const int fd = static_cast<int>(dir.value);
  const SysResult synced = Retrying([&] { return files_.Fsync(fd); });
  files_.Close(fd);
  // Some file systems cannot sync a directory; theirs is not a failure of the form.
  if (synced.Failed() && synced.error != EINVAL && synced.error != EROFS) return WritingError(synced.error);
  return RunError::None;
}

}  // namespace grelm
