#pragma once
#include <functional>
#include <string>

#include "form/file_layer.h"

namespace grelm::door {

struct LocalTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// "YYYYMMDD-HHMMSS-<node>", and from the second attempt on "-2", "-3"...
std::string CallDirectoryName(const LocalTime& time, long node, int attempt);

// The form file's system calls for one door call: the first time the form is opened, a directory
// of the call's own is made inside the forms directory (mode 0700, never one that exists), and
// from then on every name the form file uses is taken inside it. Nothing the caller typed takes
// part in a path. Every other call goes to `inner` unchanged.
class CallFormLayer : public FileLayer {
 public:
  CallFormLayer(FileLayer& inner, std::string formsDir, long node, std::function<LocalTime()> now);

  SysResult Open(const char* name, int flags, mode_t mode) override;
  SysResult Fstat(int fd, struct stat& status) override { return inner_.Fstat(fd, status); }
  SysResult Flock(int fd, int operation) override { return inner_.Flock(fd, operation); }
  SysResult Fcntl(int fd, int command, int argument) override { return inner_.Fcntl(fd, command, argument); }
  SysResult Ftruncate(int fd, off_t length) override { return inner_.Ftruncate(fd, length); }
  SysResult Write(int fd, const void* bytes, std::size_t count) override {
    return inner_.Write(fd, bytes, count);
  }
  SysResult Fsync(int fd) override;
  SysResult Close(int fd) override;
  SysResult Fchmod(int fd, mode_t mode) override { return inner_.Fchmod(fd, mode); }
  SysResult Stat(const char* name, struct stat& status) override;
  SysResult Lstat(const char* name, struct stat& status) override;
  SysResult RecordLock(int fd) override { return inner_.RecordLock(fd); }
  SysResult Mkdir(const char* name, mode_t mode) override { return inner_.Mkdir(name, mode); }
  OwnerId EffectiveUser() override { return inner_.EffectiveUser(); }

  // The call's directory, once made.
  const std::string& Directory() const { return directory_; }
  // The form's path inside it, once the form was opened.
  const std::string& FormPath() const { return formPath_; }
  // The form was opened, made durable and closed without a failure (a close after a failure
  // abandons the file unsynced).
  bool FormClosed() const { return formClosed_; }

 private:
  static constexpr int kMaxAttempts = 1000;
  SysResult MakeDirectory();
  std::string Inside(const char* name) const;

  FileLayer& inner_;
  std::string formsDir_;
  long node_;
  std::function<LocalTime()> now_;
  std::string directory_;
  std::string formPath_;
  int formFd_ = -1;
  bool formSynced_ = false;
  bool formClosed_ = false;
};

}  // namespace grelm::door
