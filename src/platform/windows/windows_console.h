#pragma once
#include <windows.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "console/key_decoder.h"
#include "console/key_source.h"
#include "console/program.h"
#include "console/run.h"
#include "platform/windows/console_keys.h"

namespace grelm {

class HandleOutputSink;

// The run's status numbers for the two ways the console can end it, as the POSIX build reports
// them (128 plus these): the console closed, logoff or shutdown like SIGHUP; termination like SIGTERM.
inline constexpr int kHangUpSignal = 1;
inline constexpr int kTerminateSignal = 15;

// A door's caller's time at the console (comm type 0): when the wait for a key has to end, and
// whether the time is up.
class KeyClock {
 public:
  virtual ~KeyClock() = default;
  virtual std::optional<std::chrono::steady_clock::time_point> KeyDeadline() const = 0;
  // Looked at in every wait for a key: true once the time is up, and from then on.
  virtual bool CheckTime() = 0;
  virtual bool TimeUp() const = 0;
  virtual void KeyTaken() = 0;
  // The closing prompt is shown: the wait for its key may have a bound of its own.
  virtual void ClosingPromptShown() {}
};

// The real Windows console: standard input and output, their modes and code pages, and the
// control events that stand for BREAK (Ctrl+Break) and hang-up (close, logoff, shutdown). With
// input or output redirected it reads and writes the handles as plain bytes, as on POSIX.
class WindowsConsole : public KeySource, public Platform {
 public:
  WindowsConsole();
  ~WindowsConsole() override;
  WindowsConsole(const WindowsConsole&) = delete;
  WindowsConsole& operator=(const WindowsConsole&) = delete;

  // Installs the control handler, reads the modes, code pages and window size, and sets the
  // program's modes. Writes nothing.
  void StartRun();
  int Width() const { return width_; }
  int Height() const { return height_; }
  HANDLE Output() const { return out_; }
  // The console carries out escape sequences (Windows 10 and later, and wine).
  bool VirtualTerminal() const { return outModeSet_; }

  void AttachOutput(const HandleOutputSink* sink) { sink_ = sink; }
  // The keys from the console must come within `clock`'s time (a door's); none: no limit.
  void UseKeyClock(KeyClock* clock) { clock_ = clock; }

  // After the run: the exit status to return from main.
  int ExitStatus(const RunExit& exit);

  // KeySource
  KeyEvent Next() override;
  bool KeyReady() const override { return !keys_.empty(); }

  // Platform
  bool StdinIsConsole() const override { return stdinConsole_; }
  bool StdoutIsConsole() const override { return stdoutConsole_; }
  bool TakeBreakRequest() override;
  int Termination() const override;
  bool TerminalGone() const override;
  TerminalEvent Service() override;
  void DiscardTypeAhead() override;
  bool TerminalSize(int& width, int& height) const override;
  bool ClosingPause() override;
  bool WaitClosingKey() override;
  void Restore() override;
  bool TimeUp() const override { return clock_ && clock_->TimeUp(); }

  // One console input record as if read; for the tests, which cannot type into a console.
  void TakeRecord(const INPUT_RECORD& record);

 private:
  enum class ReadResult { Keys, Signal, End };
  ReadResult ReadInput();
  ReadResult ReadConsoleRecords();
  ReadResult ReadBytes();
  bool SignalPending() const;

  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE out_ = INVALID_HANDLE_VALUE;
  bool stdinConsole_ = false;
  bool stdoutConsole_ = false;
  DWORD savedInMode_ = 0;
  DWORD savedOutMode_ = 0;
  UINT savedInputCp_ = 0;
  UINT savedOutputCp_ = 0;
  bool inModeSet_ = false;
  bool outModeSet_ = false;
  bool restored_ = false;
  bool inputEnded_ = false;
  int width_ = 80;
  int height_ = 25;
  bool pauseStarted_ = false;
  std::chrono::steady_clock::time_point pauseEnd_{};
  COORD reportedSize_{0, 0};  // the latest resize record's size, where the window's is unknown
  ConsoleKeyReader reader_;
  KeyDecoder decoder_;  // piped input: the same bytes as on POSIX
  std::deque<Key> keys_;
  std::vector<Key> scratch_;
  const HandleOutputSink* sink_ = nullptr;
  KeyClock* clock_ = nullptr;
};

// The program on the console, as StartProgram makes it, with a door's caller's time kept for the
// keys read from the console.
std::unique_ptr<ProgramPlatform> StartConsoleProgram(KeyClock* clock);

// The control handler's effects, for the tests: what a CTRL_* event would have done.
BOOL WINAPI GrelmControlHandler(DWORD event);
void ResetControlFlags();

}  // namespace grelm
