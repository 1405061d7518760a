#include "platform/posix/input_reader.h"

#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "console/charset.h"

namespace grelm::posix {

InputReader::InputReader(int in, int wake, Options options)
    : in_(in), wake_(wake), options_(options), decoder_({}, options.escWait) {}

void InputReader::NoteHangUp() {
  if (options_.terminal) {
    hungUp_ = true;
  } else {
    ended_ = true;
  }
}

InputReader::Read InputReader::Wait(int timeoutMs) {
  if (!Watching()) return Read::Over;
  pollfd fds[2] = {{in_, POLLIN, 0}, {wake_, POLLIN, 0}};
  const int ready = poll(fds, wake_ >= 0 ? 2 : 1, timeoutMs);
  if (ready < 0) return Read::Woken;  // EINTR: a signal's flag is set
  if (ready == 0) return Read::Timeout;
  if (fds[1].revents) {
    // One read: whatever is left wakes the next poll at once, and it never blocks here.
    char buffer[64];
    [[maybe_unused]] ssize_t n = read(wake_, buffer, sizeof buffer);
  }
  if (fds[0].revents == 0) return Read::Woken;
  ReadAvailable();
  return Read::Keys;
}

bool InputReader::InputWaiting() const {
  pollfd fds[2] = {{in_, POLLIN, 0}, {wake_, POLLIN, 0}};
  return poll(fds, wake_ >= 0 ? 2 : 1, 0) != 0;
}

void InputReader::ReadAvailable() {
  if (!Watching()) return;
  unsigned char buffer[4096];
  const ssize_t n = read(in_, buffer, sizeof buffer);
  lookedEmpty_ = false;
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    // A terminal that reads 0 or fails has hung up: the hang-up path, never a busy loop.
    NoteHangUp();
    if (ended_) FlushDecoder();
    return;
  }
  Take(buffer, static_cast<std::size_t>(n));
}

bool InputReader::DrainDue() const {
  // Piped input holds no BREAK: it is read as the dialogue asks for it.
  if (!options_.breakInBand || !Watching()) return false;
  return !lookedEmpty_ || std::chrono::steady_clock::now() - emptyAt_ >= kEmptyLookPause;
}

void InputReader::Drain() {
  if (!DrainDue()) return;
  for (int reads = 0; reads < kDrainReads && Watching(); ++reads) {
    pollfd fd{in_, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0 || fd.revents == 0) {
      // After a read the next look is made at once: more may be on its way.
      if (reads == 0) {
        lookedEmpty_ = true;
        emptyAt_ = std::chrono::steady_clock::now();
      }
      return;
    }
    ReadAvailable();
  }
}

void InputReader::AwaitLinkSize(std::chrono::milliseconds limit) {
  if (!link_) return;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (Watching() && !link_->SizeSettled() && !breakRead_) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return;
    pollfd fds[2] = {{in_, POLLIN, 0}, {wake_, POLLIN, 0}};
    const int ready = poll(fds, wake_ >= 0 ? 2 : 1, static_cast<int>(left));
    // A signal (EINTR, or its byte on the wake pipe, left for the run to read) ends the wait.
    if (ready < 0 || (ready > 0 && fds[1].revents != 0)) return;
    if (ready > 0) ReadAvailable();
    // The protocol's answers (a telnet subnegotiation the wait is for) go out at once: nothing
    // else is held before the first screen.
    if (held_ && held_->Holding()) held_->Flush();
  }
}

bool InputReader::TakeSize(int& width, int& height) {
  if (!std::exchange(sizeReported_, false)) return false;
  width = width_;
  height = height_;
  return true;
}

void InputReader::Take(const unsigned char* bytes, std::size_t count) {
  const std::vector<std::size_t>* enterEnds = nullptr;
  if (link_) {
    // The filter neither reads nor writes, so no read can begin while this one is handled.
    linkBytes_.Clear();
    link_->Filter(bytes, count, linkBytes_);
    if (!linkBytes_.answers.empty() && held_) held_->HoldRaw(linkBytes_.answers);
    if (linkBytes_.resized) {
      sizeReported_ = true;
      width_ = linkBytes_.width;
      height_ = linkBytes_.height;
    }
    if (linkBytes_.breakRequested && options_.breakInBand && !dropBreak_) {
      breakRead_ = true;
      Discard();
      return;
    }
    bytes = reinterpret_cast<const unsigned char*>(linkBytes_.data.data());
    count = linkBytes_.data.size();
    enterEnds = &linkBytes_.enterEnds;
  }
  TakeData(bytes, count, enterEnds);
}

void InputReader::ReleaseLink() {
  linkBytes_.Clear();
  link_->Release(linkBytes_);
  TakeData(reinterpret_cast<const unsigned char*>(linkBytes_.data.data()), linkBytes_.data.size(), nullptr);
}

void InputReader::TakeData(const unsigned char* bytes, std::size_t count,
                           const std::vector<std::size_t>* enterEnds) {
  if (options_.breakInBand && !dropBreak_ && std::find(bytes, bytes + count, kBreakByte) != bytes + count) {
    // BREAK discards the type-ahead: what came before it, after it, and the terminal's queue.
    breakRead_ = true;
    Discard();
    return;
  }
  std::size_t start = 0;
  std::size_t nextEnd = 0;  // the next of enterEnds
  for (std::size_t i = 0; i < count; ++i) {
    const bool drop = options_.breakInBand && bytes[i] == kBreakByte;
    const bool stop = options_.stopInBand && bytes[i] == kStopByte;
    const bool enterEnd = enterEnds && nextEnd < enterEnds->size() && (*enterEnds)[nextEnd] == i;
    if (enterEnd) ++nextEnd;
    if (!drop && !stop && !enterEnd) continue;
    Feed(bytes + start, i - start);
    start = i + 1;
    if (enterEnd) FeedEnterEnd(bytes[i]);
    if (stop) {
      FlushDecoder();
      if (Room()) queue_.push_back({Key{}, true});
    }
  }
  Feed(bytes + start, count - start);
}

bool InputReader::Room() {
  if (options_.typeAhead == 0 || queue_.size() < options_.typeAhead) {
    overflowBeeped_ = false;
    return true;
  }
  // Full, as a terminal's buffer gets: the byte is lost, and the caller hears it once.
  if (!overflowBeeped_ && held_) held_->HoldRaw("\a");
  overflowBeeped_ = true;
  return false;
}

void InputReader::Queue(const Key* keys, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) queue_.push_back({keys[i], false});
}

void InputReader::Feed(const unsigned char* bytes, std::size_t count) {
  if (count == 0) return;
  if (converter_) {
    converted_.clear();
    converter_->Convert(bytes, count, converted_);
    bytes = reinterpret_cast<const unsigned char*>(converted_.data());
    count = converted_.size();
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!Room()) continue;
    scratch_.clear();
    decoder_.Feed(bytes[i], scratch_);
    Queue(scratch_.data(), scratch_.size());
  }
  if (decoder_.Pending()) escDeadline_ = std::chrono::steady_clock::now() + decoder_.PendingWait();
}

void InputReader::FeedEnterEnd(std::uint8_t byte) {
  if (!Room()) return;
  scratch_.clear();
  decoder_.FeedEnterEnd(byte, scratch_);
  Queue(scratch_.data(), scratch_.size());
  if (decoder_.Pending()) escDeadline_ = std::chrono::steady_clock::now() + decoder_.PendingWait();
}

void InputReader::FlushDecoder() {
  scratch_.clear();
  decoder_.Flush(scratch_);
  Queue(scratch_.data(), scratch_.size());
}

KeyEvent InputReader::Next(const std::function<bool()>& attention) {
  for (;;) {
    if (!queue_.empty()) {
      Entry entry = queue_.front();
      queue_.pop_front();
      if (!entry.stop) {
        if (link_) link_->KeyTaken();
        return {KeyEvent::Status::Key, entry.key};
      }
      stopReached_ = true;
      return {KeyEvent::Status::Interrupted, {}};
    }
    if (breakRead_ || hungUp_ || (attention && attention())) return {KeyEvent::Status::Interrupted, {}};
    if (link_ && link_->CheckTime()) return {KeyEvent::Status::Interrupted, {}};
    if (ended_) {
      FlushDecoder();
      if (queue_.empty()) return {KeyEvent::Status::EndOfInput, {}};
      continue;
    }
    int timeout = -1;
    if (decoder_.Pending()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          escDeadline_ - std::chrono::steady_clock::now());
      timeout = static_cast<int>(std::max<long long>(0, left.count()));
    }
    if (const auto deadline = link_ ? link_->KeyDeadline() : std::nullopt) {
      // Rounded up: a wake a little early would only poll again at once.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
      const int linkTimeout = static_cast<int>(std::clamp<long long>(left, 0, 24 * 3600 * 1000LL));
      timeout = timeout < 0 ? linkTimeout : std::min(timeout, linkTimeout);
    }
    // Held output goes out once the wait would block; keys already waiting (piped answers, type
    // ahead) are read first. The flush may itself read keys or let a signal in: look again.
    // Bytes the link holds wait the Esc wait, then go on to the decoder (which may wait again).
    const bool linkHolding = link_ && link_->Holding();
    if (linkHolding) {
      const int wait = static_cast<int>(options_.escWait.count());
      timeout = timeout < 0 ? wait : std::min(timeout, wait);
    }
    if (held_ && held_->Holding() && timeout != 0 && !InputWaiting()) {
      held_->Flush();
      continue;
    }
    if (Wait(timeout) == Read::Timeout) {
      if (linkHolding && link_->Holding()) {
        ReleaseLink();
      } else {
        FlushDecoder();
      }
    }
  }
}

void InputReader::DropPending() {
  // A connection has no queue to flush: what it holds now is read and thrown away, through the
  // link's protocol so that its state and answers stay right. A flood still going on is read
  // as the run goes on.
  for (int reads = 0; reads < kDrainReads && Watching(); ++reads) {
    pollfd fd{in_, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0 || fd.revents == 0) return;
    unsigned char buffer[4096];
    const ssize_t n = read(in_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      NoteHangUp();
      return;
    }
    linkBytes_.Clear();
    link_->Filter(buffer, static_cast<std::size_t>(n), linkBytes_);
    if (!linkBytes_.answers.empty() && held_) held_->HoldRaw(linkBytes_.answers);
  }
}

bool InputReader::TakeBreak() { return std::exchange(breakRead_, false); }

bool InputReader::TakeStop() { return std::exchange(stopReached_, false); }

void InputReader::Discard() {
  // Only a terminal has type-ahead; the rest of a piped answers file is not thrown away.
  if (!options_.terminal) return;
  if (!hungUp_) tcflush(in_, TCIFLUSH);
  if (link_) {
    DropPending();
    // What the link holds back goes too.
    LinkBytes held;
    if (link_->Holding()) link_->Release(held);
  }
  scratch_.clear();
  decoder_.Flush(scratch_);
  queue_.clear();
}

}  // namespace grelm::posix
