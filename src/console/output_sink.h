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
