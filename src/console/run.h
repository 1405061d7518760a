#pragma once
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"

namespace grelm {

// The message of a fatal run-time error's code; "Unprintable error" for a code without one.
const char* RunErrorMessage(int code);

// The report's one line without its surrounding line ends, e.g.
// "Disk full in line No line number in module GRELM    at address 1A2B:0042".
std::string ErrorReportLine(int code, const Where& where);

// What the run's ends need of the platform: the terminal, its signals and the process.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual bool StdinIsConsole() const = 0;
  virtual bool StdoutIsConsole() const = 0;
  // Takes (and clears) a pending BREAK request: the quit chord, SIGINT or SIGQUIT.
  virtual bool TakeBreakRequest() = 0;
  // SIGHUP or SIGTERM received: its number, else 0. It stays pending.
  virtual int Termination() const = 0;
  // True once the terminal is known to be gone (hang-up): nothing may wait on it any more.
  virtual bool TerminalGone() const = 0;
  // Handles a stop request, a resume or a resize that a signal announced.
  virtual void Service() = 0;
  virtual void DiscardTypeAhead() = 0;
  // The brief pause before the closing prompt; cut short by SIGHUP or SIGTERM.
  virtual void ClosingPause() = 0;
  // Waits for one keystroke, not echoed; returns early on SIGHUP, SIGTERM or the end of input.
  virtual void WaitClosingKey() = 0;
  // Puts every setting the start changed back as it was.
  virtual void Restore() = 0;
};

// Thrown by the three ends once the run is finished; `main` returns `status`, or, when `signal`
// is set, raises that signal with its default action so the parent sees it.
struct RunExit {
  int status = 0;
  int signal = 0;
};

// The run's state and its three ends. One instance for the whole run.
class Run : public RunControl {
 public:
  Run(Console& console, Platform& platform);

  void Step(const Where& where) override;
  void CheckBreak() override;
  [[noreturn]] void BreakRun() override;
  [[noreturn]] void FailRun(int code) override;
  [[noreturn]] void EndRun() override;

  // Files open on behalf of the run; every end closes them. `close` returns 0 or a RunError code.
  using Closer = std::function<int()>;
  int AddOpenFile(Closer close);
  void RemoveOpenFile(int handle);

  const Where& Location() const { return location_; }

 private:
  enum class EndReason { None, Break, Error };
  [[noreturn]] void Finish();
  [[noreturn]] void Terminate(int signal);
  void WriteReport(int code);
  void CloseOpenFiles();

  Console& console_;
  Platform& platform_;
  Where location_{"", 0};
  bool ending_ = false;
  EndReason reason_ = EndReason::None;
  int errorCode_ = 0;
  int signal_ = 0;
  bool signalEndFailed_ = false;
  struct OpenFile {
    int handle;
    Closer close;
  };
  std::vector<OpenFile> openFiles_;
  int nextHandle_ = 1;
};

}  // namespace grelm
