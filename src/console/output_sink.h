#pragma once
#ifndef _WIN32
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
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

// Waits until a descriptor takes more bytes, watching whatever else may end the run meanwhile.
class OutputWaiter {
 public:
  virtual ~OutputWaiter() = default;
  // False when the output is to be given up: it made no progress within the time an end allows.
  virtual bool AwaitWritable(int fd) = 0;
};

#ifndef _WIN32
// Writes everything to a file descriptor. Output never ends the run: a pipe whose reader left
// or a failing file just loses the text, and a terminal that hung up gets nothing more. With a
// waiter every write waits for room first, in pieces small enough not to block for long, so a
// blocked output cannot hold the run. A regular file never blocks for room: it takes each
// write whole.
class FdOutputSink : public OutputSink {
 public:
  explicit FdOutputSink(int fd, OutputWaiter* waiter = nullptr)
      : fd_(fd), terminal_(isatty(fd) != 0), regularFile_(IsRegularFile(fd)), waiter_(waiter) {}

  void Write(std::string_view bytes) override {
    while (!bytes.empty() && !gone_) {
      if (waiter_ && !waiter_->AwaitWritable(fd_)) return;
      const std::size_t piece = waiter_ && !regularFile_ ? std::min(bytes.size(), kPiece) : bytes.size();
      ssize_t n = ::write(fd_, bytes.data(), piece);
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (waiter_) continue;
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
  static constexpr std::size_t kPiece = 1024;
  static bool IsRegularFile(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  }
  int fd_;
  bool terminal_;
  bool regularFile_;
  OutputWaiter* waiter_;
  bool gone_ = false;
};
#endif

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
