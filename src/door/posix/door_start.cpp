// The door on POSIX: the drop file's handle checked and taken as the caller's connection (a
// serial line, a telnet socket, or standard input and output), telnet spoken on a socket, the
// caller's time kept, and the BBS's log line written at the end.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "door/call_forms.h"
#include "door/caller_time.h"
#include "door/door_program.h"
#include "door/drop_file.h"
#include "door/options.h"
#include "door/telnet.h"
#include "platform/posix/posix_program.h"
#include "platform/posix/posix_terminal.h"

namespace grelm::door {
namespace {

using Clock = std::chrono::steady_clock;

void SayError(const std::string& message) {
  std::string line = message + "\n";
  [[maybe_unused]] ssize_t n = write(2, line.data(), line.size());
}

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

// The caller's side of the connection: telnet taken out of the input and put into the output,
// the window size it reports, and the caller's time.
class CallerLink : public posix::LinkInput, public posix::LinkOutput {
 public:
  CallerLink(bool telnet, CallerTime time) : telnet_(telnet), time_(time) {}

  void AttachWire(OutputSink* wire) { wire_ = wire; }
  std::string Opening() { return telnet_ ? codec_.Start() : std::string(); }
  CallerTime::Expiry Expired() const { return time_.Expired(); }
  std::chrono::seconds Idle() const { return time_.Idle(); }

  bool Filter(const unsigned char* bytes, std::size_t count, std::string& out) override {
    if (!telnet_) {
      out.append(reinterpret_cast<const char*>(bytes), count);
      return false;
    }
    TelnetCodec::Decoded decoded;
    codec_.Decode(bytes, count, decoded);
    out += decoded.data;
    if (!decoded.reply.empty() && wire_) wire_->Write(decoded.reply);
    if (decoded.resized) {
      width_ = decoded.width;
      height_ = decoded.height;
      resized_ = true;
    }
    return decoded.breakRequested;
  }
  std::optional<Clock::time_point> KeyDeadline() const override {
    if (time_.Expired() != CallerTime::Expiry::None) return Clock::now();
    return time_.Deadline();
  }
  bool CheckTime() override { return time_.Check(Clock::now()) != CallerTime::Expiry::None; }
  bool TimeUp() const override { return time_.Expired() != CallerTime::Expiry::None; }
  void KeyTaken() override { time_.KeyArrived(Clock::now()); }

  void Encode(std::string_view bytes, std::string& out) override {
    if (telnet_) {
      codec_.Encode(bytes, out);
    } else {
      out.append(bytes);
    }
  }
  bool TakeSize(int& width, int& height) override {
    if (!resized_) return false;
    resized_ = false;
    width = width_;
    height = height_;
    return true;
  }

 private:
  bool telnet_;
  TelnetCodec codec_;
  CallerTime time_;
  OutputSink* wire_ = nullptr;
  bool resized_ = false;
  int width_ = 0;
  int height_ = 0;
};

LocalTime LocalNow() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

bool SameFile(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

class PosixDoor : public DoorProgram {
 public:
  PosixDoor(const posix::ProgramSetup& setup, std::unique_ptr<CallerLink> link, FileLayer& files,
            const DoorOptions& options, long node, int connection)
      : link_(std::move(link)), forms_(files, options.formsDir, node, LocalNow), connection_(connection) {
    posix::ProgramSetup withWire = setup;
    CallerLink* callerLink = link_.get();
    withWire.started = [callerLink](posix::PosixTerminal& terminal) {
      callerLink->AttachWire(&terminal.Wire());
      // The telnet requests go out before the first screen.
      if (std::string opening = callerLink->Opening(); !opening.empty()) terminal.Wire().Write(opening);
    };
    platform_ = posix::MakePosixProgram(withWire);
  }

  ProgramPlatform& Platform() override { return *platform_; }
  FileLayer& Forms() override { return forms_; }

  int Finish(const RunExit& exit) override {
    if (!SameFile(2, connection_)) SayError(LogLine(exit));
    // The BBS reads the caller's hang-up from the status, the number a shell shows for SIGHUP.
    RunExit status = exit;
    if (exit.signal == SIGHUP) {
      status.signal = 0;
      status.status = 128 + SIGHUP;
    }
    return platform_->ExitStatus(status);
  }

 private:
  std::string LogLine(const RunExit& exit) const {
    if (forms_.FormClosed() && !exit.cutFiles) return "grelm: form written to " + forms_.FormPath();
    std::string reason;
    switch (exit.end) {
      case RunExit::End::Normal:
        reason = "the interview ended without one";
        break;
      case RunExit::End::Break:
        reason = "BREAK";
        break;
      case RunExit::End::Error:
        reason = RunErrorMessage(static_cast<RunError>(exit.status));
        break;
      case RunExit::End::Timeout:
        reason = link_->Expired() == CallerTime::Expiry::TimeLimit
                     ? std::string("the caller's time ran out")
                     : "no key for " + std::to_string(link_->Idle().count()) + " seconds";
        break;
      case RunExit::End::Signal:
        reason = exit.signal == SIGHUP ? std::string("the caller hung up")
                                       : "signal " + std::to_string(exit.signal);
        break;
    }
    if (exit.cutFiles && !forms_.FormPath().empty()) {
      reason += "; " + forms_.FormPath() + " holds what was written before the end";
    }
    return "grelm: no form written (" + reason + ")";
  }

  std::unique_ptr<CallerLink> link_;
  CallFormLayer forms_;
  int connection_;
  std::unique_ptr<ProgramPlatform> platform_;
};

// The handle of a serial or telnet drop file, checked against its kind; empty when it is fine.
std::string HandleFault(const DropFile& drop) {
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
    return name + " is not a connected socket (comm type 2)";
  }
  return {};
}

}  // namespace

std::unique_ptr<DoorProgram> StartDoor(const std::vector<std::string>& args, int& status) {
  status = kDoorUsageStatus;
  posix::PosixTerminal::ReopenClosedStandardDescriptors();
  const OptionsResult parsed = ParseDoorOptions(args);
  if (!parsed.options) {
    SayError("grelm: " + parsed.error);
    SayError(std::string("Usage: ") + kDoorSynopsis);
    return nullptr;
  }
  const DoorOptions& options = *parsed.options;
  std::string readError;
  const std::optional<std::string> text = ReadDropFile(options.dropFile, readError);
  if (!text) {
    SayError(DropFileMessage(options.dropFile, 0, "cannot be read: " + readError));
    return nullptr;
  }
  const DropFileResult dropped = ParseDropFile(*text, options.dropFile);
  if (!dropped.drop) {
    SayError(DropFileMessage(options.dropFile, dropped));
    return nullptr;
  }
  DropFile drop = *dropped.drop;
  if (options.stdio && drop.comm != CommType::Stdio) drop.comm = CommType::Stdio;
  if (drop.comm == CommType::Serial || drop.comm == CommType::Telnet) {
    if (std::string fault = HandleFault(drop); !fault.empty()) {
      SayError(DropFileMessage(options.dropFile, drop.handleLine, fault));
      return nullptr;
    }
  }

  using Kind = posix::LinkSetup::Kind;
  using Screen = posix::ProgramSetup::Screen;
  posix::ProgramSetup setup;
  const bool telnet = drop.comm == CommType::Telnet;
  switch (drop.comm) {
    case CommType::Local:
      setup.link.kind = Kind::Console;
      break;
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
  if (drop.comm != CommType::Local) {
    // The caller sits at a BBS terminal, whatever TERM and the locale of the BBS's own process say.
    if (drop.emulation == Emulation::Ascii) {
      setup.screen = Screen::Dumb;
      setup.profile = TerminalProfile{};
      setup.codeset = "ANSI_X3.4-1968";  // 0x80-0xFF shown as "?"
    } else if (options.utf8) {
      setup.screen = Screen::Full;
      setup.profile = TerminalProfile{TerminalProfile::Text::Locale, true, true};
      setup.codeset = "UTF-8";
    } else {
      setup.screen = Screen::Full;
      setup.profile = TerminalProfile::AnsiBbs();
    }
    setup.link.stallLimit = std::chrono::seconds(options.idleSeconds);
    setup.link.lineSpeed = drop.lineRate;
  }
  std::optional<std::chrono::seconds> left;
  if (drop.secondsLeft) left = std::chrono::seconds(*drop.secondsLeft);
  auto link = std::make_unique<CallerLink>(
      telnet, CallerTime(std::chrono::seconds(options.idleSeconds), left, Clock::now()));
  setup.link.input = link.get();
  setup.link.output = link.get();
  status = 0;
  return std::make_unique<PosixDoor>(setup, std::move(link), SystemFileLayer(), options, drop.node,
                                     setup.out);
}

}  // namespace grelm::door
