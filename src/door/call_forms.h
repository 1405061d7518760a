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
// of the call's own is made inside the forms directory (mode 0700 whatever the umask, never one
// that exists), opened without following a link and checked to be this user's own, and from then
// on every name the form file uses is taken inside it through that descriptor: whoever else may
// write the forms directory cannot move the form elsewhere. Nothing the caller typed takes part
// in a path. Every other call goes to `inner` unchanged.
class CallFormLayer : public FileLayer {
 public:
  CallFormLayer(FileLayer& inner, std::string formsDir, long node, std::function<LocalTime()> now);
  ~CallFormLayer() override;
  CallFormLayer(const CallFormLayer&) = delete;
  CallFormLayer& operator=(const CallFormLayer&) = delete;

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
  SysResult OpenAt(int dir, const char* name, int flags, mode_t mode) override {
    return inner_.OpenAt(dir, name, flags, mode);
  }
  SysResult StatAt(int dir, const char* name, struct stat& status, bool followLink) override {
    return inner_.StatAt(dir, name, status, followLink);
  }
  SysResult MkdirAt(int dir, const char* name, mode_t mode) override {
    return inner_.MkdirAt(dir, name, mode);
  }
  SysResult UnlinkAt(int dir, const char* name, bool directory) override {
    return inner_.UnlinkAt(dir, name, directory);
  }
  OwnerId EffectiveUser() override { return inner_.EffectiveUser(); }

  // The call's directory, once made.
  const std::string& Directory() const { return directory_; }
  // The form's path inside it, once the form was opened.
  const std::string& FormPath() const { return formPath_; }
  // The form was opened, made durable and closed without a failure, and so was the name of its
  // new file in the call's directory (a close after a failure abandons the file unsynced).
  bool FormClosed() const { return formClosed_ && !folderSyncFailed_; }
  // What the caller is told once the form is on disk, naming the call's directory as the
  // receipt the office files it under; empty until then.
  std::string Receipt() const;
  // Why the call's directory could not be made, when the form's own error does not say it.
  const std::string& Fault() const { return fault_; }
  // For a run that wrote no whole form: removes what it left (the form's file and the call's
  // directory, once empty), so that nothing that looks like a form stays.
  void Discard();

  static constexpr int kMaxAttempts = 1000;

 private:
  SysResult MakeDirectory();
  SysResult OpenDirectory(const std::string& name);
  bool MadeHere(const struct stat& info);

  FileLayer& inner_;
  std::string formsDir_;
  long node_;
  std::function<LocalTime()> now_;
  int formsFd_ = -1;
  int folderFd_ = -1;
  std::string folderName_;  // inside the forms directory
  struct stat made_ {};     // what was made under that name
  std::string directory_;
  std::string formName_;
  std::string formPath_;
  std::string fault_;
  int formFd_ = -1;
  int folderSyncFd_ = -1;
  bool formSynced_ = false;
  bool formClosed_ = false;
  bool folderSyncFailed_ = false;
};

}  // namespace grelm::door
