#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "console/output_sink.h"

namespace grelm {

// Writes everything to a file descriptor. Output never ends the run: a pipe whose reader left
// or a failing file just loses the text, and a terminal that hung up gets nothing more. With a
// waiter every write waits for room first, in pieces small enough not to block for long, so a
// blocked output cannot hold the run. A regular file never blocks for room: it takes each
// write whole.
class FdOutputSink : public OutputSink {
 public:
  explicit FdOutputSink(int fd, OutputWaiter* waiter = nullptr)
      : fd_(fd),
        terminal_(isatty(fd) != 0),
        regularFile_(IsRegularFile(fd)),
        piece_(IsLocalSocket(fd) ? kLocalSocketPiece : kPiece),
        waiter_(waiter) {}

  void Write(std::string_view bytes) override {
    while (!bytes.empty() && !gone_) {
      if (waiter_ && !waiter_->AwaitWritable(fd_)) return;
      const std::size_t piece = waiter_ && !regularFile_ ? std::min(bytes.size(), piece_) : bytes.size();
      ssize_t n = ::write(fd_, bytes.data(), piece);
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        if (waiter_) waiter_->Progressed();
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
      if (terminal_ && n < 0 &&
          (errno == EIO || errno == EPIPE || errno == ENXIO || errno == ECONNRESET || errno == ENOTCONN)) {
        gone_ = true;
      }
      return;
    }
  }

  // The terminal has hung up; nothing is written to it any more.
  bool Gone() const { return gone_; }
  // A door's connection: a reset or closed socket or pipe is the caller hanging up.
  void TreatAsConnection() { terminal_ = true; }

 private:
  static constexpr std::size_t kPiece = 1024;
  // A local socket's reader frees the room of each write only once it has taken all of that
  // write's bytes: smaller pieces let a slow reader's progress show (a piece a second at 240
  // bytes a second).
  static constexpr std::size_t kLocalSocketPiece = 256;
  static bool IsRegularFile(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  }
  static bool IsLocalSocket(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
           address.ss_family == AF_UNIX;
  }
  int fd_;
  bool terminal_;
  bool regularFile_;
  std::size_t piece_;
  OutputWaiter* waiter_;
  bool gone_ = false;
};

}  // namespace grelm
