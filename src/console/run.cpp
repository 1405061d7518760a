#include "console/run.h"

#include <algorithm>
#include <csignal>

namespace grelm {

const char* RunErrorMessage(int code) {
  switch (code) {
    case 7: return "Out of memory";
    case 14: return "Out of string space";
    case 25: return "Device fault";
    case 57: return "Device I/O error";
    case 61: return "Disk full";
    case 62: return "Input past end of file";
    case 67: return "Too many files";
    case 68: return "Device unavailable";
    case 70: return "Permission denied";
    case 71: return "Disk not ready";
    case 72: return "Disk-media error";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    default: return "Unprintable error";
  }
}

std::string ErrorReportLine(int code, const Where& where) {
  char location[10];
  FormatWhere(where, location);
  std::string line = RunErrorMessage(code);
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
  location_ = where;
  CheckBreak();
}

void Run::CheckBreak() {
  if (ending_) return;
  ServiceTerminal();
  if (int signal = platform_.Termination()) Terminate(signal);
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
        console_.Output().Redraw();
        break;
      case TerminalEvent::Resumed:
        console_.Output().Redraw();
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

void Run::BreakRun() {
  BeginEnd();
  platform_.DiscardTypeAhead();
  if (!platform_.TerminalGone()) console_.Write("*Break*");
  reason_ = EndReason::Break;
  Finish();
}

void Run::FailRun(int code) {
  BeginEnd();
  reason_ = EndReason::Error;
  errorCode_ = code;
  WriteReport(code);
  Finish();
}

void Run::EndRun() {
  BeginEnd();
  Finish();
}

void Run::ShowNow() {
  console_.Sync();
  platform_.FlushOutput();
}

int Run::AddOpenFile(Closer close) {
  openFiles_.push_back({nextHandle_, std::move(close)});
  return nextHandle_++;
}

void Run::RemoveOpenFile(int handle) {
  std::erase_if(openFiles_, [handle](const OpenFile& f) { return f.handle == handle; });
}

void Run::WriteReport(int code) {
  if (platform_.TerminalGone()) return;
  console_.LineEnd();
  console_.Write(ErrorReportLine(code, location_));
  console_.LineEnd();
}

void Run::CloseOpenFiles() {
  // Each file is closed even when an earlier one failed; each failure reports once.
  std::vector<OpenFile> files;
  files.swap(openFiles_);
  for (OpenFile& file : files) {
    if (int code = file.close()) {
      reason_ = EndReason::Error;
      errorCode_ = code;
      WriteReport(code);
    }
  }
}

void Run::Finish() {
  CloseOpenFiles();
  auto live = [this] { return !platform_.TerminalGone() && !platform_.OutputStalled(); };
  if (reason_ != EndReason::None && signal_ == 0 && platform_.StdinIsConsole() &&
      platform_.StdoutIsConsole() && live() && platform_.Termination() == 0) {
    console_.LineEnd();
    console_.Write("Hit any key to return to system");
    while (!platform_.ClosingPause()) ServiceTerminal();
    platform_.DiscardTypeAhead();
    if (platform_.Termination() == 0 && live()) {
      while (!platform_.WaitClosingKey()) ServiceTerminal();
    }
    if (platform_.Termination() == 0) {
      if (live()) console_.LineEnd();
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
  exit.status = reason_ == EndReason::Error ? errorCode_ : 0;
  // A failed close on the way out of a signal reports and exits with its own status instead.
  if (signal_ != 0 && !signalEndFailed_) exit.signal = signal_;
  throw exit;
}

void Run::Terminate(int signal) {
  BeginEnd();
  signal_ = signal;
  reason_ = EndReason::Break;
  platform_.DiscardTypeAhead();
  if (!platform_.TerminalGone()) console_.Write("*Break*");
  CloseOpenFiles();
  if (reason_ == EndReason::Error) signalEndFailed_ = true;
  Finish();
}

}  // namespace grelm
