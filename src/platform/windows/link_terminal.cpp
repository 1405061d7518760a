#include "platform/windows/link_terminal.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "console/charset.h"
#include "console/dumb_display.h"
#include "console/screen_model.h"
#include "console/tty_display.h"
#include "platform/windows/serial_line.h"
#include "platform/windows/windows_console.h"

namespace grelm::windows {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kBreakByte = 0x1C;

// The BBS's console closing, its user logging off or the machine shutting down: the call ends as
// after SIGTERM. Its Ctrl+C and Ctrl+Break are the sysop's, not the caller's BREAK.
std::atomic<int> gTermination{0};
HANDLE gWake = nullptr;

BOOL WINAPI DoorControlHandler(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      gTermination = kTerminateSignal;
      if (gWake) SetEvent(gWake);
      return TRUE;
    default:
      return FALSE;
  }
}

DWORD Milliseconds(Clock::duration d) {
  const long long ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  return static_cast<DWORD>(std::clamp<long long>(ms, 0, 24LL * 3600 * 1000));
}

// Reads the connection on a thread of its own, since no wait on Windows covers a socket, a pipe
// and a serial line alike. What it read waits here, at most kReadAhead bytes, until the main
// thread takes it; beyond that the thread stops reading and the caller's bytes wait in the
// connection itself. Overlapped reads, so that a handle opened for overlapped I/O (an accepted
// socket) is read correctly; a synchronous one simply completes at once.
class Reader {
 public:
  explicit Reader(HANDLE handle) : handle_(handle) {
    InitializeCriticalSection(&lock_);
    data_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    room_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  }
  void Start() { thread_ = CreateThread(nullptr, 0, &Reader::Run, this, 0, nullptr); }
  // A serial line is read by LineLoop instead.
  void UseLine(SerialLine* line) { line_ = line; }
  // Stops a serial line's thread, which comes back from each read within the line's read wait;
  // waits at most `wait` milliseconds for it.
  bool Stop(DWORD wait) {
    stop_ = true;
    SetEvent(room_);
    return !thread_ || WaitForSingleObject(thread_, wait) == WAIT_OBJECT_0;
  }
  // The thread is left as it is at the end: the process's exit ends it, and the connection is
  // the BBS's to close.
  HANDLE DataEvent() const { return data_; }

  // Whatever was read since the last call; `ended` once the connection has ended.
  void Take(std::string& out, bool& ended) {
    EnterCriticalSection(&lock_);
    out.swap(pending_);
    pending_.clear();
    ended = ended_;
    if (!ended_) ResetEvent(data_);
    SetEvent(room_);
    LeaveCriticalSection(&lock_);
  }

 private:
  static DWORD WINAPI Run(void* self) {
    static_cast<Reader*>(self)->Loop();
    return 0;
  }

  void Loop() {
    if (line_) {
      LineLoop();
      return;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    char buffer[4096];
    for (;;) {
      WaitForSingleObject(room_, INFINITE);
      DWORD count = 0;
      ResetEvent(overlapped.hEvent);
      BOOL ok = ReadFile(handle_, buffer, sizeof buffer, &count, &overlapped);
      if (!ok && GetLastError() == ERROR_IO_PENDING)
        ok = GetOverlappedResult(handle_, &overlapped, &count, TRUE);
      EnterCriticalSection(&lock_);
      if (!ok || count == 0) {
        // The caller hung up, reset the connection, or the handle failed: no more keys.
        ended_ = true;
        SetEvent(data_);
        LeaveCriticalSection(&lock_);
        return;
      }
      pending_.append(buffer, count);
      if (pending_.size() >= kReadAhead) ResetEvent(room_);
      SetEvent(data_);
      LeaveCriticalSection(&lock_);
    }
  }

  // The serial line's reads, each back within its read wait: no bytes is no end, but the moment
  // to look at the carrier and the port.
  void LineLoop() {
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    char buffer[4096];
    for (;;) {
      WaitForSingleObject(room_, INFINITE);
      line_->AwaitWriter();
      if (stop_) return;
      DWORD count = 0;
      ResetEvent(overlapped.hEvent);
      BOOL ok = ReadFile(handle_, buffer, sizeof buffer, &count, &overlapped);
      if (!ok && GetLastError() == ERROR_IO_PENDING)
        ok = GetOverlappedResult(handle_, &overlapped, &count, TRUE);
      if (stop_) return;
      if (!ok && line_->ClearLineError(GetLastError())) continue;
      const bool ended = !ok || (count == 0 && line_->Ended());
      if (!ended && count == 0) continue;
      EnterCriticalSection(&lock_);
      if (ended) {
        ended_ = true;
        SetEvent(data_);
        LeaveCriticalSection(&lock_);
        return;
      }
      pending_.append(buffer, count);
      if (pending_.size() >= kReadAhead) ResetEvent(room_);
      SetEvent(data_);
      LeaveCriticalSection(&lock_);
    }
  }

  HANDLE handle_;
  HANDLE thread_ = nullptr;
  CRITICAL_SECTION lock_;
  HANDLE data_;
  HANDLE room_;
  std::string pending_;
  bool ended_ = false;
  SerialLine* line_ = nullptr;
  std::atomic<bool> stop_{false};
};

// Writes to the connection on a thread of its own, one piece at a time, so that the main thread
// can read keys (and BREAK) while a write waits for room, and give up on a caller who reads
// nothing for the idle time: a write on Windows cannot be waited for beside other handles
// everywhere (a synchronous handle, or wine's sockets, block in WriteFile itself).
class Writer {
 public:
  explicit Writer(HANDLE handle) : handle_(handle) {
    job_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  HANDLE DoneEvent() const { return done_; }
  // Starts writing a copy of `bytes`; the thread is made at the first.
  void Begin(std::string_view bytes) {
    if (!thread_) thread_ = CreateThread(nullptr, 0, &Writer::Run, this, 0, nullptr);
    piece_.assign(bytes);
    busy_ = true;
    ResetEvent(done_);
    SetEvent(job_);
  }
  // The piece was written (or failed): the thread holds nothing of this object's.
  bool Busy() {
    if (busy_ && WaitForSingleObject(done_, 0) == WAIT_OBJECT_0) busy_ = false;
    return busy_;
  }
  // After DoneEvent: the bytes written (0 when the write failed).
  DWORD Written() const { return written_; }
  // A serial line's writes end after its write bound, with no bytes written when nothing went
  // out: the piece is tried again until some of it goes, the write fails, or Stop.
  void UseLine(SerialLine* line) { line_ = line; }
  void Stop() { stop_ = true; }

 private:
  static DWORD WINAPI Run(void* self) {
    static_cast<Writer*>(self)->Loop();
    return 0;
  }
  void Loop() {
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (;;) {
      WaitForSingleObject(job_, INFINITE);
      DWORD count = 0;
      ResetEvent(overlapped.hEvent);
      if (line_) line_->BeginWrite();
      BOOL ok = WriteFile(handle_, piece_.data(), static_cast<DWORD>(piece_.size()), &count, &overlapped);
      if (!ok && GetLastError() == ERROR_IO_PENDING)
        ok = GetOverlappedResult(handle_, &overlapped, &count, TRUE);
      const DWORD error = ok ? 0 : GetLastError();
      if (line_) line_->EndWrite();
      if (line_ && !stop_ && ((ok && count == 0) || (!ok && line_->ClearLineError(error)))) {
        SetEvent(job_);  // again, the same piece
        continue;
      }
      written_ = ok ? count : 0;
      SetEvent(done_);
    }
  }

  HANDLE handle_;
  HANDLE thread_ = nullptr;
  HANDLE job_;
  HANDLE done_;
  std::string piece_;
  bool busy_ = false;
  DWORD written_ = 0;
  SerialLine* line_ = nullptr;
  std::atomic<bool> stop_{false};
};

class LinkTerminal;

// Writes to the connection, overlapped where the handle allows it, so that keys (and BREAK) are
// read while a write waits for room and a caller who reads nothing for the idle time is gone.
class WireSink : public OutputSink {
 public:
  explicit WireSink(LinkTerminal& terminal) : terminal_(terminal) {}
  void Write(std::string_view bytes) override;

 private:
  LinkTerminal& terminal_;
};

class EncodedSink : public OutputSink {
 public:
  EncodedSink(OutputSink& target, LinkFilter& filter) : target_(target), filter_(filter) {}
  void Write(std::string_view bytes) override {
    encoded_.clear();
    filter_.Encode(bytes, encoded_);
    target_.Write(encoded_);
  }

 private:
  OutputSink& target_;
  LinkFilter& filter_;
  std::string encoded_;
};

class LinkTerminal : public KeySource, public Platform {
 public:
  explicit LinkTerminal(const LinkSetup& setup)
      : setup_(setup),
        filter_(*setup.filter),
        serial_(setup.serial ? std::make_unique<SerialLine>(setup.in, setup.lineSpeed) : nullptr),
        reader_(setup.in),
        escWait_(EscWaitAtSpeed(setup.lineSpeed)),
        decoder_(setup.profile, escWait_),
        writer_(std::make_unique<Writer>(setup.out)),
        wire_(*this),
        encoded_(wire_, filter_),
        held_(encoded_, &wire_) {}
  ~LinkTerminal() override {
    Restore();
    // A write given up on may still be under way on the writer's thread: its piece stays, for
    // the process's end to take.
    if (writer_->Busy()) static_cast<void>(writer_.release());
  }

  void StartRun() {
    if (!gWake) gWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    SetConsoleCtrlHandler(DoorControlHandler, TRUE);
    if (serial_) TakeSerialLine();
    reader_.Start();
  }
  void AwaitLinkSize(std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (Watching() && !filter_.SizeSettled() && !breakRead_ && gTermination == 0) {
      const Clock::time_point now = Clock::now();
      if (now >= deadline) break;
      HANDLE waits[2] = {reader_.DataEvent(), gWake};
      if (WaitForMultipleObjects(2, waits, FALSE, Milliseconds(deadline - now)) == WAIT_OBJECT_0) TakeInput();
      // The protocol's answers (a telnet subnegotiation the wait is for) go out at once: nothing
      // else is held before the first screen.
      if (held_.Holding()) held_.Flush();
    }
    if (std::exchange(sizeReported_, false)) {
      width_ = reportedWidth_;
      height_ = reportedHeight_;
    }
  }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // The keys of this kind of terminal, from the next byte taken on.
  void UseProfile(const TerminalProfile& profile) { decoder_ = KeyDecoder(profile, escWait_); }
  OutputSink& Output() { return held_; }
  OutputSink& Wire() { return wire_; }

  int ExitStatus(const RunExit& exit) {
    Restore();
    if (exit.signal != 0) return 128 + exit.signal;
    return exit.status;
  }

  // The wire's write: false when the output is to be given up.
  bool WriteWire(std::string_view bytes) {
    while (!bytes.empty()) {
      if (gone_ || stalled_ || ended_) return false;
      writer_->Begin(bytes.substr(0, 1024));
      if (!AwaitWrite()) return false;
      const DWORD count = writer_->Written();
      if (count == 0) {
        gone_ = true;  // a reset or closed connection: the caller has hung up
        return false;
      }
      bytes.remove_prefix(count);
    }
    return true;
  }

  // KeySource
  KeyEvent Next() override {
    for (;;) {
      if (!queue_.empty()) {
        const Key key = queue_.front();
        queue_.pop_front();
        filter_.KeyTaken();
        return {KeyEvent::Status::Key, key};
      }
      if (breakRead_ || Attention() || filter_.CheckTime()) return {KeyEvent::Status::Interrupted, {}};
      if (ended_) {
        FlushDecoder();
        if (queue_.empty()) return {KeyEvent::Status::Interrupted, {}};
        continue;
      }
      DWORD timeout = INFINITE;
      if (decoder_.Pending()) timeout = Milliseconds(escDeadline_ - Clock::now());
      if (const auto deadline = filter_.KeyDeadline())
        timeout = std::min(timeout, Milliseconds(*deadline - Clock::now()));
      // Bytes the filter holds wait the Esc wait, then go on to the decoder (which may wait again).
      const bool filterHolding = filter_.Holding();
      if (filterHolding) timeout = std::min(timeout, static_cast<DWORD>(escWait_.count()));
      // Held output goes out once the wait would block; keys already waiting are taken first.
      if (held_.Holding() && timeout != 0 && WaitForSingleObject(reader_.DataEvent(), 0) != WAIT_OBJECT_0) {
        held_.Flush();
        continue;
      }
      HANDLE waits[2] = {reader_.DataEvent(), gWake};
      const DWORD ready = WaitForMultipleObjects(2, waits, FALSE, timeout);
      if (ready == WAIT_OBJECT_0) {
        TakeInput();
      } else if (ready == WAIT_TIMEOUT) {
        if (filterHolding && filter_.Holding()) {
          ReleaseFilter();
        } else {
          FlushDecoder();
        }
      }
    }
  }
  bool KeyReady() const override { return !queue_.empty(); }

  // Platform
  bool StdinIsConsole() const override { return true; }
  bool StdoutIsConsole() const override { return true; }
  bool TakeBreakRequest() override {
    if (WaitForSingleObject(reader_.DataEvent(), 0) == WAIT_OBJECT_0) TakeInput();
    return std::exchange(breakRead_, false);
  }
  int Termination() const override {
    if (const int signal = gTermination.load()) return signal;
    return TerminalGone() ? kHangUpSignal : 0;
  }
  bool TerminalGone() const override { return ended_ || gone_; }
  TerminalEvent Service() override {
    if (std::exchange(sizeReported_, false)) {
      const bool changed = reportedWidth_ != width_ || reportedHeight_ != height_;
      width_ = reportedWidth_;
      height_ = reportedHeight_;
      if (changed) return TerminalEvent::Resized;
    }
    return TerminalEvent::None;
  }
  void DiscardTypeAhead() override {
    // What the connection holds now is read and thrown away, through the protocol, so that its
    // state and answers stay right.
    if (WaitForSingleObject(reader_.DataEvent(), 0) == WAIT_OBJECT_0) TakeInput(true);
    // What the filter holds back goes too.
    LinkBytes held;
    if (filter_.Holding()) filter_.Release(held);
    scratch_.clear();
    decoder_.Flush(scratch_);
    queue_.clear();
  }
  bool TerminalSize(int& width, int& height) const override {
    if (reportedWidth_ <= 0) return false;
    width = reportedWidth_;
    height = reportedHeight_;
    return true;
  }
  void FlushOutput() override { held_.Flush(); }
  void EndBegins() override { ending_ = true; }
  bool OutputStalled() const override { return stalled_; }
  bool ClosingPause() override {
    held_.Flush();
    dropBreak_ = true;
    if (!pauseStarted_) {
      pauseStarted_ = true;
      pauseEnd_ = Clock::now() + kClosingPause;
      filter_.ClosingPromptShown();
    }
    while (Termination() == 0) {
      const Clock::time_point now = Clock::now();
      if (now >= pauseEnd_) return true;
      WaitForSingleObject(gWake, Milliseconds(pauseEnd_ - now));
    }
    return true;
  }
  bool WaitClosingKey() override {
    dropBreak_ = true;
    for (;;) {
      breakRead_ = false;
      if (Termination() != 0 || TimeUp()) return true;
      if (Next().status != KeyEvent::Status::Interrupted) return true;
    }
  }
  void Restore() override {
    if (restored_) return;
    restored_ = true;
    held_.Flush();
    if (serial_) ReleaseSerialLine();
  }
  bool TimeUp() const override { return filter_.TimeUp(); }

 private:
  bool Watching() const { return !ended_ && !gone_; }

  // The serial line with the door's timeouts, before its threads start; a line that refuses
  // them cannot be read without blocking, and the call ends as after a hang-up.
  void TakeSerialLine() {
    if (!serial_->Take()) {
      gone_ = true;
      return;
    }
    reader_.UseLine(serial_.get());
    writer_->UseLine(serial_.get());
  }

  // The BBS's timeouts again, once the reader is out of its last read. A reader that does not
  // come back keeps the line's object for the process's end.
  void ReleaseSerialLine() {
    writer_->Stop();
    const bool stopped = reader_.Stop(4 * SerialLine::kReadWait);
    serial_->Restore();
    if (!stopped) static_cast<void>(serial_.release());
  }
  bool Attention() const { return gTermination != 0 || gone_ || stalled_; }

  // Waits for the writer's piece, reading keys meanwhile; gives up after the idle time without
  // progress (the caller reads nothing: gone), or at an end after its allowance (stalled).
  bool AwaitWrite() {
    const Clock::time_point start = Clock::now();
    const std::chrono::milliseconds limit = ending_ ? std::chrono::milliseconds(2000) : setup_.stallLimit;
    for (;;) {
      HANDLE waits[2] = {writer_->DoneEvent(), reader_.DataEvent()};
      DWORD timeout = INFINITE;
      if (limit.count() > 0) timeout = Milliseconds(start + limit - Clock::now());
      const DWORD ready = WaitForMultipleObjects(ended_ ? 1 : 2, waits, FALSE, timeout);
      if (ready == WAIT_OBJECT_0) return true;
      if (ready == WAIT_OBJECT_0 + 1) {
        TakeInput();
        continue;
      }
      // The writer is left blocked: nothing more is written, and the process's end takes it.
      if (ending_) {
        stalled_ = true;
      } else {
        gone_ = true;
      }
      return false;
    }
  }

  // Takes what the reader thread has read: through the protocol, BREAK looked for, the keys
  // decoded into the bounded queue. `discard`: only the protocol's state and answers are kept.
  void TakeInput(bool discard = false) {
    bool ended = false;
    reader_.Take(raw_, ended);
    if (!raw_.empty()) {
      linkBytes_.Clear();
      filter_.Filter(reinterpret_cast<const unsigned char*>(raw_.data()), raw_.size(), linkBytes_);
      if (!linkBytes_.answers.empty()) held_.HoldRaw(linkBytes_.answers);
      if (linkBytes_.resized) {
        sizeReported_ = true;
        reportedWidth_ = linkBytes_.width;
        reportedHeight_ = linkBytes_.height;
      }
      const std::string& data = linkBytes_.data;
      const bool breakRead = !dropBreak_ && (linkBytes_.breakRequested ||
                                             data.find(static_cast<char>(kBreakByte)) != std::string::npos);
      if (breakRead) {
        // BREAK discards the type-ahead, before it and after it.
        breakRead_ = true;
        queue_.clear();
        scratch_.clear();
        decoder_.Flush(scratch_);
      } else if (!discard) {
        Feed(data, linkBytes_.enterEnds);
      }
    }
    if (ended && !ended_) {
      ended_ = true;
      FlushDecoder();
    }
  }

  void ReleaseFilter() {
    linkBytes_.Clear();
    filter_.Release(linkBytes_);
    Feed(linkBytes_.data, {});
  }

  void Feed(const std::string& data, const std::vector<std::size_t>& enterEnds) {
    std::size_t nextEnd = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
      const auto byte = static_cast<std::uint8_t>(data[i]);
      if (byte == kBreakByte) continue;  // dropped at the closing prompt
      if (!Room()) continue;
      scratch_.clear();
      if (nextEnd < enterEnds.size() && enterEnds[nextEnd] == i) {
        ++nextEnd;
        decoder_.FeedEnterEnd(byte, scratch_);
      } else {
        decoder_.Feed(byte, scratch_);
      }
      queue_.insert(queue_.end(), scratch_.begin(), scratch_.end());
    }
    if (decoder_.Pending()) escDeadline_ = Clock::now() + decoder_.PendingWait();
  }

  bool Room() {
    if (queue_.size() < kTypeAhead) {
      overflowBeeped_ = false;
      return true;
    }
    // Full, as a terminal's buffer gets: the byte is lost, and the caller hears it once.
    if (!overflowBeeped_) held_.HoldRaw("\a");
    overflowBeeped_ = true;
    return false;
  }

  void FlushDecoder() {
    scratch_.clear();
    decoder_.Flush(scratch_);
    queue_.insert(queue_.end(), scratch_.begin(), scratch_.end());
  }

  LinkSetup setup_;
  LinkFilter& filter_;
  std::unique_ptr<SerialLine> serial_;
  Reader reader_;
  std::chrono::milliseconds escWait_;
  KeyDecoder decoder_;
  std::unique_ptr<Writer> writer_;
  WireSink wire_;
  EncodedSink encoded_;
  HeldOutputSink held_;
  std::string raw_;
  LinkBytes linkBytes_;
  std::deque<Key> queue_;
  std::vector<Key> scratch_;
  Clock::time_point escDeadline_{};
  bool breakRead_ = false;
  bool dropBreak_ = false;
  bool ended_ = false;
  bool gone_ = false;
  bool stalled_ = false;
  bool ending_ = false;
  bool restored_ = false;
  bool overflowBeeped_ = false;
  bool sizeReported_ = false;
  int reportedWidth_ = 0;
  int reportedHeight_ = 0;
  int width_ = 80;
  int height_ = 25;
  bool pauseStarted_ = false;
  Clock::time_point pauseEnd_{};
};

void WireSink::Write(std::string_view bytes) { terminal_.WriteWire(bytes); }

class TtyScreen : public TerminalScreen {
 public:
  explicit TtyScreen(TtyDisplay& tty) : tty_(tty) {}
  void Release() override { tty_.Restore(); }
  void Resize(int width, int height) override { tty_.Resize(width, height); }

 private:
  TtyDisplay& tty_;
};

class LinkProgram : public ProgramPlatform {
 public:
  explicit LinkProgram(const LinkSetup& setup) : terminal_(setup) {
    terminal_.StartRun();
    if (!setup.opening.empty()) terminal_.Wire().Write(setup.opening);
    TerminalProfile profile = setup.profile;
    if (setup.sizeWait.count() > 0) terminal_.AwaitLinkSize(setup.sizeWait);
    if (setup.learnt) {
      const TerminalProfile before = profile;
      setup.learnt(terminal_.Output(), profile);
      // A new decoder only where the keys differ: a key begun meanwhile stays whole.
      if (!profile.SameKeys(before)) terminal_.UseProfile(profile);
    }
    if (setup.dumb) {
      charset_ = std::make_unique<Charset>("ANSI_X3.4-1968");  // 0x80-0xFF shown as "?"
    } else if (profile.text == TerminalProfile::Text::Locale) {
      charset_ = std::make_unique<Charset>("UTF-8");
    } else {
      charset_ = std::make_unique<Charset>(Charset::Cp437Bytes(profile.text == TerminalProfile::Text::Cp437));
    }
    screen_ = std::make_unique<ScreenModel>(terminal_.Width(), terminal_.Height());
    if (setup.dumb) {
      display_ = std::make_unique<DumbDisplay>(*screen_, terminal_.Output(), *charset_);
    } else {
      tty_ = std::make_unique<TtyDisplay>(*screen_, terminal_.Output(), *charset_);
      tty_->UseProfile(profile);
      tty_->Resize(terminal_.Width(), terminal_.Height());
      tty_->SetErasesInColour(true);
      ttyScreen_ = std::make_unique<TtyScreen>(*tty_);
    }
  }

  ScreenModel& Screen() override { return *screen_; }
  KeySource& Keys() override { return terminal_; }
  Platform& RunPlatform() override { return terminal_; }
  Display& Shown() override { return tty_ ? static_cast<Display&>(*tty_) : *display_; }
  TerminalScreen* Terminal() override { return ttyScreen_.get(); }
  int ExitStatus(const RunExit& exit) override { return terminal_.ExitStatus(exit); }

 private:
  LinkTerminal terminal_;
  std::unique_ptr<Charset> charset_;
  std::unique_ptr<ScreenModel> screen_;
  std::unique_ptr<Display> display_;
  std::unique_ptr<TtyDisplay> tty_;
  std::unique_ptr<TtyScreen> ttyScreen_;
};

}  // namespace

std::unique_ptr<ProgramPlatform> MakeLinkProgram(const LinkSetup& setup) {
  return std::make_unique<LinkProgram>(setup);
}

}  // namespace grelm::windows
