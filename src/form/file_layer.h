#pragma once
// The few system calls the form file makes, behind one seam, so that a test can make any of them
// fail where the machine cannot produce the fault.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace grelm {

// A system call's outcome: `value` when `error` is 0, else the errno it failed with.
struct SysResult {
  long value = 0;
  int error = 0;
  bool Failed() const { return error != 0; }
};

// A file's owner, as struct stat gives it.
using OwnerId = decltype(static_cast<struct stat*>(nullptr)->st_uid);

enum class FileCall {
  Open,
  Fstat,
  Flock,
  Fcntl,
  Ftruncate,
  Write,
  Fsync,
  Close,
  Fchmod,
  Stat,
  Lstat,
  RecordLock,
  Mkdir,
  Unlink
};

// The platform's calls, one method each (POSIX's names; each platform folder defines them).
// Derive and override to fake one of them.
class FileLayer {
 public:
  virtual ~FileLayer() = default;
  virtual SysResult Open(const char* name, int flags, mode_t mode);
  virtual SysResult Fstat(int fd, struct stat& status);
  virtual SysResult Flock(int fd, int operation);
  virtual SysResult Fcntl(int fd, int command, int argument);
  virtual SysResult Ftruncate(int fd, off_t length);
  virtual SysResult Write(int fd, const void* bytes, std::size_t count);
  virtual SysResult Fsync(int fd);
  virtual SysResult Close(int fd);
  virtual SysResult Fchmod(int fd, mode_t mode);
  virtual SysResult Stat(const char* name, struct stat& status);
  virtual SysResult Lstat(const char* name, struct stat& status);
  // A write lock on the whole file that fails at once when another process holds a record lock.
  virtual SysResult RecordLock(int fd);
  virtual SysResult Mkdir(const char* name, mode_t mode);
  // The same calls for a name inside the directory open as `dir` (opened with O_DIRECTORY):
  // nothing resolves that directory by its name again. `followLink` false: lstat's answer.
  virtual SysResult OpenAt(int dir, const char* name, int flags, mode_t mode);
  virtual SysResult StatAt(int dir, const char* name, struct stat& status, bool followLink);
  // The new directory's mode is `mode` whatever the umask.
  virtual SysResult MkdirAt(int dir, const char* name, mode_t mode);
  // Removes a file, or with `directory` an empty directory.
  virtual SysResult UnlinkAt(int dir, const char* name, bool directory);
  // The user the files' owners are checked against.
  virtual OwnerId EffectiveUser();
};

// The errors the call's folder tells apart, in the numbering of this platform's file layer (errno
// on POSIX, GetLastError on Windows).
struct FileErrors {
  int exists;       // the name is taken
  int interrupted;  // a signal cut the call short: it is made again (-1 where none can)
  int notFound;
  int accessDenied;
  int noSpace;
};
const FileErrors& PlatformFileErrors();

// The layer the program's form file uses, chosen at link time: the real calls as shipped; in the
// tests' build of the program, the real calls wrapped in the faults its environment names.
FileLayer& SystemFileLayer();

}  // namespace grelm
