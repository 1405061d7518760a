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

// What a door's connection carries besides the caller's keys, as a link's filter hands it over.
struct LinkBytes {
  std::string data;  // the caller's data bytes
  // Where in `data` an LF or NUL ends the CR before it (the key decoder's FeedEnterEnd).
  std::vector<std::size_t> enterEnds;
  std::string answers;  // the protocol's answers, in the connection's own form
  bool breakRequested = false;
  bool resized = false;  // the caller's terminal reported a size: width x height
  int width = 0;
  int height = 0;
  void Clear() {
    data.clear();
    enterEnds.clear();
    answers.clear();
    breakRequested = resized = false;
  }
};

// What a door's connection adds between its bytes and the keys: a protocol to take out of the
// input, and the caller's time, by which a key must come.
class LinkInput {
 public:
  virtual ~LinkInput() = default;
  // What `count` bytes from the connection carry, into a cleared `out`. A pure step: it never
  // reads or writes; the reader holds the answers with the output.
  virtual void Filter(const unsigned char* bytes, std::size_t count, LinkBytes& out) = 0;
  // The caller's window size has come or will not: the first screen need wait no longer.
  virtual bool SizeSettled() const { return true; }
  // The filter holds bytes back that may still be its own (an answer cut by a read's end). When
  // no more come within the Esc wait, they are data after all: Release appends them to a cleared
  // `out`'s data.
  virtual bool Holding() const { return false; }
  virtual void Release(LinkBytes& out) { (void)out; }
  // When a wait for a key has to end (none: never).
  virtual std::optional<std::chrono::steady_clock::time_point> KeyDeadline() const = 0;
  // Looked at in every wait for a key: true once the caller's time is up, and from then on.
  virtual bool CheckTime() = 0;
  virtual bool TimeUp() const = 0;
  // A key was taken: the idle time starts again.
  virtual void KeyTaken() = 0;
  // The run's closing prompt is shown: the wait for its key may have a bound of its own.
  virtual void ClosingPromptShown() {}
};

// Reads standard input (or any descriptor pair in a test) into keys: one poll on the input and
// the wake pipe, the Esc wait, the hang-up of a terminal, and the two control bytes that a
// terminal without signal keys delivers in-band: 0x1C (Ctrl+\, BREAK) and 0x1A (Ctrl+Z, stop).
//
// A door's caller's keys typed ahead are bounded, as a terminal's own buffer is: beyond the bound
// the bytes read are dropped, with one beep, while BREAK among them still acts.
class InputReader {
 public:
  static constexpr std::uint8_t kBreakByte = 0x1C;
  static constexpr std::uint8_t kStopByte = 0x1A;
  // The bound of a door's type-ahead, in keys.
  static constexpr std::size_t kTypeAhead = 4096;
  // One Drain reads at most this many times: a flood cannot hold the run in it.
  static constexpr int kDrainReads = 64;

  struct Options {
    bool terminal = false;  // a terminal's end of file or EIO is a hang-up; else the input's end
    bool breakInBand = false;
    bool stopInBand = false;
    // How long a partial key or a CR waits for its next byte: longer on a slow line.
    std::chrono::milliseconds escWait = kEscWait;
    // Keys kept typed ahead (0: no bound, as the user's own terminal and a pipe are read).
    std::size_t typeAhead = 0;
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

  // Reads, without waiting, whatever the input holds now. A look that found the input empty
  // (nothing read) is not made again for kEmptyLookPause, unless input was read meanwhile: a step
  // of the dialogue comes many times a millisecond, and a BREAK typed meanwhile still acts
  // within the pause.
  void Drain();
  // Drain would look at the input now.
  bool DrainDue() const;
  static constexpr std::chrono::milliseconds kEmptyLookPause{2};
  // Reads once what the input holds (it was seen readable).
  void ReadAvailable();
  // Reads until the link's window size has settled, the time is up, or the input ends; keys
  // read meanwhile wait in order.
  void AwaitLinkSize(std::chrono::milliseconds limit);
  // The size the link reported since the last call.
  bool TakeSize(int& width, int& height);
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
  void TakeData(const unsigned char* bytes, std::size_t count, const std::vector<std::size_t>* enterEnds);
  void ReleaseLink();
  void Feed(const unsigned char* bytes, std::size_t count);
  void FeedEnterEnd(std::uint8_t byte);
  bool Room();
  void Queue(const Key* keys, std::size_t count);
  void FlushDecoder();
  void NoteHangUp();
  void DropPending();

  int in_;
  int wake_;
  Options options_;
  InputConverter* converter_ = nullptr;
  LinkInput* link_ = nullptr;
  LinkBytes linkBytes_;
  bool sizeReported_ = false;
  int width_ = 0;
  int height_ = 0;
  bool overflowBeeped_ = false;  // the beep of the present overflow went out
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
  // The last Drain found nothing to read, at this time, and nothing was read since.
  bool lookedEmpty_ = false;
  std::chrono::steady_clock::time_point emptyAt_{};
};

}  // namespace grelm::posix
