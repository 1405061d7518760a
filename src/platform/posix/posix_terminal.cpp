#include "platform/posix/posix_terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/sockios.h>
#endif

#include "console/tty_display.h"
#include "platform/posix/signals.h"

namespace grelm::posix {
namespace {

using Clock = std::chrono::steady_clock;

int Milliseconds(Clock::duration d) {
  return static_cast<int>(std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(d).count()));
}

// The bytes written to `fd` that its reader has not taken yet: what a pipe holds, a terminal's
// output queue, a socket's send queue. -1 where the descriptor cannot tell.
long QueuedBytes(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return -1;
  int queued = 0;
  int result = -1;
  if (S_ISFIFO(info.st_mode)) {
    result = ioctl(fd, FIONREAD, &queued);
  } else if (S_ISCHR(info.st_mode) && isatty(fd)) {
    result = ioctl(fd, TIOCOUTQ, &queued);
#ifdef SIOCOUTQ
  } else if (S_ISSOCK(info.st_mode)) {
    result = ioctl(fd, SIOCOUTQ, &queued);
#endif
  }
  return result == 0 && queued >= 0 ? queued : -1;
}

// How often a blocked write with a deadline looks whether its reader is taking bytes. A pipe says
// it has room only once a whole page is free: a reader at 240 bytes a second takes 17 s for it.
constexpr std::chrono::milliseconds kProgressLook{200};

// BREAK and the ending signals: a change of the terminal's mode then waits for nothing.
bool EndPending() { return TerminationSignal() != 0 || BreakSignalPending(); }

// The terminal on `fd` has another process group in front.
bool Behind(int fd) {
  const pid_t front = tcgetpgrp(fd);
  return front > 0 && front != getpgrp();
}

}  // namespace

PosixTerminal::PosixTerminal(int inFd, int outFd, LinkSetup link)
    : in_(inFd),
      out_(outFd),
      link_(link),
      mode_(EndPending),
      reader_(inFd, -1, {}),
      sink_(outFd, this),
      encoded_(sink_, link.output),
      // A protocol's answers go out as they are, after the encoded text held before them.
      held_(encoded_, &sink_) {
  if (link_.Door()) sink_.TreatAsConnection();
}

PosixTerminal::~PosixTerminal() { Restore(); }

void PosixTerminal::ReopenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one: the others below it are open already.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

void PosixTerminal::StartRun() {
  InstallSignals();
  // A door must never stop the BBS's process group.
  if (link_.Door()) IgnoreStops();
  if (link_.kind != LinkSetup::Kind::Stream) mode_.Take(in_, out_);
  stdoutTty_ = isatty(out_) != 0;
  InputReader::Options options;
  // A connection's end of input is the caller hanging up, as a terminal's is.
  options.terminal = mode_.IsTerminal() || link_.Door();
  options.breakInBand = options.terminal;
  options.stopInBand = mode_.IsTerminal() && !link_.Door() && StopAllowed();
  long speed = mode_.Speed();
  if (link_.lineSpeed > 0 && (speed == 0 || link_.lineSpeed < speed)) speed = link_.lineSpeed;
  options.escWait = EscWaitAtSpeed(speed);
  // A caller who types faster than the door takes keys must not grow the BBS's memory.
  if (link_.Door()) options.typeAhead = InputReader::kTypeAhead;
  reader_ = InputReader(in_, WakeFd(), options);
  reader_.SetHeldOutput(&held_);
  reader_.SetLink(link_.input);
  if (stdoutTty_) ArmEmergencyScreen(out_, TtyDisplay::EmergencyRestoreBytes());
  // A door's caller on a socket or pipes has 80 x 25 until the link reports a size; one on a
  // terminal (a pseudo-terminal sized to the caller's window) has that terminal's size.
  if (link_.kind == LinkSetup::Kind::Stream) return;
  TerminalSize(width_, height_);
  if (height_ < 2) height_ = 25;
}

void PosixTerminal::AwaitLinkSize(std::chrono::milliseconds limit) {
  reader_.AwaitLinkSize(limit);
  int width = 0;
  int height = 0;
  if (reader_.TakeSize(width, height)) {
    reportedWidth_ = width_ = width;
    reportedHeight_ = height_ = height;
  }
}

void PosixTerminal::UseProfile(const TerminalProfile& profile) {
  reader_.UseProfile(profile);
  if (stdoutTty_) ArmEmergencyScreen(out_, TtyDisplay::EmergencyRestoreBytes(profile));
}

void PosixTerminal::ShowsNoEscapes() {
  if (stdoutTty_) ArmEmergencyScreen(out_, "");
}

bool PosixTerminal::TerminalSize(int& width, int& height) const {
  if (link_.kind == LinkSetup::Kind::Stream) {
    if (reportedWidth_ <= 0) return false;
    width = reportedWidth_;
    height = reportedHeight_;
    return true;
  }
  winsize size{};
  const int sizeFd = stdoutTty_ ? out_ : in_;
  if (ioctl(sizeFd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  width = size.ws_col;
  height = size.ws_row;
  return true;
}

bool PosixTerminal::Attention() const { return SignalPending() || sink_.Gone() || outputDead_; }

KeyEvent PosixTerminal::Next() {
  return reader_.Next([this] { return Attention(); });
}

bool PosixTerminal::TakeBreakRequest() {
  // The BREAK key arrives among the keys: whatever the terminal holds is read first, so a BREAK
  // typed after keys still queued acts before them.
  // From the background a read of the terminal would stop the program (SIGTTIN). Asked only when
  // the reader is to look: the answer is fresh, and a step between two looks costs no call.
  if (reader_.DrainDue() && !mode_.InBackground()) reader_.Drain();
  const bool inBand = reader_.TakeBreak();
  const bool signalled = TakeBreakSignal();
  return inBand || signalled;
}

int PosixTerminal::Termination() const {
  if (int signal = TerminationSignal()) return signal;
  return TerminalGone() ? SIGHUP : 0;
}

bool PosixTerminal::TerminalGone() const {
  if (reader_.HungUp() || sink_.Gone() || outputDead_) return true;
  if (TerminationSignal() == SIGHUP && !hangUpProbed_) {
    // A hang-up marks the terminal; `kill -HUP` from outside leaves it working, and the run then
    // ends as after SIGTERM, output and all.
    hangUpProbed_ = true;
    const int fd = mode_.IsTerminal() ? in_ : stdoutTty_ ? out_ : -1;
    pollfd probe{fd, POLLIN, 0};
    hangUpProbeDead_ = fd >= 0 && poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLERR)) != 0;
  }
  return hangUpProbeDead_;
}

void PosixTerminal::DiscardTypeAhead() {
  if (!mode_.InBackground()) reader_.Discard();
}

bool PosixTerminal::InBackground() const { return mode_.InBackground() || (stdoutTty_ && Behind(out_)); }

TerminalEvent PosixTerminal::Service() {
  const bool inBandStop = reader_.TakeStop();
  const bool signalStop = TakeStopSignal();
  if ((inBandStop || signalStop) && !TerminalGone()) return TerminalEvent::Stop;
  if (TakeContinued()) {
    mode_.Retake();
    return TerminalEvent::Resumed;
  }
  if (reader_.TakeSize(reportedWidth_, reportedHeight_)) {
    // The size it starts with needs no redraw.
    const bool changed = reportedWidth_ != width_ || reportedHeight_ != height_;
    width_ = reportedWidth_;
    height_ = reportedHeight_;
    if (changed) return TerminalEvent::Resized;
  }
  if (TakeResized()) {
    if (!link_.Door()) return TerminalEvent::Resized;
    // A door's caller on a socket or pipes reports its size through the link: a SIGWINCH there
    // comes from the BBS's own window. On a terminal the caller's own size is read, and a signal
    // that changed nothing there (another terminal's) redraws nothing.
    int width = 0;
    int height = 0;
    if (link_.kind == LinkSetup::Kind::Line && TerminalSize(width, height) && height >= 2 &&
        (width != width_ || height != height_)) {
      width_ = width;
      height_ = height;
      return TerminalEvent::Resized;
    }
  }
  return TerminalEvent::None;
}

void PosixTerminal::Stop() {
  held_.Flush();
  mode_.Release(false);
  StopProcessGroup();
  // Back, either resumed or because the stop was dropped (an orphaned process group): the
  // program's mode at once rather than waiting for SIGCONT.
  mode_.Retake();
}

bool PosixTerminal::EndRequested() const {
  return reader_.BreakPending() || BreakSignalPending() || Termination() != 0;
}

void PosixTerminal::EndBegins() { ending_ = true; }

bool PosixTerminal::AwaitWritable(int fd) {
  for (;;) {
    if (stalled_) return false;
    if (outputDead_ || reader_.HungUp()) return false;
    const bool ending = ending_ || EndRequested();
    if (ending && endBudget_.count() <= 0) {
      stalled_ = true;
      return false;
    }
    const bool readsInput = reader_.Watching() && (mode_.IsTerminal() || link_.Door());
    pollfd fds[3] = {{fd, POLLOUT, 0}, {readsInput ? in_ : -1, POLLIN, 0}, {WakeFd(), POLLIN, 0}};
    const Clock::time_point before = Clock::now();
    int timeout = ending ? static_cast<int>(endBudget_.count()) : -1;
    const bool stallWatched = link_.stallLimit.count() > 0;
    if (stallWatched && !blocked_) {
      // The stall counts from the first write that finds no room, not from the last output.
      pollfd room{fd, POLLOUT, 0};
      if (poll(&room, 1, 0) > 0 && room.revents != 0) return true;
      blocked_ = true;
      stallSince_ = before;
    }
    if (stallWatched) {
      const auto left =
          link_.stallLimit - std::chrono::duration_cast<std::chrono::milliseconds>(before - stallSince_);
      const int stallTimeout = static_cast<int>(std::max<long long>(0, left.count()));
      timeout = timeout < 0 ? stallTimeout : std::min(timeout, stallTimeout);
    }
    // A wait that may give up looks now and then whether the reader is taking bytes: that is
    // progress, although the descriptor has no room yet.
    if (timeout >= 0) {
      if (queuedAtLook_ < 0) queuedAtLook_ = QueuedBytes(fd);
      if (queuedAtLook_ > 0) timeout = std::min(timeout, static_cast<int>(kProgressLook.count()));
    }
    const int ready = poll(fds, 3, timeout);
    if (ending) {
      endBudget_ -= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before);
    }
    if (queuedAtLook_ > 0) {
      const long queued = QueuedBytes(fd);
      if (queued >= 0 && queued < queuedAtLook_) {
        stallSince_ = Clock::now();
        Progressed();
      }
      queuedAtLook_ = queued;
    }
    if (ready == 0 && stallWatched && Clock::now() - stallSince_ >= link_.stallLimit) {
      // The caller's side has taken nothing for the whole idle time: it is not there any more.
      outputDead_ = true;
      return false;
    }
    if (ready < 0) continue;  // a signal: its flag is looked at above
    // The write itself reports an error or a hang-up.
    if (fds[0].revents != 0) {
      blocked_ = false;
      return true;
    }
    // Keys typed meanwhile go to the key buffer, so a BREAK among them is seen and the poll
    // never spins on input nobody reads.
    if (fds[1].revents != 0) reader_.ReadAvailable();
    if (fds[2].revents != 0) DrainWake();
  }
}

void PosixTerminal::Progressed() {
  if (TerminationSignal() == 0) endBudget_ = kEndAllowance;
  // What the reader has taken counts from what is queued after this write.
  queuedAtLook_ = -1;
}

bool PosixTerminal::ClosingPause() {
  held_.Flush();
  reader_.DropBreakBytes();
  if (!pauseStarted_) {
    pauseStarted_ = true;
    pauseEnd_ = Clock::now() + kClosingPause;
    if (link_.input) link_.input->ClosingPromptShown();
  }
  for (;;) {
    TakeBreakSignal();  // the BREAK key does nothing at the closing prompt
    if (Termination() != 0) return true;
    if (SignalPending()) return false;
    const Clock::duration left = pauseEnd_ - Clock::now();
    if (left <= Clock::duration::zero()) return true;
    pollfd wake{WakeFd(), POLLIN, 0};
    if (poll(&wake, WakeFd() >= 0 ? 1 : 0, Milliseconds(left)) > 0) DrainWake();
  }
}

bool PosixTerminal::WaitClosingKey() {
  reader_.DropBreakBytes();
  for (;;) {
    TakeBreakSignal();
    reader_.TakeBreak();
    if (Termination() != 0) return true;
    if (SignalPending()) return false;
    if (TimeUp() || TerminalGone()) return true;
    const KeyEvent event = Next();
    if (event.status != KeyEvent::Status::Interrupted) return true;
    if (reader_.StopWaiting()) return false;
  }
}

void PosixTerminal::Restore() {
  if (restored_) return;
  // In the program's mode still: line ends go out as they were written. A terminal that another
  // process group has now gets nothing.
  if (stdoutTty_ && Behind(out_)) {
    held_.Drop();
  } else {
    held_.Flush();
  }
  restored_ = true;
  mode_.Release(stalled_);
  DisarmEmergency();
}

int PosixTerminal::ExitStatus(const RunExit& exit) {
  Restore();
  if (exit.signal != 0) RaiseDefault(exit.signal);
  return exit.status;
}

}  // namespace grelm::posix
