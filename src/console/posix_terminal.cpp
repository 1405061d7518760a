#include "console/posix_terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string_view>

#include "console/charset.h"
#include "console/output_sink.h"
#include "console/tty_display.h"

namespace grelm {
namespace {

// Signal handlers only raise a flag and wake the wait through the self-pipe.
volatile sig_atomic_t gBreakRequest = 0;
volatile sig_atomic_t gTermination = 0;  // SIGHUP or SIGTERM, whichever came first
volatile sig_atomic_t gStopRequest = 0;
volatile sig_atomic_t gContinued = 0;
volatile sig_atomic_t gResized = 0;
volatile sig_atomic_t gHungUp = 0;
int gWakeRead = -1;
int gWakeWrite = -1;

// Written once before the program's mode is taken, read by the fatal-signal handler.
termios gEmergencyTermios{};
volatile sig_atomic_t gEmergencyArmed = 0;
int gEmergencyIn = -1;
int gEmergencyOut = -1;
volatile sig_atomic_t gEmergencyScreen = 0;  // the display has written escape sequences

// The terminal is gone: the run ends as after SIGHUP, whatever told us.
void MarkHungUp() {
  gHungUp = 1;
  if (gTermination == 0) gTermination = SIGHUP;
}

void Wake() {
  if (gWakeWrite >= 0) {
    char byte = 0;
    [[maybe_unused]] ssize_t n = write(gWakeWrite, &byte, 1);
  }
}

void OnSignal(int signal) {
  int savedErrno = errno;
  switch (signal) {
    case SIGINT:
    case SIGQUIT:
      gBreakRequest = 1;
      break;
    case SIGHUP:
      MarkHungUp();
      break;
    case SIGTERM:
      if (gTermination == 0) gTermination = signal;
      break;
    case SIGTSTP:
      gStopRequest = 1;
      break;
    case SIGCONT:
      gContinued = 1;
      break;
    case SIGWINCH:
      gResized = 1;
      break;
    default:
      break;
  }
  Wake();
  errno = savedErrno;
}

// A crash: put the terminal back from the settings saved at the start, then let the signal's
// default action run so the parent sees the real cause.
void OnFatalSignal(int signal) {
  if (gEmergencyScreen) {
    constexpr std::string_view kReset = TtyDisplay::EmergencyRestoreBytes();
    [[maybe_unused]] ssize_t n = write(gEmergencyOut, kReset.data(), kReset.size());
    n = write(gEmergencyOut, "\r\n", 2);
  }
  if (gEmergencyArmed) tcsetattr(gEmergencyIn, TCSANOW, &gEmergencyTermios);
  std::signal(signal, SIG_DFL);
  raise(signal);
}

void Install(int signal, void (*handler)(int), int flags) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
}

void InstallHandlers() {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0) {
    gWakeRead = pipeFds[0];
    gWakeWrite = pipeFds[1];
  }
  for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP, SIGCONT, SIGWINCH}) Install(signal, OnSignal, 0);
  for (int signal : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) Install(signal, OnFatalSignal, SA_RESETHAND | SA_NODEFER);
  std::signal(SIGPIPE, SIG_IGN);
}

void DrainWake() {
  char buffer[64];
  while (gWakeRead >= 0 && read(gWakeRead, buffer, sizeof buffer) > 0) {
  }
}

int SetAttributes(int fd, int when, const termios& settings) {
  int result;
  do {
    result = tcsetattr(fd, when, &settings);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

PosixTerminal::PosixTerminal(int inFd, int outFd) : in_(inFd), out_(outFd) {}

PosixTerminal::~PosixTerminal() { Restore(); }

void PosixTerminal::StartRun() {
  InstallHandlers();
  stdinTty_ = isatty(in_) && tcgetattr(in_, &saved_) == 0;
  stdoutTty_ = isatty(out_) != 0;
  haveSaved_ = stdinTty_;
  if (stdoutTty_) {
    gEmergencyOut = out_;
    gEmergencyScreen = 1;
  }

  winsize size{};
  if (ReadSize(size) && size.ws_row > 1) {
    width_ = size.ws_col;
    height_ = size.ws_row;
  }

  if (haveSaved_) {
    gEmergencyTermios = saved_;
    gEmergencyIn = in_;
    gEmergencyArmed = 1;
    program_ = saved_;
    program_.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // keys one at a time
    program_.c_lflag &= ~static_cast<tcflag_t>(ECHO);    // the program echoes itself
    program_.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);  // Ctrl+V and Ctrl+O arrive as keys
    program_.c_lflag |= ISIG;                            // Ctrl+\ and Ctrl+Z stay signals
    program_.c_lflag |= NOFLSH;                          // the BREAK chord must not drop queued output
    program_.c_iflag &= ~static_cast<tcflag_t>(IXON);    // Ctrl+S and Ctrl+Q arrive as keys
    program_.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);  // Enter arrives as CR
    program_.c_iflag &= ~static_cast<tcflag_t>(ISTRIP);  // 8-bit input
    program_.c_oflag &= ~static_cast<tcflag_t>(OPOST);   // the display sends CR LF itself
    program_.c_cc[VINTR] = _POSIX_VDISABLE;              // Ctrl+C arrives as byte 3
    program_.c_cc[VQUIT] = 0x1C;                         // Ctrl+\ is the BREAK chord
    program_.c_cc[VMIN] = 1;
    program_.c_cc[VTIME] = 0;
    EnterProgramMode();
  }
}

void PosixTerminal::EnterProgramMode() {
  if (!haveSaved_) return;
  // TCSANOW keeps the keys typed while the program started as type-ahead.
  if (SetAttributes(in_, TCSANOW, program_) == 0) inProgramMode_ = true;
}

void PosixTerminal::LeaveProgramMode() {
  if (!haveSaved_ || !inProgramMode_) return;
  SetAttributes(in_, TCSADRAIN, saved_);
  inProgramMode_ = false;
}

bool PosixTerminal::ReadSize(winsize& size) const {
  const int sizeFd = stdoutTty_ ? out_ : in_;
  return ioctl(sizeFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
}

void PosixTerminal::NoticeDeadOutput() const {
  if (sink_ && sink_->Gone() && !gHungUp) MarkHungUp();
}

bool PosixTerminal::SignalPending() const {
  NoticeDeadOutput();
  return gBreakRequest || gTermination || gStopRequest || gContinued || gResized;
}

bool PosixTerminal::TakeBreakRequest() {
  if (!gBreakRequest) return false;
  gBreakRequest = 0;
  return true;
}

int PosixTerminal::Termination() const {
  NoticeDeadOutput();
  return gTermination;
}

bool PosixTerminal::TerminalGone() const {
  NoticeDeadOutput();
  return gHungUp != 0;
}

PosixTerminal::ReadResult PosixTerminal::ReadInput(int timeoutMs) {
  if (inputEnded_) return ReadResult::End;
  pollfd fds[2] = {{in_, POLLIN, 0}, {gWakeRead, POLLIN, 0}};
  int ready = poll(fds, gWakeRead >= 0 ? 2 : 1, timeoutMs);
  if (ready < 0) return ReadResult::Signal;  // EINTR: a signal's flag is set
  if (ready == 0) return ReadResult::Timeout;
  if (fds[1].revents) DrainWake();
  if (fds[0].revents == 0) return ReadResult::Signal;

  unsigned char buffer[4096];
  ssize_t n = read(in_, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return ReadResult::Signal;
  if (n <= 0) {
    if (stdinTty_) {
      // A terminal that reads 0 or fails has hung up: the hang-up path, never a busy loop.
      MarkHungUp();
      return ReadResult::Signal;
    }
    inputEnded_ = true;
    return ReadResult::End;
  }
  const unsigned char* bytes = buffer;
  std::size_t count = static_cast<std::size_t>(n);
  if (converter_) {
    converted_.clear();
    converter_->Convert(buffer, count, converted_);
    bytes = reinterpret_cast<const unsigned char*>(converted_.data());
    count = converted_.size();
  }
  scratch_.clear();
  for (std::size_t i = 0; i < count; ++i) decoder_.Feed(bytes[i], scratch_);
  keys_.insert(keys_.end(), scratch_.begin(), scratch_.end());
  if (decoder_.Pending()) escDeadline_ = std::chrono::steady_clock::now() + decoder_.PendingWait();
  return ReadResult::Keys;
}

KeyEvent PosixTerminal::Next() {
  for (;;) {
    if (!keys_.empty()) {
      Key key = keys_.front();
      keys_.pop_front();
      return {KeyEvent::Status::Key, key};
    }
    if (SignalPending()) return {KeyEvent::Status::Interrupted, {}};
    int timeout = -1;
    if (decoder_.Pending()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(escDeadline_ - std::chrono::steady_clock::now());
      timeout = static_cast<int>(std::max<long long>(0, left.count()));
    }
    switch (ReadInput(timeout)) {
      case ReadResult::Keys:
      case ReadResult::Signal:
        break;
      case ReadResult::Timeout:
        FlushDecoder();
        break;
      case ReadResult::End:
        FlushDecoder();
        if (keys_.empty()) return {KeyEvent::Status::EndOfInput, {}};
        break;
    }
  }
}

void PosixTerminal::FlushDecoder() {
  scratch_.clear();
  decoder_.Flush(scratch_);
  keys_.insert(keys_.end(), scratch_.begin(), scratch_.end());
}

void PosixTerminal::DiscardTypeAhead() {
  // Only a terminal has type-ahead; the rest of a piped answers file is not thrown away.
  if (!stdinTty_ || gHungUp) return;
  tcflush(in_, TCIFLUSH);
  FlushDecoder();
  keys_.clear();
}

void PosixTerminal::Service() {
  if (gStopRequest) Suspend();
  if (gContinued) {
    gContinued = 0;
    EnterProgramMode();
    if (display_) display_->Redraw();
  }
  if (gResized) Resized();
}

void PosixTerminal::Suspend() {
  gStopRequest = 0;
  if (tty_) tty_->Restore();
  LeaveProgramMode();
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  // Back, either resumed or because the stop was dropped (an orphaned process group): take the
  // program's mode back at once rather than waiting for SIGCONT.
  Install(SIGTSTP, OnSignal, 0);
  gContinued = 0;
  EnterProgramMode();
  if (display_) display_->Redraw();
}

void PosixTerminal::Resized() {
  gResized = 0;
  winsize size{};
  if (tty_ && ReadSize(size)) tty_->Resize(size.ws_col, size.ws_row);
}

void PosixTerminal::ClosingPause() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (!gTermination) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd fd{gWakeRead, POLLIN, 0};
    if (poll(&fd, gWakeRead >= 0 ? 1 : 0, static_cast<int>(left.count())) > 0) DrainWake();
    if (gStopRequest) Suspend();
    if (gContinued || gResized) Service();
  }
}

void PosixTerminal::WaitClosingKey() {
  for (;;) {
    gBreakRequest = 0;  // the BREAK chord is not a keystroke here and does not end the wait
    if (gTermination || gHungUp) return;
    if (gStopRequest || gContinued || gResized) Service();
    KeyEvent event = Next();
    if (event.status != KeyEvent::Status::Interrupted) return;
  }
}

void PosixTerminal::Restore() {
  if (restored_) return;
  restored_ = true;
  if (tty_ && !gHungUp) tty_->Restore();
  LeaveProgramMode();
  gEmergencyArmed = 0;
  gEmergencyScreen = 0;
}

int PosixTerminal::ExitStatus(const RunExit& exit) {
  Restore();
  if (exit.signal != 0) {
    std::signal(exit.signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, exit.signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(exit.signal);
    _exit(128 + exit.signal);
  }
  return exit.status;
}

}  // namespace grelm
