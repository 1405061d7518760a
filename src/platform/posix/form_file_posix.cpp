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
//   ELOOP (a name that cannot be resolved)  75   Path/File access error
//   ENOSPC EDQUOT (no room to create it)    67   Too many files
//   EMFILE ENFILE ENAMETOOLONG              67   Too many files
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
    {ELOOP, PathFileAccessError},  {ENAMETOOLONG, TooManyFiles},    {EROFS, PermissionDenied},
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

// Someone besides its owner may write there (a group's or everybody's directory, sticky or not):
// anyone may have left a file or a link there under the form's name.
bool IsShared(const struct stat& directory) {
  return S_ISDIR(directory.st_mode) && (directory.st_mode & (S_IWOTH | S_IWGRP)) != 0;
}

// A file system without locks, or a device that takes none.
bool NoLocks(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL; }
// Another process holds a record lock.
bool LockHeld(int error) { return error == EACCES || error == EAGAIN; }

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

// The opening's steps in the order Open takes them; each gives None or what it failed with.
struct FormFile::Opening {
  // Non-blocking so that a FIFO without a reader fails at once instead of hanging the run.
  // Every open carries O_CREAT, so that the kernel's rule against writing into another user's
  // file planted in a sticky directory (fs.protected_regular) applies to an existing one too.
  static constexpr int kFlags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_CREAT;
  static constexpr mode_t kMode = 0666;

  FormFile& file;
  const char* path;
  bool created = true;
  // An existing file in a shared directory, opened without following a link: its owner is
  // checked on the descriptor.
  bool checkOwner = false;
  struct stat directory {};
  struct stat status {};

  bool Trusted(OwnerId owner) const {
    return owner == file.files_.EffectiveUser() || owner == directory.st_uid;
  }

  SysResult OpenAs(int flags) const {
    return Retrying([&] { return file.files_.Open(path, kFlags | flags, kMode); });
  }

  // Exclusive creation first, to know whether the file is our own new one.
  RunError OpenName() {
    SysResult opened = OpenAs(O_EXCL);
    if (opened.error == EEXIST) {
      created = false;
      const std::string where = DirectoryOf(path);
      if (SysResult r = file.files_.Stat(where.c_str(), directory); r.Failed()) return OpeningError(r.error);
      opened = IsShared(directory) ? OpenInSharedDirectory() : OpenAs(0);
    }
    if (opened.Failed()) return OpeningError(opened.error);
    file.fd_ = static_cast<int>(opened.value);
    return RunError::None;
  }

  // The kernel's protected_regular and protected_symlinks rules hold only in sticky directories
  // and may be switched off: what another user left under the form's name is refused here, in
  // every directory others may write.
  SysResult OpenInSharedDirectory() {
    SysResult opened = OpenAs(O_NOFOLLOW);
    checkOwner = !opened.Failed();
    // The name is a link (FreeBSD says EMLINK for it).
    if (opened.error != ELOOP && opened.error != EMLINK) return opened;
    struct stat link {};
    if (SysResult r = file.files_.Lstat(path, link); r.Failed()) return r;
    // A loop further up the path.
    if (!S_ISLNK(link.st_mode)) return opened;
    if (!Trusted(link.st_uid)) return {-1, EACCES};
    opened = OpenAs(0);
    if (opened.Failed()) return opened;
    // Where others may rename, the link followed must still be the one whose owner was checked.
    struct stat again {};
    const SysResult r = file.files_.Lstat(path, again);
    if (r.Failed() || again.st_dev != link.st_dev || again.st_ino != link.st_ino || !Trusted(again.st_uid)) {
      file.files_.Close(static_cast<int>(opened.value));
      return {-1, EACCES};
    }
    return opened;
  }

  // A FIFO or a terminal takes the form as a stream; anything else (a disk, a directory, a socket)
  // reached through a link of the form's name is no place for it.
  RunError CheckWhatWasOpened() {
    if (SysResult r = file.files_.Fstat(file.fd_, status); r.Failed()) return OpeningError(r.error);
    const bool regular = S_ISREG(status.st_mode);
    file.regular_ = regular;
    const bool stream = S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode);
    if (!regular && !stream) return kAccessDenied;
    if (checkOwner && (regular || S_ISFIFO(status.st_mode)) && !Trusted(status.st_uid)) return kAccessDenied;
    // Root opens a read-only file for writing without complaint; the form leaves it alone anyway.
    if (regular && !created && (status.st_mode & 0222) == 0) return kAccessDenied;
    file.created_ = created && regular;
    return RunError::None;
  }

  // The form is an ordinary file that its owner can upload and its rerun replace: a umask that
  // takes the owner's read or write bit gets those bits back, nothing more.
  RunError KeepOwnersAccess() {
    constexpr mode_t kOwners = S_IRUSR | S_IWUSR;
    if (!file.created_ || (status.st_mode & kOwners) == kOwners) return RunError::None;
    const mode_t mode = static_cast<mode_t>((status.st_mode & 07777) | kOwners);
    if (SysResult r = file.files_.Fchmod(file.fd_, mode); r.Failed()) return OpeningError(r.error);
    return RunError::None;
  }

  // Both kinds of lock: programs that lock with fcntl or lockf do not see flock's lock, nor
  // flock theirs.
  RunError Lock() {
    FileLayer& files = file.files_;
    const int fd = file.fd_;
    if (SysResult r = Retrying([&] { return files.Flock(fd, LOCK_EX | LOCK_NB); }); r.Failed()) {
      const bool goOnUnlocked = r.error != EWOULDBLOCK && (NoLocks(r.error) || !file.regular_);
      if (!goOnUnlocked) return OpeningError(r.error);
    }
    SysResult locked = Retrying([&] { return files.RecordLock(fd); });
    if (LockHeld(locked.error)) {
      // Over NFS Linux turns flock into a record lock of the whole file, which then stands in the
      // way of this very process's own: there that one lock alone keeps both kinds out.
      Retrying([&] { return files.Flock(fd, LOCK_UN); });
      locked = Retrying([&] { return files.RecordLock(fd); });
    }
    if (locked.Failed()) {
      if (LockHeld(locked.error)) return kLockHeld;
      if (!NoLocks(locked.error) && file.regular_) return OpeningError(locked.error);
    }
    return RunError::None;
  }

  // The form's writes wait for a slow reader of a FIFO rather than fail.
  RunError MakeBlocking() {
    SysResult flags = file.files_.Fcntl(file.fd_, F_GETFL, 0);
    if (flags.Failed()) return OpeningError(flags.error);
    const int blocking = static_cast<int>(flags.value) & ~O_NONBLOCK;
    if (SysResult r = file.files_.Fcntl(file.fd_, F_SETFL, blocking); r.Failed())
      return OpeningError(r.error);
    return RunError::None;
  }

  // Only now, with everything checked and locked, is the earlier form cut off.
  RunError CutOffEarlierContents() {
    if (SysResult r = Retrying([&] { return file.files_.Ftruncate(file.fd_, 0); }); r.Failed()) {
      // A FIFO or a device has nothing to cut off.
      const bool notCuttable = !file.regular_ && (r.error == EINVAL || r.error == ESPIPE);
      if (!notCuttable) return OpeningError(r.error);
    }
    return RunError::None;
  }
};

RunError FormFile::Open(const std::string& name) {
  Abandon();
  Opening opening{*this, name.c_str()};
  if (RunError error = opening.OpenName(); error != RunError::None) return error;
  // From here on a failure closes the file again and leaves its contents as they were.
  for (RunError (Opening::*step)() :
       {&Opening::CheckWhatWasOpened, &Opening::KeepOwnersAccess, &Opening::Lock, &Opening::MakeBlocking,
        &Opening::CutOffEarlierContents}) {
    if (RunError error = (opening.*step)(); error != RunError::None) {
      Abandon();
      return error;
    }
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
