#pragma once
// The form file tests' common run: two lines written over an earlier, longer form, and (off
// Windows) another process that holds a lock on the form meanwhile.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <string>

#include "form/form_file.h"

namespace grelm::testing {

inline const char* const kName = "APPLY.FRM";
inline const std::string kOld = "an earlier form, longer than the new one\r\n";

// Opens, writes two lines and closes, stopping at the first failure; gives its code.
inline int WriteTwoLines(FormFile& file) {
  if (RunError error = file.Open(kName); error != RunError::None) return RunErrorNumber(error);
  if (RunError error = file.WriteLine("first"); error != RunError::None) return RunErrorNumber(error);
  if (RunError error = file.WriteLine("second"); error != RunError::None) return RunErrorNumber(error);
  return RunErrorNumber(file.Close());
}

#ifndef _WIN32
// A process of its own that opens `name` and takes a lock on it (fcntl's `type`, or lockf's
// write lock), holding it until `Release` or this process's end.
class LockHolder {
 public:
  LockHolder(const char* name, short type, bool useLockf) {
    int ready[2];
    if (pipe(ready) != 0) return;
    if (pipe(hold_) != 0) {
      close(ready[0]);
      close(ready[1]);
      hold_[1] = -1;
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(hold_[1]);
      alarm(20);
      const int fd = open(name, type == F_RDLCK ? O_RDONLY : O_RDWR);
      struct flock lock {};
      lock.l_type = type;
      lock.l_whence = SEEK_SET;
      const bool locked = fd >= 0 && (useLockf ? lockf(fd, F_TLOCK, 0) : fcntl(fd, F_SETLK, &lock)) == 0;
      const char answer = locked ? 'y' : 'n';
      if (write(ready[1], &answer, 1) != 1) _exit(1);
      char ignored;
      while (read(hold_[0], &ignored, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(hold_[0]);
    if (pid_ > 0) {
      char answer = 0;
      started_ = read(ready[0], &answer, 1) == 1;
      locked_ = started_ && answer == 'y';
    }
    close(ready[0]);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // The process runs and has said whether it holds the lock.
  bool Started() const { return started_; }
  bool Locked() const { return locked_; }

  // Lets the process end and waits for it; true when it ended.
  bool Release() {
    if (hold_[1] >= 0) close(hold_[1]);
    hold_[1] = -1;
    int status = 0;
    return pid_ > 0 && waitpid(pid_, &status, 0) == pid_;
  }

 private:
  int hold_[2] = {-1, -1};  // its write end stays open in this process until Release
  pid_t pid_ = -1;
  bool started_ = false;
  bool locked_ = false;
};
#endif

}  // namespace grelm::testing
