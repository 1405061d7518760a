#pragma once
#include <sys/ioctl.h>
#include <termios.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "console/key_decoder.h"
#include "console/key_source.h"
#include "console/run.h"

namespace grelm {

class TtyDisplay;
class Display;
class FdOutputSink;
class InputConverter;

// The real console: standard input and output, the terminal's modes, and the signals that stand
// for BREAK, hang-up, termination, stop and resize. One instance per process.
class PosixTerminal : public KeySource, public Platform {
 public:
  PosixTerminal(int inFd, int outFd);
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  // Installs the signal handlers, reads the console flags and the screen size, and takes the
  // terminal into the program's mode. Writes nothing.
  void StartRun();
  int Width() const { return width_; }
  int Height() const { return height_; }

  // The back end that shows the screen; the terminal one is repainted on resume and resize and
  // reset at the end.
  void AttachDisplay(Display* display, TtyDisplay* tty) { display_ = display; tty_ = tty; }
  void AttachInputConverter(InputConverter* converter) { converter_ = converter; }
  // A terminal that refuses output (EIO) has hung up, as surely as one that sends SIGHUP.
  void AttachOutput(const FdOutputSink* sink) { sink_ = sink; }

  // After the run has finished: the exit status to return from main, or does not return when
  // the run ended by a signal, which is raised again with its default action.
  int ExitStatus(const RunExit& exit);

  // KeySource
  KeyEvent Next() override;
  bool KeyReady() const override { return !keys_.empty(); }
  void DiscardTypeAhead() override;

  // Platform
  bool StdinIsConsole() const override { return stdinTty_; }
  bool StdoutIsConsole() const override { return stdoutTty_; }
  bool TakeBreakRequest() override;
  int Termination() const override;
  bool TerminalGone() const override;
  void Service() override;
  void ClosingPause() override;
  void WaitClosingKey() override;
  void Restore() override;

 private:
  enum class ReadResult { Keys, Signal, Timeout, End };
  ReadResult ReadInput(int timeoutMs);
  bool SignalPending() const;
  // The terminal's size, when it tells one that is not 0.
  bool ReadSize(winsize& size) const;
  // A sequence cut off by the Esc wait or the end of input: its bytes become keys.
  void FlushDecoder();
  void NoticeDeadOutput() const;
  void EnterProgramMode();
  void LeaveProgramMode();
  void Suspend();
  void Resized();

  int in_;
  int out_;
  bool stdinTty_ = false;
  bool stdoutTty_ = false;
  bool haveSaved_ = false;
  bool inProgramMode_ = false;
  bool restored_ = false;
  bool inputEnded_ = false;
  termios saved_{};
  termios program_{};
  int width_ = 80;
  int height_ = 25;
  KeyDecoder decoder_;
  std::deque<Key> keys_;
  std::vector<Key> scratch_;
  std::string converted_;
  std::chrono::steady_clock::time_point escDeadline_{};
  Display* display_ = nullptr;
  TtyDisplay* tty_ = nullptr;
  InputConverter* converter_ = nullptr;
  const FdOutputSink* sink_ = nullptr;
};

}  // namespace grelm
