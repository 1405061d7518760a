#pragma once
// The signals of the run. Handlers only set a flag and write one byte to the wake pipe; the run
// reads the flags between steps and in its waits.

namespace grelm::posix {

// Installs the handlers and the wake pipe. A signal that was ignored when the program started
// (nohup, a script's background job) stays ignored. SIGPIPE and SIGXFSZ are ignored: a pipe
// whose reader left and a file-size limit become write errors.
void InstallSignals();

// The read end of the wake pipe (never 0, 1 or 2), or -1; DrainWake empties it.
int WakeFd();
void DrainWake();

// SIGINT or SIGQUIT from outside since the last call.
bool TakeBreakSignal();
bool BreakSignalPending();
// The first signal that ends the run (SIGTERM, SIGHUP and the others whose default action ends
// the process), or 0. It stays pending.
int TerminationSignal();
// SIGTSTP from outside, SIGCONT, SIGWINCH since the last call.
bool TakeStopSignal();
bool TakeContinued();
bool TakeResized();
// True while any of the flags above is set (nothing is taken).
bool SignalPending();

// A door: SIGTSTP, SIGTTOU and SIGTTIN are ignored from now on, and Ctrl+Z never stops anything.
void IgnoreStops();

// Ctrl+Z may stop the program: SIGTSTP was not ignored when it started.
bool StopAllowed();
// Stops the process group as job control expects (SIGTSTP with its default action) and returns
// once resumed, or at once when the kernel drops the stop (an orphaned process group).
void StopProcessGroup();

// Ends the process by `signal` with its default action, so the parent sees the real cause.
[[noreturn]] void RaiseDefault(int signal);

}  // namespace grelm::posix
