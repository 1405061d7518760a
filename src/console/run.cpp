#include "console/run.h"

#include <algorithm>
#include <csignal>

namespace grelm {

std::string ErrorReportLine(RunError error, const Where& where) {
  // Room for nine characters such as 1A2B:0042 and the terminating NUL.
  char location[10];
  FormatWhere(where, location);
  std::string line = RunErrorMessage(error);
  line += " in ";
  line += "line ";
  line += "No line number in ";
  line += "module ";
  line += "GRELM   ";
  line += " at address ";
  line += location;
  return line;
}

Run::Run(Console& console, Platform& platform) : console_(console), platform_(platform) {
  console_.Attach(*this);
}

void Run::Step(const Where& where) {
  // Stored before the check, so an error report names the step that was reached last.
  location_ = where;
  CheckBreak();
}

void Run::CheckBreak() {
  if (ending_ || held_) return;
  ServiceTerminal();
  if (int signal = platform_.Termination()) Terminate(signal);
  if (platform_.TimeUp()) TimeoutRun();
  if (platform_.TakeBreakRequest()) BreakRun();
}

void Run::ServiceTerminal() {
  for (;;) {
    switch (platform_.Service()) {
      case TerminalEvent::None:
        return;
      case TerminalEvent::Stop:
        if (screen_) screen_->Release();
        platform_.Stop();
        // Back in the background only for an end (`kill %1`), which must not paint the shell's screen.
        if (!platform_.InBackground()) console_.Output().Redraw();
        break;
      case TerminalEvent::Resumed:
        if (!platform_.InBackground()) console_.Output().Redraw();
        break;
      case TerminalEvent::Resized: {
        int width = 0;
        int height = 0;
        if (screen_ && platform_.TerminalSize(width, height)) screen_->Resize(width, height);
        break;
      }
    }
  }
}

void Run::BeginEnd() {
  ending_ = true;
  platform_.EndBegins();
}

void Run::BreakRun() { EndMarked("*Break*", EndReason::Break); }

void Run::FailRun(RunError error) {
  BeginEnd();
  reason_ = EndReason::Error;
  error_ = error;
  WriteReport(error);
  Finish();
}

void Run::EndRun() {
  BeginEnd();
  Finish();
}

void Run::TimeoutRun() { EndMarked("*Timeout*", EndReason::Timeout); }

void Run::EndMarked(const char* mark, EndReason reason) {
  BeginEnd();
  platform_.DiscardTypeAhead();
  if (!platform_.TerminalGone()) console_.Write(mark);
  reason_ = reason;
  Finish();
}

void Run::ShowNow() {
  console_.Sync();
  // A caller who reads nothing must not hold up the form.
  if (!held_) platform_.FlushOutput();
}

void Run::FormBeingWritten(bool writing) {
  if (writing && holdForForm_) {
    // The screen's last words go out first: the disk may take its time.
    ShowNow();
    held_ = true;
  } else if (!writing) {
    held_ = false;
  }
}

void Run::WriteReport(RunError error) {
  if (platform_.TerminalGone()) return;
  console_.LineEnd();
  console_.Write(ErrorReportLine(error, location_));
  console_.LineEnd();
}

void Run::CloseOpenFiles() {
  // Each failure reports once.
  if (openFiles_.CloseAll([this](RunError error) {
        reason_ = EndReason::Error;
        error_ = error;
        WriteReport(error);
      }) > 0) {
    cutFiles_ = true;
  }
}

void Run::Finish() {
  CloseOpenFiles();
  // A failed close on the way out of a signal reports and exits with its own status instead.
  const bool signalEndFailed = signal_ != 0 && reason_ == EndReason::Error;
  // An end in the background ends at once: the terminal is the shell's, and waiting on it or
  // writing to it would stop the program again.
  auto live = [this] {
    return !platform_.TerminalGone() && !platform_.OutputStalled() && !platform_.InBackground();
  };
  const bool prompted = reason_ == EndReason::Break || reason_ == EndReason::Error ||
                        (reason_ == EndReason::None && promptAtNormalEnd_);
  if (prompted && signal_ == 0 && platform_.StdinIsConsole() && platform_.StdoutIsConsole() && live() &&
      platform_.Termination() == 0) {
    if (reason_ == EndReason::None && normalEndNote_) {
      if (const std::string note = normalEndNote_(); !note.empty()) {
        console_.LineEnd();
        console_.Write(note);
      }
    }
    console_.LineEnd();
    console_.Write("Hit any key to return to system");
    while (!platform_.ClosingPause()) ServiceTerminal();
    platform_.DiscardTypeAhead();
    if (platform_.Termination() == 0 && live()) {
      while (!platform_.WaitClosingKey()) ServiceTerminal();
    }
    if (platform_.Termination() == 0) {
      // Nobody struck the key in the caller's idle time.
      if (live() && platform_.TimeUp()) {
        console_.Write("*Timeout*");
      } else if (live()) {
        console_.LineEnd();
      }
    } else if (reason_ != EndReason::Error) {
      signal_ = platform_.Termination();
    }
    // An error's end cut short by a signal keeps the error's status and writes nothing more.
  }
  // Whatever the last step left unshown goes out before the terminal is handed back.
  if (live()) {
    console_.Sync();
    if (screen_) screen_->Release();
  }
  platform_.Restore();
  RunExit exit;
  exit.status = reason_ == EndReason::Error ? RunErrorNumber(error_) : 0;
  if (signal_ != 0 && !signalEndFailed) exit.signal = signal_;
  exit.cutFiles = cutFiles_;
  switch (reason_) {
    case EndReason::None:
      exit.end = RunExit::End::Normal;
      break;
    case EndReason::Break:
      exit.end = RunExit::End::Break;
      break;
    case EndReason::Error:
      exit.end = RunExit::End::Error;
      break;
    case EndReason::Timeout:
      exit.end = RunExit::End::Timeout;
      break;
  }
  if (exit.signal != 0) exit.end = RunExit::End::Signal;
  throw exit;
}

void Run::Terminate(int signal) {
  BeginEnd();
  signal_ = signal;
  reason_ = EndReason::Break;
  platform_.DiscardTypeAhead();
  if (!platform_.TerminalGone()) console_.Write("*Break*");
  Finish();
}

}  // namespace grelm
