#include "platform/windows/windows_console.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "console/tty_display.h"
#include "platform/windows/handle_output_sink.h"

namespace grelm {
namespace {

// The control handler runs on a thread of its own: it only raises flags and wakes the wait.
std::atomic<int> gBreakRequest{0};
std::atomic<int> gTermination{0};  // kHangUpSignal or kTerminateSignal, whichever came first
std::atomic<int> gHungUp{0};
std::atomic<int> gResized{0};
std::atomic<int> gReading{0};  // the main thread is blocked in ReadFile on redirected input
HANDLE gWake = nullptr;        // auto-reset: set by every flag above
HANDLE gFinished = nullptr;    // manual-reset: the run has ended and restored the console
HANDLE gMainThread = nullptr;

// Saved before the program's modes are set, read by the crash filter.
std::atomic<int> gEmergencyArmed{0};
HANDLE gEmergencyIn = INVALID_HANDLE_VALUE;
HANDLE gEmergencyOut = INVALID_HANDLE_VALUE;
DWORD gEmergencyInMode = 0;
DWORD gEmergencyOutMode = 0;
UINT gEmergencyInputCp = 0;
UINT gEmergencyOutputCp = 0;
std::atomic<int> gEmergencyScreen{0};  // escape sequences may have reached the console

void Wake() {
  if (gWake) SetEvent(gWake);
  // Redirected input blocks in ReadFile, which no event can interrupt.
  if (gReading.load() && gMainThread) CancelSynchronousIo(gMainThread);
}

void MarkHungUp() {
  gHungUp = 1;
  int none = 0;
  gTermination.compare_exchange_strong(none, kHangUpSignal);
}

void RestoreSaved(HANDLE in, DWORD inMode, HANDLE out, DWORD outMode, UINT inputCp, UINT outputCp) {
  if (in != INVALID_HANDLE_VALUE) SetConsoleMode(in, inMode);
  if (out != INVALID_HANDLE_VALUE) SetConsoleMode(out, outMode);
  if (inputCp != 0) SetConsoleCP(inputCp);
  if (outputCp != 0) SetConsoleOutputCP(outputCp);
}

// A crash: put the console back from the settings saved at the start, then let Windows go on
// with its own handling of the fault.
LONG WINAPI OnCrash(EXCEPTION_POINTERS*) {
  if (gEmergencyScreen.load()) {
    constexpr std::string_view kReset = TtyDisplay::EmergencyRestoreBytes();
    DWORD written = 0;
    WriteFile(gEmergencyOut, kReset.data(), static_cast<DWORD>(kReset.size()), &written, nullptr);
    WriteFile(gEmergencyOut, "\r\n", 2, &written, nullptr);
  }
  if (gEmergencyArmed.load()) {
    RestoreSaved(gEmergencyIn, gEmergencyInMode, gEmergencyOut, gEmergencyOutMode, gEmergencyInputCp,
                 gEmergencyOutputCp);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// How long a closing console waits for the run to close the form; Windows ends the process at
// the latest 5 s after the close event.
constexpr DWORD kCloseGraceMs = 4000;

}  // namespace

BOOL WINAPI GrelmControlHandler(DWORD event) {
  switch (event) {
    case CTRL_BREAK_EVENT:
    case CTRL_C_EVENT:  // reaches us only while input is redirected: then it stands for BREAK
      gBreakRequest = 1;
      Wake();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      MarkHungUp();
      Wake();
      // The process ends as soon as this returns: let the run close the form first.
      if (gFinished) WaitForSingleObject(gFinished, kCloseGraceMs);
      return TRUE;
    default:
      return FALSE;
  }
}

void ResetControlFlags() {
  gBreakRequest = 0;
  gTermination = 0;
  gHungUp = 0;
  gResized = 0;
  if (gWake) ResetEvent(gWake);
}

WindowsConsole::WindowsConsole() {
  in_ = GetStdHandle(STD_INPUT_HANDLE);
  out_ = GetStdHandle(STD_OUTPUT_HANDLE);
}

WindowsConsole::~WindowsConsole() { Restore(); }

void WindowsConsole::StartRun() {
  if (!gWake) gWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!gFinished) gFinished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!gMainThread) {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &gMainThread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
  }
  SetConsoleCtrlHandler(GrelmControlHandler, TRUE);
  SetUnhandledExceptionFilter(OnCrash);

  stdinConsole_ = in_ != INVALID_HANDLE_VALUE && in_ != nullptr && GetConsoleMode(in_, &savedInMode_);
  stdoutConsole_ = out_ != INVALID_HANDLE_VALUE && out_ != nullptr && GetConsoleMode(out_, &savedOutMode_);
  savedInputCp_ = GetConsoleCP();
  savedOutputCp_ = GetConsoleOutputCP();
  gEmergencyIn = stdinConsole_ ? in_ : INVALID_HANDLE_VALUE;
  gEmergencyOut = stdoutConsole_ ? out_ : INVALID_HANDLE_VALUE;
  gEmergencyInMode = savedInMode_;
  gEmergencyOutMode = savedOutMode_;
  gEmergencyInputCp = savedInputCp_;
  gEmergencyOutputCp = savedOutputCp_;
  gEmergencyArmed = 1;

  if (stdoutConsole_) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(out_, &info)) {
      const int w = info.srWindow.Right - info.srWindow.Left + 1;
      const int h = info.srWindow.Bottom - info.srWindow.Top + 1;
      if (w > 0 && h > 1) {
        width_ = w;
        height_ = h;
      }
    }
    SetConsoleOutputCP(CP_UTF8);
    const DWORD vt = savedOutMode_ | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
    // Without the automatic return the console wraps the last column as a terminal does.
    outModeSet_ = SetConsoleMode(out_, vt | DISABLE_NEWLINE_AUTO_RETURN) || SetConsoleMode(out_, vt);
    gEmergencyScreen = 1;
  }
  if (stdinConsole_) {
    SetConsoleCP(CP_UTF8);
    // Keys one at a time, not echoed, Ctrl+C a key; window size changes reported.
    const DWORD keep = savedInMode_ & (ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE);
    inModeSet_ = SetConsoleMode(in_, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS | keep);
  }
}

bool WindowsConsole::SignalPending() const {
  if (sink_ && sink_->Gone() && !gHungUp) MarkHungUp();
  return gBreakRequest || gTermination || gResized;
}

bool WindowsConsole::TakeBreakRequest() { return gBreakRequest.exchange(0) != 0; }

int WindowsConsole::Termination() const {
  if (sink_ && sink_->Gone() && !gHungUp) MarkHungUp();
  return gTermination;
}

bool WindowsConsole::TerminalGone() const {
  if (sink_ && sink_->Gone() && !gHungUp) MarkHungUp();
  return gHungUp != 0;
}

void WindowsConsole::TakeRecord(const INPUT_RECORD& record) {
  if (record.EventType == KEY_EVENT) {
    scratch_.clear();
    reader_.Feed(record.Event.KeyEvent, scratch_);
    keys_.insert(keys_.end(), scratch_.begin(), scratch_.end());
  } else if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
    reportedSize_ = record.Event.WindowBufferSizeEvent.dwSize;
    gResized = 1;
  }
}

WindowsConsole::ReadResult WindowsConsole::ReadConsoleRecords() {
  HANDLE waits[2] = {in_, gWake};
  DWORD timeout = INFINITE;
  if (const auto deadline = clock_ ? clock_->KeyDeadline() : std::nullopt) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    timeout = static_cast<DWORD>(std::clamp<long long>(left.count(), 0, 24LL * 3600 * 1000));
  }
  const DWORD ready = WaitForMultipleObjects(2, waits, FALSE, timeout);
  // Woken, the caller's time to be looked at, or the wait failed.
  if (ready != WAIT_OBJECT_0) return ReadResult::Signal;
  INPUT_RECORD records[64];
  DWORD count = 0;
  if (!ReadConsoleInputW(in_, records, 64, &count)) {
    MarkHungUp();  // the console is gone
    return ReadResult::Signal;
  }
  const std::size_t before = keys_.size();
  for (DWORD i = 0; i < count; ++i) TakeRecord(records[i]);
  return keys_.size() > before ? ReadResult::Keys : ReadResult::Signal;
}

WindowsConsole::ReadResult WindowsConsole::ReadBytes() {
  unsigned char buffer[4096];
  DWORD count = 0;
  gReading = 1;
  // A request raised just before the flag went up would not cancel the read: look once more.
  if (SignalPending()) {
    gReading = 0;
    return ReadResult::Signal;
  }
  const BOOL ok = ReadFile(in_, buffer, sizeof buffer, &count, nullptr);
  gReading = 0;
  if (!ok && GetLastError() == ERROR_OPERATION_ABORTED) return ReadResult::Signal;
  if (!ok || count == 0) {
    inputEnded_ = true;  // end of file, the writer closed the pipe, or the handle failed
    return ReadResult::End;
  }
  scratch_.clear();
  for (DWORD i = 0; i < count; ++i) decoder_.Feed(buffer[i], scratch_);
  keys_.insert(keys_.end(), scratch_.begin(), scratch_.end());
  return ReadResult::Keys;
}

WindowsConsole::ReadResult WindowsConsole::ReadInput() {
  if (inputEnded_) return ReadResult::End;
  return stdinConsole_ ? ReadConsoleRecords() : ReadBytes();
}

KeyEvent WindowsConsole::Next() {
  for (;;) {
    if (!keys_.empty()) {
      Key key = keys_.front();
      keys_.pop_front();
      if (clock_) clock_->KeyTaken();
      return {KeyEvent::Status::Key, key};
    }
    if (SignalPending()) return {KeyEvent::Status::Interrupted, {}};
    if (clock_ && clock_->CheckTime()) return {KeyEvent::Status::Interrupted, {}};
    if (ReadInput() == ReadResult::End) {
      // A sequence cut off by the end of input: its bytes become keys.
      scratch_.clear();
      decoder_.Flush(scratch_);
      keys_.insert(keys_.end(), scratch_.begin(), scratch_.end());
      if (keys_.empty()) return {KeyEvent::Status::EndOfInput, {}};
    }
  }
}

void WindowsConsole::DiscardTypeAhead() {
  // Only the console has type-ahead; the rest of a piped answers file is not thrown away.
  if (!stdinConsole_ || gHungUp) return;
  FlushConsoleInputBuffer(in_);
  keys_.clear();
}

TerminalEvent WindowsConsole::Service() {
  if (!gResized) return TerminalEvent::None;
  gResized = 0;
  return TerminalEvent::Resized;
}

bool WindowsConsole::TerminalSize(int& width, int& height) const {
  // The window is what shows; the record gives the buffer's size, which may hold scrollback.
  int w = reportedSize_.X;
  int h = reportedSize_.Y;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(out_, &info)) {
    w = info.srWindow.Right - info.srWindow.Left + 1;
    h = info.srWindow.Bottom - info.srWindow.Top + 1;
  }
  if (w <= 0 || h <= 0) return false;
  width = w;
  height = h;
  return true;
}

bool WindowsConsole::ClosingPause() {
  if (!pauseStarted_) {
    pauseStarted_ = true;
    pauseEnd_ = std::chrono::steady_clock::now() + kClosingPause;
    if (clock_) clock_->ClosingPromptShown();
  }
  while (!gTermination) {
    if (gResized) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(pauseEnd_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    WaitForSingleObject(gWake, static_cast<DWORD>(left.count()));
  }
  return true;
}

bool WindowsConsole::WaitClosingKey() {
  for (;;) {
    gBreakRequest = 0;  // Ctrl+Break is not a keystroke here and does not end the wait
    if (gTermination || gHungUp || TimeUp()) return true;
    if (gResized) return false;
    KeyEvent event = Next();
    if (event.status != KeyEvent::Status::Interrupted) return true;
  }
}

void WindowsConsole::Restore() {
  if (restored_) return;
  restored_ = true;
  RestoreSaved(inModeSet_ ? in_ : INVALID_HANDLE_VALUE, savedInMode_,
               outModeSet_ ? out_ : INVALID_HANDLE_VALUE, savedOutMode_, stdinConsole_ ? savedInputCp_ : 0,
               stdoutConsole_ ? savedOutputCp_ : 0);
  gEmergencyArmed = 0;
  gEmergencyScreen = 0;
}

int WindowsConsole::ExitStatus(const RunExit& exit) {
  Restore();
  if (gFinished) SetEvent(gFinished);
  // No signals to raise again: the status says what a POSIX shell would have seen.
  if (exit.signal != 0) return 128 + exit.signal;
  return exit.status;
}

}  // namespace grelm
