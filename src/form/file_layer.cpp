#include "form/file_layer.h"

#include <cerrno>

// The real calls are POSIX ones; the Windows build brings its own layer and keeps only the fakes.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#ifdef GRELM_TEST_HOOKS
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#endif

namespace grelm {

#ifndef _WIN32
namespace {

SysResult Outcome(long value) { return value < 0 ? SysResult{value, errno} : SysResult{value, 0}; }

}  // namespace

SysResult FileLayer::Open(const char* name, int flags, mode_t mode) { return Outcome(::open(name, flags, mode)); }
SysResult FileLayer::Fstat(int fd, struct stat& status) { return Outcome(::fstat(fd, &status)); }
SysResult FileLayer::Flock(int fd, int operation) { return Outcome(::flock(fd, operation)); }
SysResult FileLayer::Fcntl(int fd, int command, int argument) { return Outcome(::fcntl(fd, command, argument)); }
SysResult FileLayer::Ftruncate(int fd, off_t length) { return Outcome(::ftruncate(fd, length)); }
SysResult FileLayer::Write(int fd, const void* bytes, std::size_t count) {
  return Outcome(::write(fd, bytes, count));
}
SysResult FileLayer::Fsync(int fd) { return Outcome(::fsync(fd)); }
SysResult FileLayer::Close(int fd) { return Outcome(::close(fd)); }
SysResult FileLayer::Fchmod(int fd, mode_t mode) { return Outcome(::fchmod(fd, mode)); }

#endif

void FaultyFileLayer::Fail(FileCall call, int error, int from, int times) {
  faults_[static_cast<int>(call)] = {error, from, times};
}

int FaultyFileLayer::Enter(FileCall call) {
  const int index = static_cast<int>(call);
  const int number = ++counts_[index];
  if (before) before(call, number);
  Fault& fault = faults_[index];
  if (fault.error == 0 || number < fault.from || fault.times == 0) return 0;
  if (fault.times > 0) --fault.times;
  return fault.error;
}

SysResult FaultyFileLayer::Open(const char* name, int flags, mode_t mode) {
  if (int error = Enter(FileCall::Open)) return {-1, error};
  return inner_.Open(name, flags, mode);
}
SysResult FaultyFileLayer::Fstat(int fd, struct stat& status) {
  if (int error = Enter(FileCall::Fstat)) return {-1, error};
  return inner_.Fstat(fd, status);
}
SysResult FaultyFileLayer::Flock(int fd, int operation) {
  if (int error = Enter(FileCall::Flock)) return {-1, error};
  return inner_.Flock(fd, operation);
}
SysResult FaultyFileLayer::Fcntl(int fd, int command, int argument) {
  if (int error = Enter(FileCall::Fcntl)) return {-1, error};
  return inner_.Fcntl(fd, command, argument);
}
SysResult FaultyFileLayer::Ftruncate(int fd, off_t length) {
  if (int error = Enter(FileCall::Ftruncate)) return {-1, error};
  return inner_.Ftruncate(fd, length);
}
SysResult FaultyFileLayer::Write(int fd, const void* bytes, std::size_t count) {
  if (int error = Enter(FileCall::Write)) return {-1, error};
  if (writeLimit != 0 && count > writeLimit) count = writeLimit;
  return inner_.Write(fd, bytes, count);
}
SysResult FaultyFileLayer::Fsync(int fd) {
  if (int error = Enter(FileCall::Fsync)) return {-1, error};
  return inner_.Fsync(fd);
}
SysResult FaultyFileLayer::Close(int fd) {
  // A close that fails still releases the descriptor, as the real one does.
  if (int error = Enter(FileCall::Close)) {
    inner_.Close(fd);
    return {-1, error};
  }
  return inner_.Close(fd);
}
SysResult FaultyFileLayer::Fchmod(int fd, mode_t mode) {
  if (int error = Enter(FileCall::Fchmod)) return {-1, error};
  return inner_.Fchmod(fd, mode);
}

#ifndef _WIN32
#ifdef GRELM_TEST_HOOKS
namespace {

struct NamedCall {
  const char* name;
  FileCall call;
};
constexpr NamedCall kCallNames[] = {
    {"open", FileCall::Open},           {"fstat", FileCall::Fstat}, {"flock", FileCall::Flock},
    {"fcntl", FileCall::Fcntl},         {"ftruncate", FileCall::Ftruncate},
    {"write", FileCall::Write},         {"fsync", FileCall::Fsync}, {"close", FileCall::Close},
    {"fchmod", FileCall::Fchmod},
};

struct NamedErrno {
  const char* name;
  int error;
};
constexpr NamedErrno kErrnoNames[] = {
    {"EACCES", EACCES}, {"EAGAIN", EAGAIN},   {"EDQUOT", EDQUOT},           {"EINTR", EINTR},
    {"EINVAL", EINVAL}, {"EIO", EIO},         {"EISDIR", EISDIR},           {"ELOOP", ELOOP},
    {"EMFILE", EMFILE}, {"ENAMETOOLONG", ENAMETOOLONG},                 {"EFBIG", EFBIG},
    {"ENFILE", ENFILE}, {"ENODEV", ENODEV},   {"ENOENT", ENOENT},
    {"ENOMEM", ENOMEM}, {"ENOSPC", ENOSPC},   {"ENOTDIR", ENOTDIR},         {"ENXIO", ENXIO},
    {"EPERM", EPERM},   {"EPIPE", EPIPE},     {"EROFS", EROFS},             {"ETXTBSY", ETXTBSY},
    {"EWOULDBLOCK", EWOULDBLOCK},
#ifdef ENOMEDIUM
    {"ENOMEDIUM", ENOMEDIUM},
#endif
#ifdef EMEDIUMTYPE
    {"EMEDIUMTYPE", EMEDIUMTYPE},
#endif
};

// "call:ERRNO" or "call:ERRNO:from"; an errno may also be given as its number. Unknown items are
// ignored: the hooks serve the tests, which check their own effect.
void AddFault(FaultyFileLayer& layer, std::string_view item) {
  const std::size_t colon = item.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view callName = item.substr(0, colon);
  std::string_view rest = item.substr(colon + 1);
  int from = 1;
  if (const std::size_t second = rest.find(':'); second != std::string_view::npos) {
    from = std::atoi(std::string(rest.substr(second + 1)).c_str());
    rest = rest.substr(0, second);
  }
  int error = 0;
  for (const NamedErrno& e : kErrnoNames) {
    if (rest == e.name) error = e.error;
  }
  if (error == 0) error = std::atoi(std::string(rest).c_str());
  for (const NamedCall& c : kCallNames) {
    if (callName == c.name && error > 0) layer.Fail(c.call, error, from > 0 ? from : 1);
  }
}

// Sleeps, but gives way at once to a signal so that an end it requests is not held up.
void Pause(long milliseconds) {
  timespec delay{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  nanosleep(&delay, nullptr);
}

FaultyFileLayer& HookedLayer() {
  static FileLayer real;
  static FaultyFileLayer layer(real);
  if (const char* faults = std::getenv("GRELM_TEST_FAIL")) {
    std::string_view list = faults;
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      AddFault(layer, list.substr(0, comma));
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
  }
  if (const char* delay = std::getenv("GRELM_TEST_WRITE_DELAY_MS")) {
    const long milliseconds = std::atol(delay);
    if (milliseconds > 0) {
      layer.before = [milliseconds](FileCall call, int) {
        if (call == FileCall::Write) Pause(milliseconds);
      };
    }
  }
  return layer;
}

}  // namespace

FileLayer& SystemFileLayer() {
  static FaultyFileLayer& layer = HookedLayer();
  return layer;
}
#else
FileLayer& SystemFileLayer() {
  static FileLayer layer;
  return layer;
}
#endif
#endif

}  // namespace grelm
