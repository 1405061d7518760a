#include "platform/posix/input_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/output_sink.h"

namespace grelm::posix {
namespace {

using Options = InputReader::Options;
using Status = KeyEvent::Status;

// A pipe pair in place of the terminal: the test writes what the user would type.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (pipe(fds) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
  void Send(const std::string& bytes) const {
    ASSERT_EQ(::write(write, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriter() {
    close(write);
    write = -1;
  }
};

constexpr Options kTerminal{true, true, true};

// The keys Next gives until it would wait: "I" for an interruption, "E" for the end of input.
std::string Events(InputReader& reader, Pipe& wake, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    KeyEvent e = reader.Next([] { return false; });
    if (e.status == Status::Interrupted) {
      out += reader.TakeStop() ? "Z" : "I";
    } else if (e.status == Status::EndOfInput) {
      out += "E";
    } else if (e.key.code == KeyCode::Char) {
      out += static_cast<char>(e.key.ch);
    } else if (e.key.code == KeyCode::Esc) {
      out += "<esc>";
    } else if (e.key.code == KeyCode::Up) {
      out += "<up>";
    } else if (e.key.code == KeyCode::Enter) {
      out += "<enter>";
    } else if (e.key.code == KeyCode::Home) {
      out += "<home>";
    } else {
      out += "<other>";
    }
  }
  (void)wake;
  return out;
}

TEST(InputReader, KeysInOrderWithTheStopWhereItWasTyped) {
  struct Case {
    const char* what;
    Options options;
    std::string typed;
    int events;
    std::string want;
  };
  const Case cases[] = {
      {"plain keys", kTerminal, "ab", 2, "ab"},
      {"Ctrl+Z between keys", kTerminal,
       "a\x1a"
       "b",
       3, "aZb"},
      {"Ctrl+Z refused when stops are not allowed",
       {true, true, false},
       "a\x1a"
       "b",
       3,
       "a<other>b"},
      {"piped input keeps both control bytes",
       {false, false, false},
       "\x1c\x1a"
       "c",
       3,
       "<other><other>c"},
      {"an arrow key", kTerminal, "\x1b[A", 1, "<up>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pipe input;
    Pipe wake;
    InputReader reader(input.read, wake.read, c.options);
    input.Send(c.typed);
    EXPECT_EQ(Events(reader, wake, c.events), c.want);
  }
}

// The dialogue looks for BREAK at every step, many times a millisecond: a look that found nothing
// waits kEmptyLookPause before the next, and a BREAK typed meanwhile acts once it is over.
TEST(InputReader, AnEmptyLookIsNotRepeatedWithinThePauseAndABreakStillActsAfterIt) {
  using Clock = std::chrono::steady_clock;
  Pipe input;
  Pipe wake;
  InputReader reader(input.read, wake.read, kTerminal);
  const Clock::time_point looked = Clock::now();
  reader.Drain();  // nothing there
  input.Send("\x1c");
  reader.Drain();
  // Unless this thread was held up past the pause, the second look was not made.
  if (Clock::now() - looked < InputReader::kEmptyLookPause) {
    EXPECT_FALSE(reader.BreakPending());
  }
  while (!reader.BreakPending() && Clock::now() - looked < std::chrono::seconds(2)) reader.Drain();
  EXPECT_TRUE(reader.BreakPending());
  EXPECT_LT(Clock::now() - looked, std::chrono::milliseconds(500));
  // A look that read something is followed by another at once: more may be on its way.
  EXPECT_TRUE(reader.TakeBreak());
  input.Send("a");
  reader.Drain();
  EXPECT_TRUE(reader.KeyReady());
  input.Send("\x1c");
  reader.Drain();
  EXPECT_TRUE(reader.BreakPending());
}

TEST(InputReader, BreakActsAheadOfQueuedKeysAndDiscardsThem) {
  for (bool sameRead : {true, false}) {
    SCOPED_TRACE(sameRead ? "in one read with the keys" : "after keys read earlier");
    Pipe input;
    Pipe wake;
    InputReader reader(input.read, wake.read, kTerminal);
    if (sameRead) {
      input.Send(
          "abc\x1c"
          "def");
    } else {
      input.Send("abc");
      reader.Drain();
      ASSERT_TRUE(reader.KeyReady());
      input.Send(
          "\x1c"
          "def");
    }
    reader.Drain();
    EXPECT_TRUE(reader.BreakPending());
    EXPECT_FALSE(reader.KeyReady());
    EXPECT_EQ(Events(reader, wake, 1), "I");  // a wait acts on it at once
    EXPECT_TRUE(reader.TakeBreak());
    EXPECT_FALSE(reader.TakeBreak());
    input.Send("g");
    EXPECT_EQ(Events(reader, wake, 1), "g");  // what comes after the BREAK was read is a key again
  }
}

TEST(InputReader, AtTheClosingPromptTheBreakByteIsDropped) {
  Pipe input;
  Pipe wake;
  InputReader reader(input.read, wake.read, kTerminal);
  reader.DropBreakBytes();
  input.Send(
      "\x1c"
      "x");
  EXPECT_EQ(Events(reader, wake, 1), "x");
  EXPECT_FALSE(reader.TakeBreak());
}

TEST(InputReader, ALoneEscWaitsBrieflyThenCountsAsTheEscKey) {
  Pipe input;
  Pipe wake;
  InputReader reader(input.read, wake.read, kTerminal);
  input.Send("\x1b");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Events(reader, wake, 1), "<esc>");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, kEscWait - std::chrono::milliseconds(1));
  EXPECT_LT(took, std::chrono::milliseconds(500));
}

// A telnet link's Enter, CR NUL or CR LF, may come in two reads: the second byte still belongs to
// the Enter within the Esc wait. Later, a NUL is the doorway prefix again and an LF an Enter.
TEST(InputReader, AnEntersNulOrLfBelongsToItOnlyWithinTheEscWait) {
  for (Options options : {kTerminal, Options{}}) {
    SCOPED_TRACE(options.terminal ? "terminal" : "pipe");
    Pipe input;
    Pipe wake;
    InputReader reader(input.read, wake.read, options);
    input.Send("a\r");
    EXPECT_EQ(Events(reader, wake, 2), "a<enter>");
    input.Send(std::string("\0G", 2));  // at once: a read of its own, well within the wait
    EXPECT_EQ(Events(reader, wake, 1), "G");
    input.Send("\r");
    EXPECT_EQ(Events(reader, wake, 1), "<enter>");
    input.Send("\n\r");
    EXPECT_EQ(Events(reader, wake, 1), "<enter>");
    // The reader waits out the Esc wait while nothing comes; what comes after is a key of its own.
    std::thread late([&input] {
      std::this_thread::sleep_for(kEscWait * 5);
      input.Send(std::string("\0G\n", 3));
    });
    EXPECT_EQ(Events(reader, wake, 2), "<home><enter>");
    late.join();
  }
}

// On a slow line the platform passes a longer wait in: bytes that come two fast lines' waits apart
// still make one key, and a lone Esc still ends up as the Esc key, only later.
TEST(InputReader, TheEscWaitItIsGivenHoldsTheKeysBytesTogether) {
  Options slow = kTerminal;
  slow.escWait = std::chrono::milliseconds(300);
  Pipe input;
  Pipe wake;
  InputReader reader(input.read, wake.read, slow);
  reader.UseProfile(TerminalProfile{});  // a new profile keeps the wait
  const auto gap = kEscWait * 2;
  std::thread typist([&input, gap] {
    for (const char* part : {"\r", "\n", "\x1b", "[", "A"}) {
      input.Send(part);
      std::this_thread::sleep_for(gap);
    }
    input.Send(std::string(1, '\0'));
    std::this_thread::sleep_for(gap);
    input.Send("G");
  });
  EXPECT_EQ(Events(reader, wake, 3), "<enter><up><home>");
  typist.join();
  input.Send("\x1b");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Events(reader, wake, 1), "<esc>");
  EXPECT_GE(std::chrono::steady_clock::now() - start, slow.escWait - std::chrono::milliseconds(1));
}

TEST(InputReader, ATerminalThatReadsEndOfFileHasHungUpAPipeHasEnded) {
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    Pipe input;
    Pipe wake;
    InputReader reader(input.read, wake.read, {terminal, terminal, terminal});
    input.Send("k");
    input.CloseWriter();
    EXPECT_EQ(Events(reader, wake, 1), "k");
    // Again and again: a hang-up is reported each time and never waited on.
    EXPECT_EQ(Events(reader, wake, 3), terminal ? "III" : "EEE");
    EXPECT_EQ(reader.HungUp(), terminal);
    EXPECT_EQ(reader.Ended(), !terminal);
  }
}

TEST(InputReader, TheWakePipeInterruptsAWait) {
  Pipe input;
  Pipe wake;
  InputReader reader(input.read, wake.read, kTerminal);
  bool flagged = false;
  wake.Send("!");
  flagged = true;  // what a signal handler sets before it writes to the pipe
  KeyEvent e = reader.Next([&] { return flagged; });
  EXPECT_EQ(e.status, Status::Interrupted);
  // The byte is read: the next wait blocks for a key rather than spin on the pipe.
  flagged = false;
  input.Send("q");
  e = reader.Next([&] { return flagged; });
  EXPECT_EQ(e.status, Status::Key);
}

// Held output goes out only when Next is about to block: keys already waiting are read first.
TEST(InputReader, HeldOutputIsWrittenOnlyWhenTheWaitWouldBlock) {
  Pipe input;
  Pipe wake;
  InputReader reader(input.read, wake.read, {});
  StringOutputSink target;
  HeldOutputSink held(target);
  reader.SetHeldOutput(&held);

  held.Write("banner");
  input.Send("ab");
  EXPECT_EQ(Events(reader, wake, 2), "ab");
  EXPECT_EQ(target.writes, 0);

  // A lone Esc blocks for its short wait: the output goes out first, in one write.
  held.Write(" prompt");
  input.Send("\x1b");
  EXPECT_EQ(Events(reader, wake, 1), "<esc>");
  EXPECT_EQ(target.writes, 1);
  EXPECT_EQ(target.text, "banner prompt");
}

// While a flush waits for room it reads the keys typed meanwhile; Next returns them rather than
// blocking on input already taken.
TEST(InputReader, KeysReadWhileHeldOutputDrainsAreNotWaitedFor) {
  Pipe input;
  Pipe wake;
  InputReader reader(input.read, wake.read, kTerminal);
  struct Draining : OutputSink {
    InputReader* reader;
    Pipe* input;
    int writes = 0;
    void Write(std::string_view) override {
      ++writes;
      input->Send("k");
      reader->ReadAvailable();
    }
  } draining;
  draining.reader = &reader;
  draining.input = &input;
  HeldOutputSink held(draining);
  reader.SetHeldOutput(&held);
  held.Write("prompt");
  EXPECT_EQ(Events(reader, wake, 1), "k");
  EXPECT_EQ(draining.writes, 1);
}

// A door's link in place of telnet: '!' is a command that asks for an answer; outside BINARY an
// LF or NUL right after a CR is marked as the end of that Enter, however late it comes. It
// records a filter entered while another runs: the nested read of a write from inside a read.
class FakeLink : public LinkInput {
 public:
  explicit FakeLink(bool binary) : binary_(binary) {}
  void Filter(const unsigned char* bytes, std::size_t count, LinkBytes& out) override {
    if (inFilter_) nested = true;
    inFilter_ = true;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = static_cast<char>(bytes[i]);
      if (c == '!') {
        out.answers += "<ans>";
        continue;
      }
      if (afterCr_ && (c == '\n' || c == '\0') && !binary_) out.enterEnds.push_back(out.data.size());
      out.data += c;
      afterCr_ = c == '\r';
    }
    inFilter_ = false;
  }
  std::optional<std::chrono::steady_clock::time_point> KeyDeadline() const override { return std::nullopt; }
  bool CheckTime() override { return false; }
  bool TimeUp() const override { return false; }
  void KeyTaken() override {}
  bool nested = false;

 private:
  bool binary_;
  bool inFilter_ = false;
  bool afterCr_ = false;
};

// The connection while its output is blocked: each write goes in pieces of `piece` bytes, and
// before a piece the caller's next bytes come in and are read, as a wait for room reads them.
struct BlockedWire : OutputSink {
  InputReader* reader = nullptr;
  Pipe* input = nullptr;
  std::vector<std::string> typedMeanwhile;  // one each wait, in order
  std::size_t piece = 1024;
  std::string text;
  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      if (!typedMeanwhile.empty()) {
        const std::string typed = typedMeanwhile.front();
        typedMeanwhile.erase(typedMeanwhile.begin());
        if (!typed.empty()) {
          input->Send(typed);
          reader->ReadAvailable();
        }
      }
      const std::size_t n = std::min(piece, bytes.size());
      text.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    }
  }
};

// 0xFF doubled on its way, as telnet's output is.
struct DoublingIac : OutputSink {
  OutputSink* target = nullptr;
  void Write(std::string_view bytes) override {
    std::string out;
    for (char c : bytes) {
      out += c;
      if (c == '\xff') out += c;
    }
    target->Write(out);
  }
};

// A caller types A with a negotiation, and B while the door's output is blocked: a filter that
// wrote its answer at once waited for room inside the read, read B there, and handed B over twice.
// The answer is held, written after the text, and the keys come once each, in order.
TEST(InputReader, AnAnswerIsHeldNeverWrittenInsideARead) {
  Pipe input;
  Pipe wake;
  InputReader reader(input.read, wake.read, kTerminal);
  FakeLink link(true);
  reader.SetLink(&link);
  BlockedWire wire;
  wire.reader = &reader;
  wire.input = &input;
  HeldOutputSink held(wire);
  reader.SetHeldOutput(&held);
  held.Write("screen");
  input.Send("!A");
  wire.typedMeanwhile = {"B"};
  EXPECT_EQ(Events(reader, wake, 2), "AB");
  EXPECT_FALSE(link.nested);
  EXPECT_EQ(wire.text, "screen<ans>");
}

// The display's 0xFF goes out as FF FF; an answer that comes while the write waits between the
// two bytes goes after them, never between.
TEST(InputReader, AnAnswerNeverSplitsAnEscapedIac) {
  Pipe input;
  Pipe wake;
  InputReader reader(input.read, wake.read, kTerminal);
  FakeLink link(true);
  reader.SetLink(&link);
  BlockedWire wire;
  wire.reader = &reader;
  wire.input = &input;
  wire.piece = 2;
  DoublingIac encoder;
  encoder.target = &wire;
  HeldOutputSink held(encoder, &wire);
  reader.SetHeldOutput(&held);
  held.Write("x\xff");
  wire.typedMeanwhile = {"", "!k"};  // nothing before the first piece; the answer before the second
  EXPECT_EQ(Events(reader, wake, 1), "k");
  EXPECT_EQ(wire.text, "x\xff\xff<ans>");
}

// In BINARY a bare CR is the whole Enter: a doorway key's NUL a moment later is its prefix, Home,
// not a G. Outside BINARY the link marks the NUL or LF of CR NUL and CR LF, and the decoder folds
// it into the Enter at any gap; unmarked, an LF after the wait is an Enter of its own.
TEST(InputReader, AMarkedEnterEndIsFoldedAtAnyGapBinaryFoldsOnlyWithinTheWait) {
  struct Case {
    const char* what;
    bool binary;
    std::string late;
    std::string want;
  };
  const Case cases[] = {
      {"binary: a doorway Home", true, std::string("\0G", 2), "a<enter><home>"},
      {"binary: a late LF is an Enter", true, "\n", "a<enter><enter>"},
      {"NVT: a late NUL ends the Enter", false, std::string("\0x", 2), "a<enter>x"},
      {"NVT: a late LF ends the Enter", false, "\nx", "a<enter>x"},
      {"NVT: a doorway key after the Enter's NUL", false, std::string("\0\0G", 3), "a<enter><home>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pipe input;
    Pipe wake;
    InputReader reader(input.read, wake.read, kTerminal);
    FakeLink link(c.binary);
    reader.SetLink(&link);
    input.Send("a\r");
    std::thread late([&input, &c] {
      std::this_thread::sleep_for(kEscWait * 5);
      input.Send(c.late);
    });
    EXPECT_EQ(Events(reader, wake, 3), c.want);
    late.join();
  }
}

// A flood bigger than a door's type-ahead: the first kTypeAhead keys are kept, the rest dropped
// with one beep, and a BREAK after it still acts. Without a bound (the user's own terminal) a
// paste of any size is kept whole.
// A link that holds a trailing ESC back (as the door holds what may be the start of its answer)
// until more comes or the reader gives up waiting.
class HoldingLink : public LinkInput {
 public:
  void Filter(const unsigned char* bytes, std::size_t count, LinkBytes& out) override {
    std::string data = held_ + std::string(reinterpret_cast<const char*>(bytes), count);
    held_.clear();
    if (!data.empty() && data.back() == '\x1b') {
      held_ = "\x1b";
      data.pop_back();
    }
    out.data = data;
  }
  bool Holding() const override { return !held_.empty(); }
  void Release(LinkBytes& out) override {
    out.data += held_;
    held_.clear();
    ++released;
  }
  std::optional<std::chrono::steady_clock::time_point> KeyDeadline() const override { return std::nullopt; }
  bool CheckTime() override { return false; }
  bool TimeUp() const override { return false; }
  void KeyTaken() override {}
  int released = 0;

 private:
  std::string held_;
};

// What the link holds goes on to the keys after the Esc wait: a lone Esc is still the Esc key,
// and a sequence whose rest comes within the wait is still one key.
TEST(InputReader, BytesTheLinkHoldsAreKeysAfterTheEscWait) {
  Options slow = kTerminal;
  slow.escWait = std::chrono::milliseconds(300);
  {
    Pipe input;
    Pipe wake;
    InputReader reader(input.read, wake.read, slow);
    HoldingLink link;
    reader.SetLink(&link);
    input.Send("a\x1b");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Events(reader, wake, 2), "a<esc>");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(link.released, 1);
  }
  {
    Pipe input;
    Pipe wake;
    InputReader reader(input.read, wake.read, slow);
    HoldingLink link;
    reader.SetLink(&link);
    input.Send("\x1b");
    std::thread later([&input] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      input.Send("[A");
    });
    EXPECT_EQ(Events(reader, wake, 1), "<up>");
    later.join();
    EXPECT_EQ(link.released, 0);
  }
}

TEST(InputReader, TypeAheadIsBoundedWithOneBeepAndBreakStillActs) {
  Pipe input;
  Pipe wake;
  Options bounded = kTerminal;
  bounded.typeAhead = InputReader::kTypeAhead;
  InputReader reader(input.read, wake.read, bounded);
  StringOutputSink target;
  HeldOutputSink held(target);
  reader.SetHeldOutput(&held);
  const std::size_t flood = InputReader::kTypeAhead + 3000;
  input.Send(std::string(flood, 'a'));
  reader.Drain();
  held.Flush();
  EXPECT_EQ(target.text, "\a");
  EXPECT_EQ(Events(reader, wake, static_cast<int>(InputReader::kTypeAhead)),
            std::string(InputReader::kTypeAhead, 'a'));
  EXPECT_FALSE(reader.KeyReady()) << "the bytes beyond the bound are gone";
  input.Send(std::string(InputReader::kTypeAhead + 10, 'b') + "\x1c");
  reader.Drain();
  EXPECT_TRUE(reader.BreakPending());
  EXPECT_FALSE(reader.KeyReady());
  // Room again, and a new overflow beeps again.
  input.Send(std::string(InputReader::kTypeAhead + 1, 'c'));
  reader.TakeBreak();
  reader.Drain();
  held.Flush();
  EXPECT_EQ(target.text, "\a\a");
}

TEST(InputReader, WithoutABoundAPasteIsKeptWhole) {
  Pipe input;
  Pipe wake;
  InputReader reader(input.read, wake.read, kTerminal);
  const std::string paste(InputReader::kTypeAhead * 3, 'p');
  input.Send(paste);
  reader.Drain();
  EXPECT_EQ(Events(reader, wake, static_cast<int>(paste.size())), paste);
}

}  // namespace
}  // namespace grelm::posix
