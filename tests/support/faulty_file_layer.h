#pragma once
// The tests' fault injector for the form file's system calls: the unit tests' and the hooked
// program's (grelm_hooked, GRELM_TEST_FAIL) way to make a call fail where the machine cannot.
#include <cstddef>
#include <functional>

#include "form/file_layer.h"

namespace grelm {

// Passes every call on to `inner`, except those told to fail. Used by the tests, and by the
// tests' build of the program to fail a call named in the environment.
class FaultyFileLayer : public FileLayer {
 public:
  explicit FaultyFileLayer(FileLayer& inner) : inner_(inner) {}

  // Calls of `call` number `from` (counted from 1) and later fail with `error`, at most `times`
  // of them (a negative `times`: all of them). Replaces any fault set earlier for that call.
  // A write that carries several lines counts as one write a line, each piece up to its line
  // end: the Nth write is the same line's however many lines a call takes. A fault meant for a
  // later piece stores the pieces before it and fails the next write, which starts there.
  void Fail(FileCall call, int error, int from = 1, int times = -1);
  // Writes at most this many bytes per call (0: no limit), to exercise the retry of short writes.
  std::size_t writeLimit = 0;
  // Runs before each call is made, faulty or not, with the call's number.
  std::function<void(FileCall call, int number)> before;

  SysResult Open(const char* name, int flags, mode_t mode) override;
  SysResult Fstat(int fd, struct stat& status) override;
  SysResult Flock(int fd, int operation) override;
  SysResult Fcntl(int fd, int command, int argument) override;
  SysResult Ftruncate(int fd, off_t length) override;
  SysResult Write(int fd, const void* bytes, std::size_t count) override;
  SysResult Fsync(int fd) override;
  SysResult Close(int fd) override;
  SysResult Fchmod(int fd, mode_t mode) override;
  SysResult Stat(const char* name, struct stat& status) override;
  SysResult Lstat(const char* name, struct stat& status) override;
  SysResult RecordLock(int fd) override;
  SysResult Mkdir(const char* name, mode_t mode) override;
  // Counted and failed as Open, Stat or Lstat, Mkdir and Unlink.
  SysResult OpenAt(int dir, const char* name, int flags, mode_t mode) override;
  SysResult StatAt(int dir, const char* name, struct stat& status, bool followLink) override;
  SysResult MkdirAt(int dir, const char* name, mode_t mode) override;
  SysResult UnlinkAt(int dir, const char* name, bool directory) override;
  OwnerId EffectiveUser() override { return inner_.EffectiveUser(); }

 private:
  struct Fault {
    int error = 0;
    int from = 1;
    int times = -1;
  };
  static constexpr int kCalls = static_cast<int>(FileCall::Unlink) + 1;
  // The error this call is to fail with, or 0 to let it through.
  int Enter(FileCall call);

  FileLayer& inner_;
  Fault faults_[kCalls];
  int counts_[kCalls] = {};
  int cutWriteError_ = 0;  // the fault that cut the last write short, for the next one
};

}  // namespace grelm
