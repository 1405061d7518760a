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
class HeldOutputSink : public OutputSink {
 public:
  static constexpr std::size_t kLimit = 64 * 1024;

  explicit HeldOutputSink(OutputSink& target) : target_(target) {}

  void Write(std::string_view bytes) override {
    held_.append(bytes);
    if (held_.size() >= kLimit) Flush();
  }

  void Flush() {
    if (held_.empty()) return;
    target_.Write(held_);
    // Cleared even when the target gave up on part of it: what it could not take is lost.
    held_.clear();
  }

  // Throws away what is held: its terminal is no longer the program's to write to.
  void Drop() { held_.clear(); }

  bool Holding() const { return !held_.empty(); }

 private:
  OutputSink& target_;
  std::string held_;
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
