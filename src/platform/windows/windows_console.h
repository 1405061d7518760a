#pragma once
#include <windows.h>

#include <deque>
#include <vector>

#include "console/key_decoder.h"
#include "console/key_source.h"
#include "console/run.h"
#include "platform/windows/console_keys.h"

namespace grelm {

class HandleOutputSink;

// The run's status numbers for the two ways the console can end it, as the POSIX build reports
// them (128 plus these): the console closed, logoff or shutdown like SIGHUP; termination like SIGTERM.
inline constexpr int kHangUpSignal = 1;
inline constexpr int kTerminateSignal = 15;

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
};

// The control handler's effects, for the tests: what a CTRL_* event would have done.
BOOL WINAPI GrelmControlHandler(DWORD event);
void ResetControlFlags();

}  // namespace grelm
