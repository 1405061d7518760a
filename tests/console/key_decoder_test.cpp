#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/keys.h"

namespace grelm {
namespace {

constexpr Key Up = Key::Of(KeyCode::Up);
constexpr Key Down = Key::Of(KeyCode::Down);
constexpr Key Left = Key::Of(KeyCode::Left);
constexpr Key Right = Key::Of(KeyCode::Right);
constexpr Key Home = Key::Of(KeyCode::Home);
constexpr Key End = Key::Of(KeyCode::End);
constexpr Key Ins = Key::Of(KeyCode::Insert);
constexpr Key Del = Key::Of(KeyCode::Delete);
constexpr Key PgUp = Key::Of(KeyCode::PageUp);
constexpr Key PgDn = Key::Of(KeyCode::PageDown);
constexpr Key CtrlLeft = Key::Of(KeyCode::CtrlLeft);
constexpr Key CtrlRight = Key::Of(KeyCode::CtrlRight);
constexpr Key CtrlEnd = Key::Of(KeyCode::CtrlEnd);
constexpr Key Enter = Key::Of(KeyCode::Enter);
constexpr Key Bksp = Key::Of(KeyCode::Backspace);
constexpr Key Tab = Key::Of(KeyCode::Tab);
constexpr Key Esc = Key::Of(KeyCode::Esc);
constexpr Key CtrlC = Key::Of(KeyCode::CtrlC);
// A valid UTF-8 character that cannot be typed: it has no code page 437 byte, like the euro sign,
// or its byte is a control code, like the smiling face at 0x01.
constexpr Key Unmappable = Key::Of(KeyCode::Unmappable);
// Input that is consumed but names no usable key: an unknown sequence, a broken or cut one, Alt
// with a key, or a bad UTF-8 byte. It still yields a key, so the input does not vanish silently.
constexpr Key Other = Key::Of(KeyCode::Other);
// The function key's number, counted from 1, travels in the same field that holds a character's
// byte.
constexpr Key F(std::uint8_t n) { return Key{KeyCode::Function, n}; }
constexpr Key C(std::uint8_t b) { return Key::Char(b); }

// Turns keys into text, so that two lists compare as strings and a failure shows both. For example
// {C('a'), F(3), Up} becomes "Char(61) F3 Up".
std::string Describe(const std::vector<Key>& keys) {
  // Indexed by the numeric value of KeyCode, so the order here must follow the enum. A code added
  // to the enum needs its name at the same position, or later keys print wrongly or read past the
  // end.
  static const char* const kNames[] = {
      "Char",     "Enter",     "Backspace", "Tab", "Esc",        "CtrlC",  "Left",   "Right",
      "Up",       "Down",      "Home",      "End", "Insert",     "Delete", "PageUp", "PageDown",
      "CtrlLeft", "CtrlRight", "CtrlEnd",   "F",   "Unmappable", "Other",
  };
  std::string text;
  for (const Key& key : keys) {
    if (!text.empty()) text += ' ';
    text += kNames[static_cast<int>(key.code)];
    // Room enough for the four characters of "(FF)" and the terminating NUL.
    char detail[8];
    if (key.code == KeyCode::Char) {
      std::snprintf(detail, sizeof detail, "(%02X)", key.ch);
      text += detail;
    } else if (key.code == KeyCode::Function) {
      text += std::to_string(key.ch);
    } else if (key.ch != 0) {
      // Keys other than characters and function keys must leave ch at 0; a leftover value changes
      // the text and so fails the comparison.
      text += "(ch set)";
    }
  }
  return text;
}

// Uses a fresh decoder for each call and flushes at the end, as if the terminal had gone quiet.
// Without the Flush a lone Esc or half a character would stay inside the decoder and give no key.
std::vector<Key> Decode(const std::string& bytes) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  // The cast keeps bytes from 0x80 up in the range 128 to 255 where char is signed.
  for (char b : bytes) decoder.Feed(static_cast<std::uint8_t>(b), keys);
  decoder.Flush(keys);
  return keys;
}

// One row of the decoding table: raw bytes as a terminal sends them, and the complete list of keys
// they must give, in order.
struct Case {
  std::string bytes;
  std::vector<Key> keys;
};

// Each input is decoded, then flushed once at the end.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Plain keys
      {"a", {C('a')}},
      {" ~", {C(' '), C('~')}},
      {"\x7f", {Bksp}},
      {"\x08", {Bksp}},
      {"\t", {Tab}},
      {"\x03", {CtrlC}},
      {std::string(1, '\0'), {Other}},  // a lone NUL (xterm's Ctrl+Space)
      {"\x01\x1c\x1f", {Other, Other, Other}},

      // Enter in all its forms
      {"\r", {Enter}},
      {"\n", {Enter}},
      {"\r\n", {Enter}},
      {"\r\r", {Enter, Enter}},
      {"\n\n", {Enter, Enter}},
      {"\n\r", {Enter, Enter}},
      {"\r\n\n", {Enter, Enter}},
      {"\r\n\r\n", {Enter, Enter}},
      {"\ra\n", {Enter, C('a'), Enter}},
      {"\r\x1b[A\n", {Enter, Up, Enter}},
      // a telnet link's Enter is CR NUL: the NUL is no doorway prefix
      {std::string("\r\0", 2), {Enter}},
      {std::string("\r\0\r\0", 4), {Enter, Enter}},
      {std::string("\r\0\0G", 4), {Enter, Home}},
      {std::string("\r\0\n", 3), {Enter, Enter}},
      {std::string("\r\n\0", 3), {Enter, Other}},
      {std::string("\n\0G", 3), {Enter, Home}},
      {std::string("y\r\0n\r\0", 6), {C('y'), Enter, C('n'), Enter}},

      // Esc alone and doubled
      {"\x1b", {Esc}},
      {"\x1b\x1b", {Esc, Esc}},
      {"\x1b\x1b[A", {Esc, Up}},
      {"\x1b\x1b\x1b", {Esc, Esc, Esc}},

      // Alt+key is one key, whatever it modifies
      {"\x1b"
       "a",
       {Other}},
      {"\x1b"
       "ab",
       {Other, C('b')}},
      {"\x1b\x7f", {Other}},
      {"\x1b\x01", {Other}},
      {"\x1b\r\n", {Other}},
      {"\x1b\r\r", {Other, Enter}},
      {"\x1b\xc3\xa9z", {Other, C('z')}},
      {"\x1b\xe2\x94\x80", {Other}},
      {"\x1b\xc3"
       "a",
       {Other, C('a')}},
      {"\x1b\x80", {Esc, Other}},
      {"\x1b\xff", {Esc, Other}},

      // Cursor keys
      {"\x1b[A", {Up}},
      {"\x1b[B", {Down}},
      {"\x1b[C", {Right}},
      {"\x1b[D", {Left}},
      {"\x1bOA", {Up}},
      {"\x1bOB", {Down}},
      {"\x1bOC", {CtrlRight}},  // PuTTY, cursor keys in normal mode
      {"\x1bOD", {CtrlLeft}},
      {"\x1b[Ax", {Up, C('x')}},

      // Editing keys
      {"\x1b[H", {Home}},
      {"\x1bOH", {Home}},
      {"\x1b[1~", {Home}},
      {"\x1b[7~", {Home}},
      {"\x1b[F", {End}},
      {"\x1bOF", {End}},
      {"\x1b[4~", {End}},
      {"\x1b[8~", {End}},
      {"\x1b[2~", {Ins}},
      {"\x1b[3~", {Del}},
      {"\x1b[5~", {PgUp}},
      {"\x1b[6~", {PgDn}},

      // Ctrl+cursor keys
      {"\x1b[1;5D", {CtrlLeft}},
      {"\x1b[1;5C", {CtrlRight}},
      {"\x1b[5D", {CtrlLeft}},
      {"\x1b[5C", {CtrlRight}},
      {"\x1bO5D", {CtrlLeft}},
      {"\x1bO5C", {CtrlRight}},
      {"\x1bOd", {CtrlLeft}},
      {"\x1bOc", {CtrlRight}},
      {"\x1b[1;5F", {CtrlEnd}},
      {"\x1bO5F", {CtrlEnd}},
      {"\x1b[8^", {CtrlEnd}},
      {"\x1b[4;5~", {CtrlEnd}},

      // st
      {"\x1b[4h", {Ins}},
      {"\x1b[P", {Del}},
      {"\x1b[J", {CtrlEnd}},

      // ANSI-BBS terminals, whatever the profile: no other terminal sends these
      {"\x1b[K", {End}},
      {"\x1b[@", {Ins}},

      // NUL and a PC scan code (BBS terminals in doorway mode); any other scan code is unknown
      {std::string("\0\x47\0\x4f\0\x52\0\x53", 8), {Home, End, Ins, Del}},
      {std::string("\0\x4b\0\x4d\0\x48\0\x50\0\x49\0\x51", 12), {Left, Right, Up, Down, PgUp, PgDn}},
      {std::string("\0\x73\0\x74\0\x75", 6), {CtrlLeft, CtrlRight, CtrlEnd}},
      {std::string("\0\x3b\0\x3c\0\x3d\0\x3e\0\x3f", 10), {F(1), F(2), F(3), F(4), F(5)}},
      {std::string("\0\x40\0\x41\0\x42\0\x43\0\x44", 10), {F(6), F(7), F(8), F(9), F(10)}},
      {std::string("\0\x85\0\x86", 4), {F(11), F(12)}},
      {std::string("\0\x01\0G\0\0\0\x1b", 8), {Other, Home, Other, Other}},
      {std::string("\0\x45\0\x87"
                   "a",
                   5),
       {Other, Other, C('a')}},

      // Function keys with Shift, Ctrl or Alt are function keys
      {"\x1b[1;2P\x1b[1;5Q\x1b[1;3R\x1b[1;8S", {F(1), F(2), F(3), F(4)}},
      {"\x1b[11;2~\x1b[15;5~\x1b[17;3~\x1b[21;6~", {F(1), F(5), F(6), F(10)}},
      {"\x1b[23;2~\x1b[24;16~", {F(11), F(12)}},
      {"\x1b[16;2~\x1b[22;5~\x1b[25;2~\x1b[3;5~", {Other, Other, Other, Other}},
      {"\x1b[1;17P\x1b[1;0P\x1b[2;2P\x1b[15;2;3~", {Other, Other, Other, Other}},

      // Function keys
      {"\x1bOP", {F(1)}},
      {"\x1bOQ", {F(2)}},
      {"\x1bOR", {F(3)}},
      {"\x1bOS", {F(4)}},
      {"\x1b[[A", {F(1)}},
      {"\x1b[[B", {F(2)}},
      {"\x1b[[C", {F(3)}},
      {"\x1b[[D", {F(4)}},
      {"\x1b[[E", {F(5)}},
      {"\x1b[11~", {F(1)}},
      {"\x1b[12~", {F(2)}},
      {"\x1b[13~", {F(3)}},
      {"\x1b[14~", {F(4)}},
      {"\x1b[15~", {F(5)}},
      {"\x1b[17~", {F(6)}},
      {"\x1b[18~", {F(7)}},
      {"\x1b[19~", {F(8)}},
      {"\x1b[20~", {F(9)}},
      {"\x1b[21~", {F(10)}},
      {"\x1b[23~", {F(11)}},
      {"\x1b[24~", {F(12)}},

      // Application keypad
      {"\x1bOM", {Enter}},
      {"\x1bOj\x1bOk\x1bOl\x1bOm\x1bOn\x1bOo", {C('*'), C('+'), C(','), C('-'), C('.'), C('/')}},
      {"\x1bOp\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx\x1bOy",
       {C('0'), C('1'), C('2'), C('3'), C('4'), C('5'), C('6'), C('7'), C('8'), C('9')}},

      // Unknown but well formed: consumed whole
      {"\x1b[1;2A", {Other}},  // Shift+Up
      {"\x1b[1;3C", {Other}},  // Alt+Right
      {"\x1b[1;6D", {Other}},  // Ctrl+Shift+Left
      {"\x1b[1;5A", {Other}},  // Ctrl+Up
      {"\x1bO5A", {Other}},
      {"\x1b[Z", {Other}},  // Shift+Tab
      {"\x1b[16~", {Other}},
      {"\x1b[200~x", {Other, C('x')}},
      {"\x1b[12;40R", {Other}},  // a cursor position report
      {"\x1b[?1;2c", {Other}},
      {"\x1b[ q", {Other}},
      {"\x1b[[Z", {Other}},
      {"\x1b[[[", {Other}},
      {"\x1bOx\x1bOz", {C('8'), Other}},
      {"\x1b[" + std::string(40, '1') + "~a", {Other, C('a')}},
      {"\x1b[" + std::string(40, ';') + "A", {Other}},

      // Broken sequences: the interrupting byte counts afresh
      {"\x1b[1\r", {Other, Enter}},
      {"\x1b[1;5\x1b[B", {Other, Down}},
      {"\x1b[\xc3\xa9", {Other, C(0x82)}},
      {"\x1b[\x7f", {Other, Bksp}},
      {"\x1bO\x03", {Other, CtrlC}},
      {"\x1b[[\r\n", {Other, Enter}},
      {"\x1b[[\x80", {Other, Other}},
      {"\x1b[" + std::string(40, '1') + "\t", {Other, Tab}},

      // Cut short by Flush
      {"\x1b[", {Other}},
      {"\x1b[1;5", {Other}},
      {"\x1bO", {Other}},
      {"\x1b[[", {Other}},
      {"\xc3", {Other}},
      {"\xe2\x94", {Other}},
      {"\xf0\x9f\x98", {Other}},
      {"\x1b\xc3", {Other}},

      // UTF-8 to code page 437
      {"\xc3\xa9", {C(0x82)}},         // e acute
      {"\xc2\xa3", {C(0x9C)}},         // pound sign
      {"\xc3\x9f", {C(0xE1)}},         // sharp s
      {"\xe2\x94\x80", {C(0xC4)}},     // box drawing horizontal
      {"\xc2\xa0", {C(0xFF)}},         // no-break space
      {"\xce\xb2", {C(0xE1)}},         // Greek beta
      {"\xe2\x98\xba", {Unmappable}},  // smiling face, the glyph of 0x01
      {"\xe2\x99\xaa", {Unmappable}},  // eighth note, the glyph of 0x0D
      {"\xe2\x82\xac", {Unmappable}},  // euro sign
      {"\xf0\x9f\x98\x80", {Unmappable}},
      {"\xf4\x8f\xbf\xbf", {Unmappable}},
      {"\xc2\x9b", {Other}},  // C1 CSI
      {"\xc2\x80", {Other}},
      {"a\xc3\xa9"
       "b",
       {C('a'), C(0x82), C('b')}},

      // Invalid UTF-8: one Other per bad sequence, never a character
      {"\x80", {Other}},
      {"\xbf\x80", {Other, Other}},
      {"\xc0\xaf", {Other}},  // overlong '/'
      {"\xc1\xbf", {Other}},
      {"\xe0\x80\xaf", {Other}},
      {"\xf0\x80\x80\xaf", {Other}},
      {"\xe0\x83\xa9", {Other}},  // overlong e acute
      {"\xf0\x80\x83\xa9", {Other}},
      {"\xed\xa0\x80", {Other}},      // surrogate
      {"\xf4\x90\x80\x80", {Other}},  // beyond U+10FFFF
      {"\xf5\x80\x80\x80", {Other}},
      {"\xf8\x88\x80\x80\x80", {Other, Other, Other, Other, Other}},
      {"\xfe\xff", {Other, Other}},
      {"\xc3"
       "a",
       {Other, C('a')}},
      {"\xe2\x94"
       "a",
       {Other, C('a')}},
      {"\xc3\xc3\xa9", {Other, C(0x82)}},
      {"\xc3\x1b[A", {Other, Up}},
      {"\xc3\r\n", {Other, Enter}},
  };
  return cases;
}

TEST(KeyDecoder, DecodesTheTable) {
  for (const Case& c : Cases()) {
    // The bytes are printed in escaped form, since raw escape sequences would act on the terminal
    // that shows the test output.
    EXPECT_EQ(Describe(Decode(c.bytes)), Describe(c.keys)) << "bytes: " << testing::PrintToString(c.bytes);
  }
}

// A read may end anywhere: the state must carry over, and a decoder that says nothing is
// pending must have nothing for Flush to complete (else the caller would block on it).
TEST(KeyDecoder, SplitReadsGiveTheSameKeys) {
  for (const Case& c : Cases()) {
    // Cuts after 1 up to size - 1 bytes, so "\x1b[A" is tried as 1+2 and 2+1. Inputs of a single
    // byte have no cut and are skipped.
    for (std::size_t split = 1; split < c.bytes.size(); ++split) {
      KeyDecoder decoder;
      std::vector<Key> keys;
      for (std::size_t i = 0; i < split; ++i) decoder.Feed(static_cast<std::uint8_t>(c.bytes[i]), keys);
      // Checks one direction only: not pending must mean nothing to flush. A CR shows the
      // difference, as its Enter is already out and the decoder is not pending, though it still
      // remembers to swallow a following LF.
      if (!decoder.Pending()) {
        // Flushes a copy, because flushing the decoder under test would clear the partial state
        // that the second half of the input depends on.
        KeyDecoder flushed = decoder;
        std::vector<Key> extra;
        flushed.Flush(extra);
        EXPECT_TRUE(extra.empty()) << "not pending yet flushes " << Describe(extra) << " after " << split
                                   << " bytes of " << testing::PrintToString(c.bytes);
      }
      for (std::size_t i = split; i < c.bytes.size(); ++i) {
        decoder.Feed(static_cast<std::uint8_t>(c.bytes[i]), keys);
      }
      // The expected lists assume one Flush after the last byte, just as in Decode.
      decoder.Flush(keys);
      EXPECT_EQ(Describe(keys), Describe(c.keys))
          << "split after " << split << " bytes of " << testing::PrintToString(c.bytes);
    }
  }
}

TEST(KeyDecoder, PendingOnlyWhilePartial) {
  const struct {
    std::string bytes;
    bool pending;
  } cases[] = {
      {"", false},
      {"a", false},
      {"\r", true},  // an LF or NUL may still come with it
      {"\r\n", false},
      {"\ra", false},
      {"\x1b", true},
      {"\x1b\x1b", true},
      {"\x1b[", true},
      {"\x1b[1;", true},
      {"\x1bO", true},
      {"\x1b[[", true},
      {"\x1b[A", false},
      {"\xe2", true},
      {"\xe2\x94", true},
      {"\xe2\x94\x80", false},
      {"\x1b\xc3", true},
      {"\x1b"
       "a",
       false},
      {std::string(1, '\0'), true},
      {std::string("\0G", 2), false},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    std::vector<Key> keys;
    for (char b : c.bytes) decoder.Feed(static_cast<std::uint8_t>(b), keys);
    EXPECT_EQ(decoder.Pending(), c.pending) << testing::PrintToString(c.bytes);
    decoder.Flush(keys);
    EXPECT_FALSE(decoder.Pending()) << "after Flush: " << testing::PrintToString(c.bytes);
  }
}

// A character's bytes may come apart over a slow link; everything else waits the short Esc wait.
TEST(KeyDecoder, ACharacterWaitsLongerForItsBytesThanASequence) {
  const struct {
    std::string bytes;
    std::chrono::milliseconds wait;
  } cases[] = {
      {"\x1b", kEscWait},  {"\x1b[1;", kEscWait},   {std::string(1, '\0'), kEscWait}, {"\r", kEscWait},
      {"\xc3", kUtf8Wait}, {"\xe2\x94", kUtf8Wait}, {"\x1b\xc3", kUtf8Wait},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    std::vector<Key> keys;
    for (char b : c.bytes) decoder.Feed(static_cast<std::uint8_t>(b), keys);
    EXPECT_TRUE(decoder.Pending());
    EXPECT_EQ(decoder.PendingWait(), c.wait) << testing::PrintToString(c.bytes);
  }
  EXPECT_EQ(kUtf8Wait, std::chrono::seconds(1));
}

// A caller whose terminal may speak either: a well-formed UTF-8 character is that character, every
// other byte 0x80-0xFF the code page 437 letter it names, wherever a read ends.
TEST(KeyDecoder, EitherUtf8OrCodePage437) {
  TerminalProfile either = TerminalProfile::AnsiBbs();
  either.eitherKeys = true;
  const Case cases[] = {
      {"J\xc3\xbcrgen K\xc3\xb6hler",
       {C('J'), C(0x81), C('r'), C('g'), C('e'), C('n'), C(' '), C('K'), C(0x94), C('h'), C('l'), C('e'),
        C('r')}},
      {"J\x81rgen", {C('J'), C(0x81), C('r'), C('g'), C('e'), C('n')}},
      {"K\x94hler", {C('K'), C(0x94), C('h'), C('l'), C('e'), C('r')}},
      {"Stra\xe1"
       "e",
       {C('S'), C('t'), C('r'), C('a'), C(0xE1), C('e')}},      // a lead that gets no continuation
      {"Stra\xe1", {C('S'), C('t'), C('r'), C('a'), C(0xE1)}},  // nothing more: Flush
      {"\xe1\x82"
       "a",
       {C(0xE1), C(0x82), C('a')}},  // cut short after two bytes
      {"\xc3\r", {C(0xC3), Enter}},
      {"\xc0\xaf", {C(0xC0), C(0xAF)}},                            // overlong: never a character
      {"\xe0\x80\x80", {C(0xE0), C(0x80), C(0x80)}},               // overlong
      {"\xed\xa0\x80", {C(0xED), C(0xA0), C(0x80)}},               // a surrogate
      {"\xf4\x90\x80\x80", {C(0xF4), C(0x90), C(0x80), C(0x80)}},  // beyond U+10FFFF
      {"\xe2\x94\x80", {C(0xC4)}},                                 // U+2500, a horizontal line
      {"\xe2\x82\xac", {Unmappable}},                              // the euro sign: code page 437 has none
      {"\xc2\x9b", {Other}},                                       // U+009B, a C1 control
      {"\xff\xfe", {C(0xFF), C(0xFE)}},
      {"\x1b\xc3\xa9", {Other}},  // Alt+character
      {"\x1b[A\xc3\xa9", {Up, C(0x82)}},
  };
  for (const Case& c : cases) {
    {
      KeyDecoder decoder(either);
      std::vector<Key> keys;
      for (char b : c.bytes) decoder.Feed(static_cast<std::uint8_t>(b), keys);
      decoder.Flush(keys);
      EXPECT_EQ(Describe(keys), Describe(c.keys)) << testing::PrintToString(c.bytes);
    }
    // Split reads without a pause give the same keys.
    for (std::size_t split = 1; split < c.bytes.size(); ++split) {
      KeyDecoder decoder(either);
      std::vector<Key> keys;
      for (std::size_t i = 0; i < split; ++i) decoder.Feed(static_cast<std::uint8_t>(c.bytes[i]), keys);
      for (std::size_t i = split; i < c.bytes.size(); ++i)
        decoder.Feed(static_cast<std::uint8_t>(c.bytes[i]), keys);
      decoder.Flush(keys);
      EXPECT_EQ(Describe(keys), Describe(c.keys))
          << "split after " << split << " of " << testing::PrintToString(c.bytes);
    }
  }
  // A lead waits for its continuation as long as a character's bytes may take.
  KeyDecoder decoder(either);
  std::vector<Key> keys;
  decoder.Feed(0xC3, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(decoder.PendingWait(), kUtf8Wait);
  // Without the profile's flag a lone 0x81 stays a bad key under UTF-8, and a byte under CP437.
  EXPECT_EQ(Describe(Decode("\x81")), Describe({Other}));
}

// Three characters of ten bits at the line's speed, never less than a fast line's wait.
TEST(KeyDecoder, TheEscWaitFollowsTheLinesSpeed) {
  using std::chrono::milliseconds;
  const struct {
    long bitsPerSecond;
    milliseconds wait;
  } cases[] = {
      {0, kEscWait},           {-1, kEscWait},           {38400, kEscWait},
      {9600, kEscWait},        {1200, kEscWait},         {1000, kEscWait},
      {600, milliseconds(50)}, {300, milliseconds(100)}, {110, milliseconds(273)},
      {50, milliseconds(600)},
  };
  for (const auto& c : cases) EXPECT_EQ(EscWaitAtSpeed(c.bitsPerSecond), c.wait) << c.bitsPerSecond;

  // The decoder waits that long for a sequence's next byte and for a CR's LF or NUL; a
  // character's bytes keep their own, longer wait.
  const struct {
    std::string bytes;
    milliseconds wait;
  } pending[] = {
      {"\x1b", milliseconds(100)}, {"\x1b[1", milliseconds(100)}, {std::string(1, '\0'), milliseconds(100)},
      {"\r", milliseconds(100)},   {"\xc3", kUtf8Wait},
  };
  for (const auto& c : pending) {
    KeyDecoder decoder({}, EscWaitAtSpeed(300));
    std::vector<Key> keys;
    for (char b : c.bytes) decoder.Feed(static_cast<std::uint8_t>(b), keys);
    ASSERT_TRUE(decoder.Pending());
    EXPECT_EQ(decoder.PendingWait(), c.wait) << testing::PrintToString(c.bytes);
  }
  // At a line slower than any modem's the wait for a character's bytes is no shorter.
  KeyDecoder crawling({}, milliseconds(1500));
  std::vector<Key> keys;
  crawling.Feed(0xC3, keys);
  EXPECT_EQ(crawling.PendingWait(), milliseconds(1500));
}

// Once the Esc wait after a CR has run out (Flush), an LF or NUL is a key of its own: a lone LF
// is Enter, a NUL the doorway prefix again.
TEST(KeyDecoder, AnEnterTakesItsLfOrNulOnlyWithinTheEscWait) {
  const struct {
    std::string before;
    std::string after;
    std::vector<Key> keys;
  } cases[] = {
      {"\r", "\n", {Enter, Enter}},
      {"\r", std::string("\0G", 2), {Enter, Home}},
      {"\r", std::string(1, '\0'), {Enter, Other}},
      {"\r", "a", {Enter, C('a')}},
      {"\r\n", "\n", {Enter, Enter}},
      {std::string("\r\0", 2), std::string(1, '\0'), {Enter, Other}},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    std::vector<Key> keys;
    for (char b : c.before) decoder.Feed(static_cast<std::uint8_t>(b), keys);
    decoder.Flush(keys);
    EXPECT_FALSE(decoder.Pending());
    for (char b : c.after) decoder.Feed(static_cast<std::uint8_t>(b), keys);
    decoder.Flush(keys);
    EXPECT_EQ(Describe(keys), Describe(c.keys))
        << testing::PrintToString(c.before) << " then " << testing::PrintToString(c.after);
  }
}

// A telnet link outside BINARY marks the LF or NUL of its CR LF or CR NUL: folded into the Enter
// however long after the CR it comes (the Esc wait run out), fed as any byte after anything else.
TEST(KeyDecoder, AMarkedEnterEndIsFoldedAtAnyGap) {
  const struct {
    std::string before;
    char marked;
    std::string after;
    std::vector<Key> keys;
  } cases[] = {
      {"\r", '\n', "", {Enter}},
      {"\r", '\0', "G", {Enter, C('G')}},
      {"\r", '\0', std::string("\0G", 2), {Enter, Home}},
      {"\x1b\r", '\n', "", {Other}},  // Alt+Enter
      {"a", '\n', "", {C('a'), Enter}},
      {"\r\r", '\n', "\n", {Enter, Enter, Enter}},
  };
  for (const auto& c : cases) {
    for (bool late : {false, true}) {
      KeyDecoder decoder;
      std::vector<Key> keys;
      for (char b : c.before) decoder.Feed(static_cast<std::uint8_t>(b), keys);
      if (late) decoder.Flush(keys);
      decoder.FeedEnterEnd(static_cast<std::uint8_t>(c.marked), keys);
      for (char b : c.after) decoder.Feed(static_cast<std::uint8_t>(b), keys);
      decoder.Flush(keys);
      EXPECT_EQ(Describe(keys), Describe(c.keys))
          << testing::PrintToString(c.before) << (late ? " late" : " at once");
    }
  }
}

// The keys each family of terminals sends with its cursor keys in normal mode (no keypad
// switch), one row per terminal; an empty cell is a key the terminal sends nothing for.
TEST(KeyDecoder, TheKeysOfEachTerminalFamily) {
  // These are the columns of the table below; adding or moving a key here means changing each row
  // in the same way.
  const Key keys[] = {Home, End, Ins, Del, Left, Right, Up, Down, CtrlLeft, CtrlRight, CtrlEnd, F(1)};
  const struct {
    const char* terminal;
    std::vector<std::string> bytes;  // in the order of `keys`
  } rows[] = {
      {"xterm",
       {"\x1b[H", "\x1b[F", "\x1b[2~", "\x1b[3~", "\x1b[D", "\x1b[C", "\x1b[A", "\x1b[B", "\x1b[1;5D",
        "\x1b[1;5C", "\x1b[1;5F", "\x1bOP"}},
      {"VT220",
       {"\x1b[1~", "\x1b[4~", "\x1b[2~", "\x1b[3~", "\x1b[D", "\x1b[C", "\x1b[A", "\x1b[B", "", "", "",
        "\x1bOP"}},
      {"Linux console",
       {"\x1b[1~", "\x1b[4~", "\x1b[2~", "\x1b[3~", "\x1b[D", "\x1b[C", "\x1b[A", "\x1b[B", "", "", "",
        "\x1b[[A"}},
      {"rxvt-unicode",
       {"\x1b[7~", "\x1b[8~", "\x1b[2~", "\x1b[3~", "\x1b[D", "\x1b[C", "\x1b[A", "\x1b[B", "\x1bOd",
        "\x1bOc", "\x1b[8^", "\x1b[11~"}},
      {"GNU screen",
       {"\x1b[1~", "\x1b[4~", "\x1b[2~", "\x1b[3~", "\x1b[D", "\x1b[C", "\x1b[A", "\x1b[B", "\x1b[1;5D",
        "\x1b[1;5C", "\x1b[1;5F", "\x1bOP"}},
      {"tmux",
       {"\x1b[1~", "\x1b[4~", "\x1b[2~", "\x1b[3~", "\x1b[D", "\x1b[C", "\x1b[A", "\x1b[B", "\x1b[1;5D",
        "\x1b[1;5C", "\x1b[1;5F", "\x1bOP"}},
      {"PuTTY",
       {"\x1b[1~", "\x1b[4~", "\x1b[2~", "\x1b[3~", "\x1b[D", "\x1b[C", "\x1b[A", "\x1b[B", "\x1bOD",
        "\x1bOC", "", "\x1b[11~"}},
      {"st",
       {"\x1b[H", "\x1b[4~", "\x1b[4h", "\x1b[P", "\x1b[D", "\x1b[C", "\x1b[A", "\x1b[B", "\x1b[1;5D",
        "\x1b[1;5C", "\x1b[J", "\x1bOP"}},
      {"kitty, alacritty, konsole, foot",
       {"\x1b[H", "\x1b[F", "\x1b[2~", "\x1b[3~", "\x1b[D", "\x1b[C", "\x1b[A", "\x1b[B", "\x1b[1;5D",
        "\x1b[1;5C", "\x1b[1;5F", "\x1bOP"}},
      {"BBS terminal, doorway mode",
       {std::string("\0\x47", 2), std::string("\0\x4f", 2), std::string("\0\x52", 2),
        std::string("\0\x53", 2), std::string("\0\x4b", 2), std::string("\0\x4d", 2),
        std::string("\0\x48", 2), std::string("\0\x50", 2), std::string("\0\x73", 2),
        std::string("\0\x74", 2), std::string("\0\x75", 2), std::string("\0\x3b", 2)}},
  };
  for (const auto& row : rows) {
    // Stops the test on a row of the wrong length, before the loop below indexes past its end.
    ASSERT_EQ(row.bytes.size(), std::size(keys)) << row.terminal;
    for (std::size_t k = 0; k < std::size(keys); ++k) {
      // Decoding an empty string gives no key at all, so an empty cell cannot be compared with the
      // key of its column.
      if (row.bytes[k].empty()) continue;
      EXPECT_EQ(Describe(Decode(row.bytes[k])), Describe({keys[k]}))
          << row.terminal << ": " << testing::PrintToString(row.bytes[k]);
    }
  }
}

// Bytes from a terminal that does not speak UTF-8 must never be taken as characters.
TEST(KeyDecoder, RawHighBytesAreNeverCharacters) {
  // The counter is an int because a std::uint8_t would wrap from 0xFF to 0 and the loop would not
  // end.
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string alone(1, static_cast<char>(b));
    // A lead byte such as 0xC3 is held and becomes Other only through the Flush in Decode, while a
    // stray continuation byte such as 0x80 needs no Flush. Both must look the same here.
    EXPECT_EQ(Describe(Decode(alone)), Describe({Other})) << "byte " << b;
    // The letter after a bad byte must survive: 0xC3 followed by 'A' is a broken character, so it
    // gives Other and the 'A' is then decoded on its own.
    EXPECT_EQ(Describe(Decode(alone + "A")), Describe({Other, C('A')})) << "byte " << b;
  }
}

TEST(KeyDecoder, EveryGlyphTypedComesBackAsItsByte) {
  // Goes from byte to glyph to UTF-8 and back through the decoder. Byte 0x82 is e acute, sent as
  // C3 A9, and must return as 0x82. This also needs each typable glyph to lead back to one byte
  // only.
  for (int b = 0x01; b <= 0xFF; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    std::string utf8;
    AppendUtf8(utf8, Cp437Glyph(byte));
    // Code page 437 has glyphs for the control positions too, but typing one must not put a
    // control byte into an entry: the glyph of 0x0D would otherwise arrive as a carriage return.
    const bool control = b < 0x20 || b == 0x7F;
    EXPECT_EQ(Describe(Decode(utf8)), Describe({control ? Unmappable : C(byte)})) << "byte " << b;
  }
}

}  // namespace
}  // namespace grelm
