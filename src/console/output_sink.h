#pragma once
#include <string>
#include <string_view>

namespace grelm {

// Where a display's bytes go: standard output, or a string in a test.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void Write(std::string_view bytes) = 0;
};

// Waits until a descriptor takes more bytes, watching whatever else may end the run meanwhile.
class OutputWaiter {
 public:
  virtual ~OutputWaiter() = default;
  // False when the output is to be given up: it made no progress within the time an end allows.
  virtual bool AwaitWritable(int fd) = 0;
  // A write took some bytes: the output is moving, however slowly.
  virtual void Progressed() {}
};

// Holds what the displays write until Flush, so that everything between two waits for input
// goes out in one write. Holding more than kLimit flushes at once: a long piped run that never
// waits does not pile up its whole transcript.
//
// Beside the text it holds bytes already in the connection's own form (a protocol's answers, a
// beep): HoldRaw never writes, so a read may hand them over, and Flush writes them after the text,
// as they are, to `raw` (or the target). Neither ever lands inside the other.
class HeldOutputSink : public OutputSink {
 public:
  static constexpr std::size_t kLimit = 64 * 1024;
  // Raw bytes beyond this are dropped, each piece whole: only a peer that keeps asking while it
  // reads nothing gets there.
  static constexpr std::size_t kRawLimit = 4096;

  explicit HeldOutputSink(OutputSink& target, OutputSink* raw = nullptr) : target_(target), raw_(raw) {}

  void Write(std::string_view bytes) override {
    held_.append(bytes);
    if (held_.size() >= kLimit) Flush();
  }

  // False when the piece was dropped.
  bool HoldRaw(std::string_view bytes) {
    if (heldRaw_.size() + bytes.size() > kRawLimit) return false;
    heldRaw_.append(bytes);
    return true;
  }

  void Flush() {
    // Each buffer is taken before it is written: a write that waits for room may read, and what
    // that read hands over is held for the next flush.
    if (!held_.empty()) {
      std::string text;
      text.swap(held_);
      // What the target could not take is lost.
      target_.Write(text);
    }
    if (!heldRaw_.empty()) {
      std::string raw;
      raw.swap(heldRaw_);
      (raw_ ? *raw_ : target_).Write(raw);
    }
  }

  // Throws away what is held: its terminal is no longer the program's to write to.
  void Drop() {
    held_.clear();
    heldRaw_.clear();
  }

  bool Holding() const { return !held_.empty() || !heldRaw_.empty(); }

 private:
  OutputSink& target_;
  OutputSink* raw_;
  std::string held_;
  std::string heldRaw_;
};

// Keeps everything written, and how many writes it took.
class StringOutputSink : public OutputSink {
 public:
  void Write(std::string_view bytes) override {
    text.append(bytes);
    last.assign(bytes);
    ++writes;
  }

  std::string text;  // every byte so far
  std::string last;  // the latest write
  int writes = 0;
};

}  // namespace grelm
