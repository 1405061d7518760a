#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"

namespace grelm {

// The report's one line without its surrounding line ends, e.g.
// "Disk full in line No line number in module GRELM    at address 1A2B:0042".
std::string ErrorReportLine(RunError error, const Where& where);

// How long the closing prompt waits before it takes a key; keys struck meanwhile are thrown away.
inline constexpr std::chrono::milliseconds kClosingPause{500};

// What the terminal has to tell the run between two steps.
enum class TerminalEvent {
  None,
  Stop,     // the user asked to stop: the run hands the screen back, then calls Platform::Stop
  Resumed,  // back after a stop from outside: the screen is painted again
  Resized,  // the terminal has a new size (Platform::TerminalSize)
};

// The terminal back end as the platform's events and the run's end need it.
class TerminalScreen {
 public:
  virtual ~TerminalScreen() = default;
  // Hands the terminal back (scroll region, cursor, colours); nothing is cleared.
  virtual void Release() = 0;
  virtual void Resize(int width, int height) = 0;
};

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
  // The terminal belongs to another process group (the run was stopped and the shell has it
  // back): the run leaves it alone, neither painting it nor changing its mode.
  virtual bool InBackground() const { return false; }
  // The next event the terminal has for the run, one at a time; None when there is none.
  virtual TerminalEvent Service() = 0;
  // Stops the program as job control expects; returns once it may go on, the terminal's mode
  // taken back.
  virtual void Stop() {}
  virtual bool TerminalSize(int& /*width*/, int& /*height*/) const { return false; }
  virtual void DiscardTypeAhead() = 0;
  // Writes out whatever output is still held back.
  virtual void FlushOutput() {}
  // An end has begun: from now on its output has a limited time to go.
  virtual void EndBegins() {}
  // The output made no progress within that time: nothing more is written or waited for.
  virtual bool OutputStalled() const { return false; }
  // The pause of kClosingPause before the closing prompt takes a key; cut short by SIGHUP or SIGTERM. Returns
  // false when a terminal event is to be handled first (then call it again).
  virtual bool ClosingPause() = 0;
  // Waits for one keystroke, not echoed; returns early on SIGHUP, SIGTERM or the end of input.
  // Returns false as ClosingPause does.
  virtual bool WaitClosingKey() = 0;
  // Puts every setting the start changed back as it was.
  virtual void Restore() = 0;
  // The caller's time ran out while a key was awaited (a door's idle time or time limit): the
  // run ends with "*Timeout*". Once true it stays true.
  virtual bool TimeUp() const { return false; }
};

// Thrown by the three ends once the run is finished; `main` returns `status`, or, when `signal`
// is set, raises that signal with its default action so the parent sees it.
struct RunExit {
  enum class End { Normal, Break, Error, Timeout, Signal };
  int status = 0;
  int signal = 0;
  End end = End::Normal;
  // The end closed a file the run had open (the form, cut short).
  bool cutFiles = false;
};

// The run's state and its three ends. One instance for the whole run.
class Run : public RunControl {
 public:
  Run(Console& console, Platform& platform);

  void Step(const Where& where) override;
  void CheckBreak() override;
  void At(const Where& where) override { location_ = where; }
  [[noreturn]] void BreakRun() override;
  [[noreturn]] void FailRun(RunError error) override;
  [[noreturn]] void EndRun() override;
  // The caller's time is up: "*Timeout*" at the cursor, no closing prompt, status 0.
  [[noreturn]] void TimeoutRun();

  OpenFiles::Token KeepOpen(OpenFiles::Closer close) override { return openFiles_.Add(std::move(close)); }

  void ShowNow() override;
  void FormBeingWritten(bool writing) override;
  // While the form is being written, BREAK, a hang-up, SIGTERM or SIGHUP, the caller's time and
  // a stalled terminal wait until it is whole; nothing is flushed to the terminal meanwhile. For
  // a door, whose caller has given every answer by then.
  void HoldEndsWhileTheFormIsWritten() { holdForForm_ = true; }
  // The terminal back end, when the screen is a terminal.
  void AttachTerminalScreen(TerminalScreen* screen) { screen_ = screen; }
  // The normal end, too, waits at the closing prompt, so that the last screen is read before
  // whoever started the run takes the terminal back (a BBS clears it for its menu). `note`, asked
  // at that end, gives a line to stand just above the prompt (empty: none). For a door.
  void PromptAtTheNormalEnd(std::function<std::string()> note) {
    promptAtNormalEnd_ = true;
    normalEndNote_ = std::move(note);
  }

 private:
  enum class EndReason { None, Break, Error, Timeout };
  [[noreturn]] void Finish();
  [[noreturn]] void Terminate(int signal);
  void WriteReport(RunError error);
  void CloseOpenFiles();
  void ServiceTerminal();
  void BeginEnd();
  // An end that writes its mark ("*Break*", "*Timeout*") at the cursor, past the keys typed ahead.
  [[noreturn]] void EndMarked(const char* mark, EndReason reason);

  Console& console_;
  Platform& platform_;
  TerminalScreen* screen_ = nullptr;
  Where location_{"", 0};
  bool ending_ = false;
  bool holdForForm_ = false;
  bool promptAtNormalEnd_ = false;
  std::function<std::string()> normalEndNote_;
  bool held_ = false;
  EndReason reason_ = EndReason::None;
  RunError error_ = RunError::None;
  int signal_ = 0;
  bool cutFiles_ = false;
  OpenFiles openFiles_;
};

}  // namespace grelm
