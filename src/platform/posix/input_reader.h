#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/key_decoder.h"
#include "console/key_source.h"
#include "console/output_sink.h"

namespace grelm {
class InputConverter;
}

namespace grelm::posix {

// What a door's connection adds between its bytes and the keys: a protocol to take out of the
// input (telnet), and the caller's time, by which a key must come.
class LinkInput {
 public:
  virtual ~LinkInput() = default;
  // Appends the caller's data bytes among `count` bytes to `out`; true when they asked for BREAK.
  virtual bool Filter(const unsigned char* bytes, std::size_t count, std::string& out) = 0;
  // When a wait for a key has to end (none: never).
  virtual std::optional<std::chrono::steady_clock::time_point> KeyDeadline() const = 0;
  // Looked at in every wait for a key: true once the caller's time is up, and from then on.
  virtual bool CheckTime() = 0;
  virtual bool TimeUp() const = 0;
  // A key was taken: the idle time starts again.
  virtual void KeyTaken() = 0;
};

// Reads standard input (or any descriptor pair in a test) into keys: one poll on the input and
// the wake pipe, the Esc wait, the hang-up of a terminal, and the two control bytes that a
// terminal without signal keys delivers in-band: 0x1C (Ctrl+\, BREAK) and 0x1A (Ctrl+Z, stop).
class InputReader {
 public:
  static constexpr std::uint8_t kBreakByte = 0x1C;
  static constexpr std::uint8_t kStopByte = 0x1A;

  struct Options {
    bool terminal = false;  // a terminal's end of file or EIO is a hang-up; else the input's end
    bool breakInBand = false;
    bool stopInBand = false;
    // How long a partial key or a CR waits for its next byte: longer on a slow line.
    std::chrono::milliseconds escWait = kEscWait;
  };
  InputReader(int in, int wake, Options options);

  void SetConverter(InputConverter* converter) { converter_ = converter; }
  void SetLink(LinkInput* link) { link_ = link; }
  // The keys and text bytes of this kind of terminal, from the next byte read on.
  void UseProfile(const TerminalProfile& profile) { decoder_ = KeyDecoder(profile, options_.escWait); }
  // Output held back until the program waits: written only when Next is about to block.
  void SetHeldOutput(HeldOutputSink* held) { held_ = held; }

  // The next key. Returns Interrupted when `attention` says a signal wants the run's look, when a
  // BREAK or a stop was read, or once the terminal has hung up; EndOfInput at a pipe's end.
  KeyEvent Next(const std::function<bool()>& attention);
  // A key is waiting (not a stop).
  bool KeyReady() const { return !queue_.empty() && !queue_.front().stop; }

  // Reads, without waiting, whatever the input holds now.
  void Drain();
  // Reads once what the input holds (it was seen readable).
  void ReadAvailable();
  // A BREAK was read since the last call.
  bool TakeBreak();
  bool BreakPending() const { return breakRead_; }
  // A stop was reached in key order since the last call.
  bool TakeStop();
  bool StopWaiting() const { return stopReached_; }
  bool HungUp() const { return hungUp_; }
  bool Ended() const { return ended_; }
  // Throws away every key typed ahead, the terminal's own queue included.
  void Discard();
  // From now on (the closing prompt) 0x1C is dropped rather than taken as BREAK.
  void DropBreakBytes() { dropBreak_ = true; }

  bool Watching() const { return !hungUp_ && !ended_; }

 private:
  struct Entry {
    Key key;
    bool stop = false;
  };
  enum class Read { Keys, Woken, Timeout, Over };
  Read Wait(int timeoutMs);
  bool InputWaiting() const;
  void Take(const unsigned char* bytes, std::size_t count);
  void Feed(const unsigned char* bytes, std::size_t count);
  void FlushDecoder();
  void NoteHangUp();
  void DropPending();

  int in_;
  int wake_;
  Options options_;
  InputConverter* converter_ = nullptr;
  LinkInput* link_ = nullptr;
  std::string linkData_;
  HeldOutputSink* held_ = nullptr;
  KeyDecoder decoder_;
  std::deque<Entry> queue_;
  std::vector<Key> scratch_;
  std::string converted_;
  std::chrono::steady_clock::time_point escDeadline_{};
  bool breakRead_ = false;
  bool stopReached_ = false;
  bool hungUp_ = false;
  bool ended_ = false;
  bool dropBreak_ = false;
};

}  // namespace grelm::posix
