#pragma once
#ifndef _WIN32
#include <poll.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <string>
#include <string_view>

namespace grelm {

// Where a display's bytes go: standard output, or a string in a test.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void Write(std::string_view bytes) = 0;
};

#ifndef _WIN32
// Writes everything to a file descriptor. Output never ends the run: a pipe whose reader left
// or a failing file just loses the text, and a terminal that hung up gets nothing more.
class FdOutputSink : public OutputSink {
 public:
  explicit FdOutputSink(int fd) : fd_(fd), terminal_(isatty(fd) != 0) {}

  void Write(std::string_view bytes) override {
    while (!bytes.empty() && !gone_) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // Someone left the descriptor non-blocking: wait until it drains rather than spin.
        pollfd ready{fd_, POLLOUT, 0};
        if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
        return;
      }
      if (terminal_ && n < 0 && (errno == EIO || errno == EPIPE || errno == ENXIO)) gone_ = true;
      return;
    }
  }

  // The terminal has hung up; nothing is written to it any more.
  bool Gone() const { return gone_; }

 private:
  int fd_;
  bool terminal_;
  bool gone_ = false;
};
#endif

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
