// The door on POSIX: the drop file's handle checked and taken as the caller's connection (a
// serial line, a telnet socket, or standard input and output) with the connection's stage
// (door/connection.h) between it and the keys, the caller's time kept, and the BBS's log line
// written at the end.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "door/call_forms.h"
#include "door/call_log.h"
#include "door/caller_charset.h"
#include "door/caller_terminal.h"
#include "door/caller_time.h"
#include "door/connection.h"
#include "door/door_program.h"
#include "door/drop_file.h"
#include "door/options.h"
#include "platform/posix/posix_program.h"
#include "platform/posix/posix_terminal.h"

namespace grelm::door {
namespace {

using Clock = std::chrono::steady_clock;

bool SameFile(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

#ifdef MSG_NOSIGNAL
constexpr int kNoSignal = MSG_NOSIGNAL;
#else
constexpr int kNoSignal = 0;  // SIGPIPE is ignored once the run starts
#endif

// Writes `line` to `fd` at once or not at all: a full pipe or socket (nobody drains the BBS's
// log) drops the line rather than hold the node. The descriptor's own flags stay as they are,
// since the BBS shares them.
void WriteWithoutBlocking(int fd, const std::string& line) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return;
  if (S_ISREG(info.st_mode)) {
    [[maybe_unused]] ssize_t n = write(fd, line.data(), line.size());
    return;
  }
  if (S_ISSOCK(info.st_mode)) {
    [[maybe_unused]] ssize_t n = send(fd, line.data(), line.size(), MSG_DONTWAIT | kNoSignal);
    return;
  }
  if (S_ISFIFO(info.st_mode)) {
    // A description of the pipe of our own, non-blocking (Linux opens a pipe anew through /proc).
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int own = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own >= 0) {
      [[maybe_unused]] ssize_t n = write(own, line.data(), line.size());
      close(own);
      return;
    }
    // No reader left: nothing to say it to. Any other failure (no /proc, or a pipe the BBS made
    // as another user, which /proc will not open again for us) falls back to the check below.
    if (errno == ENXIO) return;
  }
  // A terminal, another device, or a pipe where /proc is missing: written only when there is room
  // for a small write now.
  pollfd ready{fd, POLLOUT, 0};
  if (line.size() <= PIPE_BUF && poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT) != 0 &&
      (ready.revents & (POLLERR | POLLHUP)) == 0) {
    [[maybe_unused]] ssize_t n = write(fd, line.data(), line.size());
  }
}

// The BBS's log: standard error, unless that is where the caller sits, and the file of --log.
// Neither write waits: a log the BBS does not read must not hold the node.
class BbsLog {
 public:
  // Until the drop file names the caller's connection, a caller is presumed on standard input
  // and output when standard error is the same terminal or socket (DOOR.SYS, --stdio).
  void ConnectionUnknown() {
    struct stat info {};
    const bool callerKind = fstat(2, &info) == 0 && (S_ISCHR(info.st_mode) || S_ISSOCK(info.st_mode));
    toStandardError_ = !(callerKind && (SameFile(2, 0) || SameFile(2, 1)));
  }
  void Connection(int in, int out) { toStandardError_ = !SameFile(2, in) && !SameFile(2, out); }

  // Opens --log's FILE for appending; returns why it cannot be used, or empty.
  std::string Open(const std::string& path) {
    constexpr int kFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    bool created = true;
    int fd = open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST) {
      created = false;
      fd = open(path.c_str(), kFlags);
    }
    if (fd < 0) return errno == ELOOP ? "a symbolic link" : std::strerror(errno);
    struct stat info {};
    std::string fault;
    if (fstat(fd, &info) != 0) {
      fault = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
      fault = "not a regular file";
    } else if (info.st_uid != geteuid()) {
      fault = "owned by another user";
    } else if (created && fchmod(fd, 0600) != 0) {
      fault = std::strerror(errno);  // the umask's bits taken off again
    }
    if (!fault.empty()) {
      close(fd);
      return fault;
    }
    file_ = fd;
    return {};
  }

  // One line, one write to each; a failure changes nothing for the call.
  void Say(const std::string& message) {
    const std::string line = message + "\n";
    if (toStandardError_) WriteWithoutBlocking(2, line);
    if (file_ >= 0) {
      [[maybe_unused]] ssize_t n = write(file_, line.data(), line.size());
    }
  }

 private:
  bool toStandardError_ = true;
  int file_ = -1;
};

BbsLog bbsLog;

void SayError(const std::string& message) { bbsLog.Say(message); }

// A drop file is a few hundred bytes; anything past this is no drop file.
constexpr std::size_t kMaxDropFile = 64 * 1024;

std::optional<std::string> ReadDropFile(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    error = "not a regular file";
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxDropFile) {
      close(fd);
      error = "too large for a drop file";
      return std::nullopt;
    }
  }
  close(fd);
  return text;
}

// The caller's side of the connection as the platform sees it: the connection's stage, whose
// answers the platform holds with the output, and the caller's time.
class CallerLink : public posix::LinkInput, public posix::LinkOutput {
 public:
  CallerLink(bool telnet, bool learnCharset, CallerTime time)
      : connection_(telnet, learnCharset), time_(time) {}

  std::string Opening() { return connection_.Start(); }
  // The wait before the first screen is over: true when the caller's terminal said UTF-8.
  bool DecideCharset() { return connection_.DecideCharset(); }
  CallerTime::Expiry Expired() const { return time_.Expired(); }
  std::chrono::seconds Idle() const { return time_.Idle(); }

  void Filter(const unsigned char* bytes, std::size_t count, posix::LinkBytes& out) override {
    received_ = {};
    connection_.Receive(bytes, count, received_);
    out.data.swap(received_.data);
    out.enterEnds.swap(received_.enterEnds);
    out.answers.swap(received_.reply);
    out.breakRequested = received_.breakRequested;
    out.resized = received_.resized;
    out.width = received_.width;
    out.height = received_.height;
  }
  bool SizeSettled() const override { return connection_.SizeSettled() && connection_.CharsetSettled(); }
  bool Holding() const override { return connection_.Holding(); }
  void Release(posix::LinkBytes& out) override {
    received_ = {};
    connection_.Release(received_);
    out.data.swap(received_.data);
  }
  std::optional<Clock::time_point> KeyDeadline() const override {
    if (time_.Expired() != CallerTime::Expiry::None) return Clock::now();
    return time_.Deadline();
  }
  bool CheckTime() override { return time_.Check(Clock::now()) != CallerTime::Expiry::None; }
  bool TimeUp() const override { return time_.Expired() != CallerTime::Expiry::None; }
  void KeyTaken() override { time_.KeyArrived(Clock::now()); }
  void ClosingPromptShown() override { time_.ClosingPromptShown(Clock::now()); }

  void Encode(std::string_view bytes, std::string& out) override { connection_.Send(bytes, out); }

 private:
  Connection connection_;
  Connection::Received received_;
  CallerTime time_;
};

// The terminal of a caller whose terminal said UTF-8: the BBS terminals' keys and screen, in UTF-8.
void UseUtf8(TerminalProfile& profile, std::string& codeset) {
  ShowUtf8(profile);
  codeset = "UTF-8";
}

// The caller's character set, as --charset and the connection choose it, for a caller with ANSI:
// the BBS terminals' profile in code page 437 or UTF-8, and under auto their keys in either. True
// when it is to be learnt from the caller's terminal before the first screen.
bool UseCallerCharset(DoorCharset charset, CommType comm, posix::ProgramSetup& setup) {
  const OutputCharset output = ChooseOutputCharset(charset, comm, Emulation::Ansi);
  setup.profile = CallersProfile(charset, output);
  if (output == OutputCharset::Utf8) setup.codeset = "UTF-8";
  return output == OutputCharset::Learn;
}

LocalTime LocalNow() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

class PosixDoor : public DoorProgram {
 public:
  PosixDoor(const posix::ProgramSetup& setup, std::unique_ptr<CallerLink> link, bool learnCharset,
            FileLayer& files, const DoorOptions& options, long node)
      : link_(std::move(link)), forms_(files, options.formsDir, node, LocalNow) {
    posix::ProgramSetup withWire = setup;
    CallerLink* callerLink = link_.get();
    withWire.started = [callerLink](posix::PosixTerminal& terminal) {
      // The telnet requests and the character set's question go out before the first screen.
      if (std::string opening = callerLink->Opening(); !opening.empty()) terminal.Wire().Write(opening);
    };
    if (learnCharset) {
      withWire.learnt = [callerLink](posix::PosixTerminal& terminal, TerminalProfile& profile,
                                     std::string& codeset) {
        // What the question wrote is erased before anything else is drawn.
        terminal.Output().Write(CharsetProbe::kErase);
        if (callerLink->DecideCharset()) UseUtf8(profile, codeset);
      };
    }
    platform_ = posix::MakePosixProgram(withWire);
  }

  ProgramPlatform& Platform() override { return *platform_; }
  FileLayer& Forms() override { return forms_; }
  std::string Receipt() const override { return forms_.Receipt(); }

  int Finish(const RunExit& exit) override {
    // A form that is not whole is no form: nothing of it stays for the office to find.
    if (!Written(exit)) forms_.Discard();
    SayError(LogLine(exit));
    // The BBS reads the caller's hang-up from the status, the number a shell shows for SIGHUP.
    RunExit status = exit;
    if (exit.signal == SIGHUP) {
      status.signal = 0;
      status.status = 128 + SIGHUP;
    }
    return platform_->ExitStatus(status);
  }

 private:
  // The form and its folder are on disk, and no end cut the form short.
  bool Written(const RunExit& exit) const { return forms_.FormClosed() && !exit.cutFiles; }

  std::string LogLine(const RunExit& exit) const {
    return CallLogLine(exit, forms_, link_->Expired(), link_->Idle(), SIGHUP);
  }

  std::unique_ptr<CallerLink> link_;
  CallFormLayer forms_;
  std::unique_ptr<ProgramPlatform> platform_;
};

// A socket that was connected until the caller reset it, before the door started: unlike one
// that never was, it does not listen and keeps its own address.
bool ResetByCaller(int fd) {
  int listening = 0;
  socklen_t size = sizeof listening;
  if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening != 0) return false;
  int pending = 0;
  size = sizeof pending;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) == 0 &&
      (pending == ECONNRESET || pending == ECONNABORTED || pending == EPIPE || pending == ETIMEDOUT)) {
    return true;
  }
  // The BBS may have taken the error already: a socket that was never connected has no port.
  sockaddr_storage self{};
  size = sizeof self;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &size) != 0) return false;
  if (self.ss_family == AF_INET) return reinterpret_cast<const sockaddr_in&>(self).sin_port != 0;
  if (self.ss_family == AF_INET6) return reinterpret_cast<const sockaddr_in6&>(self).sin6_port != 0;
  return false;
}

// The handle of a serial or telnet drop file, checked against its kind; empty when it is fine,
// `hungUp` when the caller is gone already.
std::string HandleFault(const DropFile& drop, bool& hungUp) {
  const int fd = drop.handle;
  const std::string name = "the handle " + std::to_string(fd);
  if (fd < 0 || fcntl(fd, F_GETFD) == -1) return name + " is not an open descriptor";
  if (drop.comm == CommType::Serial) {
    if (!isatty(fd)) return name + " is not a serial line (comm type 1)";
    return {};
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return name + " is not a socket (comm type 2)";
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
    if (errno == ENOTCONN && ResetByCaller(fd)) {
      hungUp = true;
      return "the caller hung up";
    }
    return name + " is not a connected socket (comm type 2)";
  }
  return {};
}

constexpr int kHangUpStatus = 128 + SIGHUP;

// What a form and its call's directory need of the forms directory, checked before the caller
// sees anything and without making anything there: empty when it will do, else its name and why.
std::string FormsDirectoryFault(std::string dir) {
  if (dir.empty()) dir = ".";
  const std::string named = "\"" + dir + "\" ";
  struct stat info {};
  if (stat(dir.c_str(), &info) != 0) {
    if (errno == ENOENT) return named + "does not exist";
    return named + "cannot be reached: " + std::strerror(errno);
  }
  if (!S_ISDIR(info.st_mode)) return named + "is not a directory";
  if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    if (errno == EROFS) return named + "is on a read-only file system";
    return named + "cannot be written and searched by this user";
  }
  struct statvfs room {};
  if (statvfs(dir.c_str(), &room) != 0) return named + "cannot be checked for room: " + std::strerror(errno);
  if ((room.f_flag & ST_RDONLY) != 0) return named + "is on a read-only file system";
  // Root may use the blocks kept back from everyone else.
  const bool privileged = geteuid() == 0;
  const unsigned long long blocks = privileged ? room.f_bfree : room.f_bavail;
  const unsigned long long inodes = privileged ? room.f_ffree : room.f_favail;
  constexpr unsigned long long kFormBytes = 4096;  // a form and its folder's entry, at least
  constexpr unsigned long long kFormInodes = 2;    // the call's folder and the form
  if (blocks * room.f_frsize < kFormBytes) return named + "has no room for a form";
  // A file system that counts no inodes (f_files 0) has no such limit.
  if (room.f_files != 0 && inodes < kFormInodes) return named + "has no inodes left for a form";
  return {};
}

// How the caller's terminal carries text: code page 437 both ways, or UTF-8 (--utf8) for a BBS
// that hands a UTF-8 caller through unconverted.
TerminalProfile CallersCharset(const DoorOptions& options) {
  TerminalProfile profile = TerminalProfile::AnsiBbs();
  profile.eitherKeys = KeysEither(options.charset);
  if (options.charset == DoorCharset::Utf8) profile.text = TerminalProfile::Text::Locale;
  return profile;
}

// The caller sits at a BBS terminal of the drop file's emulation, with `charset`'s text, whatever
// the connection, TERM and the locale of the BBS's own process say: a BBS that starts its doors on
// a pseudo-terminal gives them its own TERM and locale, and one that writes comm type 0 for them
// does not make the caller the sysop at the console.
void UseCallersTerminal(Emulation emulation, const TerminalProfile& charset, posix::ProgramSetup& setup) {
  using Screen = posix::ProgramSetup::Screen;
  TerminalProfile profile = charset;
  setup.codeset = charset.text == TerminalProfile::Text::Locale ? "UTF-8" : "";
  if (emulation == Emulation::Ascii) {
    // No escape sequence and nothing but ASCII goes out; the keys are read as the charset says.
    setup.screen = Screen::Dumb;
    profile.ansiBbsKeys = profile.ansiBbsScreen = false;
    setup.asciiOnly = true;
  } else {
    setup.screen = Screen::Full;
  }
  setup.profile = profile;
}

}  // namespace

std::unique_ptr<DoorProgram> StartDoor(const std::vector<std::string>& args, int& status) {
  status = kDoorUsageStatus;
  posix::PosixTerminal::ReopenClosedStandardDescriptors();
  bbsLog.ConnectionUnknown();
  const OptionsResult parsed = ParseDoorOptions(args);
  if (!parsed.options) {
    std::string usage = UsageLines();
    usage.pop_back();
    SayError("grelm: " + parsed.error + "\n" + usage);
    return nullptr;
  }
  const DoorOptions& options = *parsed.options;
  if (!options.logFile.empty()) {
    if (std::string fault = bbsLog.Open(options.logFile); !fault.empty()) {
      SayError("grelm: --log " + options.logFile + ": " + fault);
      return nullptr;
    }
  }
  std::string readError;
  const std::optional<std::string> text = ReadDropFile(options.dropFile, readError);
  if (!text) {
    SayError(DropFileMessage(options.dropFile, 0, "cannot be read: " + readError));
    return nullptr;
  }
  const DropFileResult dropped = ParseDropFile(*text, options.dropFile, options.stdio);
  if (!dropped.drop) {
    SayError(DropFileMessage(options.dropFile, dropped));
    return nullptr;
  }
  DropFile drop = *dropped.drop;
  if (options.node) drop.OverrideNode(*options.node);
  if (options.stdio && drop.comm != CommType::Stdio) drop.comm = CommType::Stdio;
  if (drop.comm == CommType::Serial || drop.comm == CommType::Telnet) {
    bbsLog.Connection(drop.handle, drop.handle);
  } else {
    bbsLog.Connection(0, 1);
  }
  if (drop.comm == CommType::Serial || drop.comm == CommType::Telnet) {
    bool hungUp = false;
    if (std::string fault = HandleFault(drop, hungUp); hungUp) {
      // The status of any hang-up: the BBS must not take it for its own configuration's fault.
      status = kHangUpStatus;
      SayError("grelm: no form written (" + fault + ")");
      return nullptr;
    } else if (!fault.empty()) {
      SayError(DropFileMessage(options.dropFile, drop.handleLine, fault));
      return nullptr;
    }
  }
  if (std::string fault = FormsDirectoryFault(options.formsDir); !fault.empty()) {
    SayError("grelm: the forms directory " + fault);
    return nullptr;
  }

  using Kind = posix::LinkSetup::Kind;
  posix::ProgramSetup setup;
  const bool telnet = drop.comm == CommType::Telnet;
  bool learnCharset = false;
  switch (drop.comm) {
    case CommType::Local:  // the process's own terminal (or pipes) is the connection
    case CommType::Stdio:
      setup.link.kind = isatty(0) ? Kind::Line : Kind::Stream;
      break;
    case CommType::Serial:
      setup.in = setup.out = drop.handle;
      setup.link.kind = Kind::Line;
      break;
    case CommType::Telnet:
      setup.in = setup.out = drop.handle;
      setup.link.kind = Kind::Stream;
      break;
  }
  if (drop.emulation == Emulation::Ascii) {
    UseCallersTerminal(drop.emulation, CallersCharset(options), setup);
  } else {
    setup.screen = posix::ProgramSetup::Screen::Full;
    learnCharset = UseCallerCharset(options.charset, drop.comm, setup);
  }
  setup.link.stallLimit = std::chrono::seconds(options.idleSeconds);
  setup.link.lineSpeed = drop.lineRate;
  // Long enough for a telnet client's NAWS answer, short enough not to be seen without one.
  if (telnet) setup.sizeWait = std::chrono::milliseconds(250);
  // The window size and the character set are waited for together.
  if (learnCharset) setup.sizeWait = kLearnWait;
  std::optional<std::chrono::seconds> left;
  if (drop.secondsLeft) left = std::chrono::seconds(*drop.secondsLeft);
  auto link = std::make_unique<CallerLink>(
      telnet, learnCharset, CallerTime(std::chrono::seconds(options.idleSeconds), left, Clock::now()));
  setup.link.input = link.get();
  setup.link.output = link.get();
  status = 0;
  return std::make_unique<PosixDoor>(setup, std::move(link), learnCharset, SystemFileLayer(), options,
                                     drop.node);
}

}  // namespace grelm::door
