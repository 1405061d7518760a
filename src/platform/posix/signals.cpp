#include "platform/posix/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>

#include "platform/posix/terminal_mode.h"

namespace grelm::posix {
namespace {

volatile sig_atomic_t gBreak = 0;
volatile sig_atomic_t gTermination = 0;
volatile sig_atomic_t gStop = 0;
volatile sig_atomic_t gContinued = 0;
volatile sig_atomic_t gResized = 0;
int gWakeRead = -1;
int gWakeWrite = -1;
bool gStopAllowed = true;

// Besides SIGHUP and SIGTERM, every catchable signal whose default action ends the process: each
// restores the terminal on the way out like SIGTERM does.
constexpr int kTerminating[] = {
    SIGHUP,    SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// SIGSYS is what a seccomp filter sends for a call it forbids; SIGTRAP a breakpoint left in.
constexpr int kCrash[] = {
    SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
#ifdef SIGSYS
    SIGSYS,
#endif
};

void Wake() {
  if (gWakeWrite >= 0) {
    char byte = 0;
    [[maybe_unused]] ssize_t n = write(gWakeWrite, &byte, 1);
  }
}

void OnSignal(int signal) {
  const int savedErrno = errno;
  switch (signal) {
    case SIGINT:
    case SIGQUIT:
      gBreak = 1;
      break;
    case SIGTSTP:
      gStop = 1;
      break;
    case SIGCONT:
      gContinued = 1;
      break;
    case SIGWINCH:
      gResized = 1;
      break;
    default:
      if (gTermination == 0) gTermination = signal;
      break;
  }
  Wake();
  errno = savedErrno;
}

// A crash: the terminal back from the settings saved at the start, then the default action.
void OnCrash(int signal) {
  EmergencyRestore();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

void Install(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;  // no SA_RESTART: a blocked write or wait returns to look at the flags
  sigaction(signal, &action, nullptr);
}

// The handler, unless the signal was ignored at the start: the one call that sets the action
// gives the old one, and an ignored signal gets it back. While InstallSignals runs the signals
// are blocked, so none is caught in between (one that came is discarded with the ignoring).
bool InstallUnlessIgnored(int signal) {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  struct sigaction old {};
  if (sigaction(signal, &action, &old) != 0) return false;
  if (old.sa_handler != SIG_IGN) return true;
  sigaction(signal, &old, nullptr);
  return false;
}

void Ignore(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// Above the standard descriptors, close-on-exec and non-blocking.
int Prepare(int fd) {
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  if (moved < 0) return -1;
  fcntl(moved, F_SETFL, fcntl(moved, F_GETFL) | O_NONBLOCK);
  return moved;
}

// A stack overflow leaves no room on the stack for the crash handler.
alignas(16) char gCrashStack[64 * 1024];

}  // namespace

void InstallSignals() {
  int fds[2];
  if (pipe(fds) == 0) {
    gWakeRead = Prepare(fds[0]);
    gWakeWrite = Prepare(fds[1]);
  }
  sigset_t all;
  sigset_t mask;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &mask);
  for (int signal : {SIGINT, SIGQUIT}) InstallUnlessIgnored(signal);
  for (int signal : kTerminating) InstallUnlessIgnored(signal);
  gStopAllowed = InstallUnlessIgnored(SIGTSTP);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  Install(SIGCONT, OnSignal, 0);
  Install(SIGWINCH, OnSignal, 0);

  stack_t stack{};
  stack.ss_sp = gCrashStack;
  stack.ss_size = sizeof gCrashStack;
  const int onStack = sigaltstack(&stack, nullptr) == 0 ? SA_ONSTACK : 0;
  for (int signal : kCrash) Install(signal, OnCrash, SA_RESETHAND | SA_NODEFER | onStack);
  Ignore(SIGPIPE);
  Ignore(SIGXFSZ);
}

int WakeFd() { return gWakeRead; }

void DrainWake() {
  char buffer[64];
  while (gWakeRead >= 0 && read(gWakeRead, buffer, sizeof buffer) > 0) {
  }
}

bool TakeBreakSignal() {
  if (!gBreak) return false;
  gBreak = 0;
  return true;
}

bool BreakSignalPending() { return gBreak != 0; }

int TerminationSignal() { return gTermination; }

bool TakeStopSignal() {
  if (!gStop) return false;
  gStop = 0;
  return true;
}

bool TakeContinued() {
  if (!gContinued) return false;
  gContinued = 0;
  return true;
}

bool TakeResized() {
  if (!gResized) return false;
  gResized = 0;
  return true;
}

bool SignalPending() { return gBreak || gTermination || gStop || gContinued || gResized; }

void IgnoreStops() {
  Ignore(SIGTSTP);
  // A door on a terminal whose foreground group is not its own would be stopped by its first
  // change of mode or read; ignored, the change goes through and a refused read is a hang-up.
  Ignore(SIGTTOU);
  Ignore(SIGTTIN);
  gStopAllowed = false;
  gStop = 0;
}

bool StopAllowed() { return gStopAllowed; }

void StopProcessGroup() {
  Install(SIGTSTP, SIG_DFL, 0);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  // The whole group stops, as it would at the shell's Ctrl+Z; the stop happens before kill
  // returns, or never when the group is orphaned.
  kill(0, SIGTSTP);
  Install(SIGTSTP, OnSignal, 0);
  gStop = 0;
  gContinued = 0;
}

void RaiseDefault(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

}  // namespace grelm::posix
