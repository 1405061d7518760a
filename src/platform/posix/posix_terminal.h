#pragma once
#include <chrono>

#include "console/key_source.h"
#include "console/run.h"
#include "console/terminal_profile.h"
#include "platform/posix/fd_output_sink.h"
#include "platform/posix/input_reader.h"
#include "platform/posix/terminal_mode.h"

namespace grelm {
class InputConverter;
}

namespace grelm::posix {

// What a door's connection does to the output on its way (a protocol's escaping).
class LinkOutput {
 public:
  virtual ~LinkOutput() = default;
  virtual void Encode(std::string_view bytes, std::string& out) = 0;
};

// Who is at the other end of standard input and output (or the descriptors handed over).
struct LinkSetup {
  enum class Kind {
    Console,  // the user's own terminal or pipes, as a run without --door
    Line,     // a door's caller on a terminal device (a serial line, a pseudo-terminal)
    Stream,   // a door's caller on a socket or pipes: raw bytes, no terminal mode
  };
  Kind kind = Kind::Console;
  LinkInput* input = nullptr;
  LinkOutput* output = nullptr;
  // Output that makes no progress for this long means the caller stopped reading: a hang-up.
  std::chrono::milliseconds stallLimit{0};
  // The caller's line speed as the BBS says it, in bits per second (0: not known). The slower of
  // this and the terminal's own speed sets how long a key's bytes may come apart.
  long lineSpeed = 0;
  bool Door() const { return kind != Kind::Console; }
};

// The real console as the run sees it: standard input and output, the terminal's mode, the
// signals, and the time an end's output may take. One instance per process.
class PosixTerminal : public KeySource, public Platform, public OutputWaiter {
 public:
  PosixTerminal(int inFd, int outFd, LinkSetup link = {});
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  // Opens a closed standard descriptor on /dev/null, so no descriptor of the program's own can
  // take its place. Call first of all.
  static void ReopenClosedStandardDescriptors();

  // Installs the signal handlers, reads the console flags and the screen size, and takes the
  // terminal into the program's mode. Writes nothing.
  void StartRun();
  // The display writes no escape sequences (a dumb terminal): a crash writes none either.
  void ShowsNoEscapes();
  // Before the first screen: waits at most `limit` for the link to report the caller's window
  // size (or to say it will not), and takes the size reported.
  void AwaitLinkSize(std::chrono::milliseconds limit);
  int Width() const { return width_; }
  int Height() const { return height_; }

  void AttachInputConverter(InputConverter* converter) { reader_.SetConverter(converter); }
  // The terminal's kind, chosen after StartRun: its keys, and what a crash writes to it.
  void UseProfile(const TerminalProfile& profile);
  // Standard output as the displays write to it: held back until the program waits for input
  // (or FlushOutput, or the end), then written at once.
  OutputSink& Output() { return held_; }
  // The connection itself, for a protocol's own bytes outside any read: written at once.
  OutputSink& Wire() { return sink_; }

  // After the run has finished: the exit status to return from main, or does not return when
  // the run ended by a signal, which is raised again with its default action.
  int ExitStatus(const RunExit& exit);

  // KeySource
  KeyEvent Next() override;
  bool KeyReady() const override { return reader_.KeyReady(); }

  // Platform
  // A door's caller is the console, whatever the connection.
  bool StdinIsConsole() const override { return link_.Door() || mode_.IsTerminal(); }
  bool StdoutIsConsole() const override { return link_.Door() || stdoutTty_; }
  bool TakeBreakRequest() override;
  int Termination() const override;
  bool TerminalGone() const override;
  bool InBackground() const override;
  TerminalEvent Service() override;
  // From the background the terminal's queue is the shell's: nothing is thrown away.
  void DiscardTypeAhead() override;
  void Stop() override;
  bool TerminalSize(int& width, int& height) const override;
  void FlushOutput() override { held_.Flush(); }
  void EndBegins() override;
  bool OutputStalled() const override { return stalled_; }
  bool ClosingPause() override;
  bool WaitClosingKey() override;
  void Restore() override;
  bool TimeUp() const override { return link_.input && link_.input->TimeUp(); }

  // OutputWaiter
  bool AwaitWritable(int fd) override;
  void Progressed() override;

 private:
  bool EndRequested() const;
  bool Attention() const;

  // Passes the output through the link's encoding on its way to the descriptor.
  class EncodedSink : public OutputSink {
   public:
    EncodedSink(OutputSink& target, LinkOutput* encoder) : target_(target), encoder_(encoder) {}
    void Write(std::string_view bytes) override {
      if (!encoder_) return target_.Write(bytes);
      encoded_.clear();
      encoder_->Encode(bytes, encoded_);
      target_.Write(encoded_);
    }

   private:
    OutputSink& target_;
    LinkOutput* encoder_;
    std::string encoded_;
  };

  int in_;
  int out_;
  LinkSetup link_;
  bool stdoutTty_ = false;
  // The caller stopped reading for the stall limit: gone as surely as after a hang-up.
  bool outputDead_ = false;
  bool restored_ = false;
  TerminalMode mode_;
  InputReader reader_;
  int width_ = 80;
  int height_ = 25;
  // The last size the door's caller reported (0: none yet).
  int reportedWidth_ = 0;
  int reportedHeight_ = 0;
  // Since when the output has waited for room without taking a byte.
  bool blocked_ = false;
  std::chrono::steady_clock::time_point stallSince_{};
  // The bytes the output's reader had still to take at the last look (-1: not looked yet).
  long queuedAtLook_ = -1;
  mutable bool hangUpProbed_ = false;
  mutable bool hangUpProbeDead_ = false;
  bool pauseStarted_ = false;
  std::chrono::steady_clock::time_point pauseEnd_{};
  // From the moment an end begins, the output has this long without progress; every write that
  // takes bytes starts it again, except at an end by a signal (someone wants the run gone), where
  // it is the time for all the output still to go.
  static constexpr std::chrono::milliseconds kEndAllowance{2000};
  bool ending_ = false;
  std::chrono::milliseconds endBudget_ = kEndAllowance;
  bool stalled_ = false;
  // A terminal that refuses output (EIO) has hung up, as surely as one that sends SIGHUP.
  FdOutputSink sink_;
  EncodedSink encoded_;
  HeldOutputSink held_;
};

}  // namespace grelm::posix
