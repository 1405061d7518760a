#include "door/caller_charset.h"

#include "door/connection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace grelm::door {
namespace {

TEST(CallerCharset, WhichConnectionsAreLearnt) {
  using C = CommType;
  const struct {
    DoorCharset charset;
    CommType comm;
    Emulation emulation;
    OutputCharset out;
  } cases[] = {
      {DoorCharset::Auto, C::Telnet, Emulation::Ansi, OutputCharset::Learn},
      {DoorCharset::Auto, C::Serial, Emulation::Ansi, OutputCharset::Learn},
      // The BBS converts what goes through its standard I/O and its own terminal.
      {DoorCharset::Auto, C::Stdio, Emulation::Ansi, OutputCharset::Cp437},
      {DoorCharset::Auto, C::Local, Emulation::Ansi, OutputCharset::Cp437},
      // An ASCII caller gets no question.
      {DoorCharset::Auto, C::Telnet, Emulation::Ascii, OutputCharset::Cp437},
      {DoorCharset::Cp437, C::Telnet, Emulation::Ansi, OutputCharset::Cp437},
      {DoorCharset::Utf8, C::Telnet, Emulation::Ansi, OutputCharset::Utf8},
      {DoorCharset::Utf8, C::Stdio, Emulation::Ansi, OutputCharset::Utf8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseOutputCharset(c.charset, c.comm, c.emulation), c.out)
        << static_cast<int>(c.charset) << " " << static_cast<int>(c.comm);
  }
  EXPECT_TRUE(KeysEither(DoorCharset::Auto));
  EXPECT_FALSE(KeysEither(DoorCharset::Cp437));
  EXPECT_FALSE(KeysEither(DoorCharset::Utf8));
}

TEST(CallerCharset, TheTerminalTypes) {
  const struct {
    const char* name;
    TypeSays says;
  } cases[] = {
      {"xterm", TypeSays::Utf8},      {"XTERM-256COLOR", TypeSays::Utf8}, {"xterm-kitty", TypeSays::Utf8},
      {"ANSI-BBS", TypeSays::Cp437},  {"ansi", TypeSays::Cp437},          {"ANSI-256COLOR", TypeSays::Cp437},
      {"syncterm", TypeSays::Cp437},  {"SyncTERM", TypeSays::Cp437},      {"PCANSI", TypeSays::Cp437},
      {"vt100", TypeSays::Nothing},   {"linux", TypeSays::Nothing},       {"", TypeSays::Nothing},
      {"xter", TypeSays::Nothing},    {"syncterm2", TypeSays::Nothing},   {"pcansix", TypeSays::Nothing},
      {"UNKNOWN", TypeSays::Nothing}, {"an", TypeSays::Nothing},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyTerminalType(c.name), c.says) << c.name;
}

TEST(CallerCharset, TheCursorReport) {
  const struct {
    std::string bytes;
    bool report;
    int row;
    int column;
  } cases[] = {
      {"\x1b[24;3R", true, 24, 3},
      {"\x1b[1;2R", true, 1, 2},
      {"\x1b[;2R", true, 1, 2},
      {"\x1b[5;R", true, 5, 1},
      {"\x1b[9999;9999R", true, 9999, 9999},
      {"\x1b[10000;1R", false, 0, 0},
      {"\x1b[1R", false, 0, 0},
      {"\x1b[1;2", false, 0, 0},
      {"\x1b[1;2;3R", false, 0, 0},
      {"\x1b[1;5D", false, 0, 0},
      {"\x1b[A", false, 0, 0},
      {"[1;2R", false, 0, 0},
      {"\x1b[1;2Rx", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const auto& c : cases) {
    const std::optional<CursorReport> report = ParseCursorReport(c.bytes);
    ASSERT_EQ(report.has_value(), c.report) << testing::PrintToString(c.bytes);
    if (report) {
      EXPECT_EQ(report->row, c.row);
      EXPECT_EQ(report->column, c.column);
    }
  }
}

// Feeds `bytes` to a watching catcher in two reads cut at `cut`, then releases what it holds.
std::string Caught(CursorReportCatcher& catcher, const std::string& bytes, std::size_t cut) {
  std::vector<std::size_t> marks;
  std::string first = bytes.substr(0, cut);
  std::string second = bytes.substr(cut);
  catcher.Take(first, marks);
  catcher.Take(second, marks);
  std::string rest;
  catcher.Release(rest);
  return first + second + rest;
}

// The answer is taken out of the keys however the reads cut it, even long after the wait (the
// late answer): it never reaches the keys. Keys that look like its start stay keys, and a
// report after the first one is a key sequence again.
TEST(CallerCharset, TheReportNeverBecomesKeys) {
  const struct {
    std::string bytes;
    std::string keys;
    int column;  // 0: no report
  } cases[] = {
      {"\x1b[1;3R", "", 3},
      {"ab\x1b[12;2Rcd", "abcd", 2},
      {"\x1b[A\x1b[1;3R", "\x1b[A", 3},
      {"\x1b[1;5D", "\x1b[1;5D", 0},           // Ctrl+Left
      {"\x1b\x1b[1;3R", "\x1b", 3},            // Esc, then the answer
      {"\x1b[1;3R\x1b[1;2R", "\x1b[1;2R", 3},  // only the first
      {"\x1b[12345;1R", "\x1b[12345;1R", 0},
      {"x\x1b", "x\x1b", 0},  // a lone Esc, given back
  };
  for (const auto& c : cases) {
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      CursorReportCatcher catcher;
      catcher.Watch();
      EXPECT_EQ(Caught(catcher, c.bytes, cut), c.keys) << testing::PrintToString(c.bytes) << " cut " << cut;
      const std::optional<CursorReport> report = catcher.TakeReport();
      EXPECT_EQ(report ? report->column : 0, c.column) << testing::PrintToString(c.bytes);
      EXPECT_FALSE(catcher.TakeReport()) << "once";
    }
  }
  // Before the request nothing is taken or held.
  CursorReportCatcher idle;
  std::vector<std::size_t> marks;
  std::string keys = "\x1b[1;3R\x1b";
  idle.Take(keys, marks);
  EXPECT_EQ(keys, "\x1b[1;3R\x1b");
  EXPECT_FALSE(idle.Holding());
}

TEST(CallerCharset, TheEnterMarksMoveWithTheirBytes) {
  CursorReportCatcher catcher;
  catcher.Watch();
  std::vector<std::size_t> marks;
  std::string first = "a\r\n\x1b[2";
  marks = {2};
  catcher.Take(first, marks);
  EXPECT_EQ(first, "a\r\n");
  EXPECT_EQ(marks, std::vector<std::size_t>{2});
  EXPECT_TRUE(catcher.Holding());
  std::string second = ";3Rb\r\n";
  marks = {5};
  catcher.Take(second, marks);
  EXPECT_EQ(second, "b\r\n");
  EXPECT_EQ(marks, std::vector<std::size_t>{2});
}

TEST(CallerCharset, TheProbesAnswer) {
  const CursorReport utf8{5, 2};
  const CursorReport cp437{5, 3};
  {
    // Serial: the column alone tells.
    CharsetProbe probe(false);
    EXPECT_FALSE(probe.Settled());
    EXPECT_FALSE(probe.Utf8());
    probe.Report(utf8);
    EXPECT_TRUE(probe.Settled());
    EXPECT_TRUE(probe.Utf8());
  }
  {
    CharsetProbe probe(false);
    probe.Report(cp437);
    EXPECT_TRUE(probe.Settled());
    EXPECT_FALSE(probe.Utf8());
  }
  {
    // Telnet: a terminal type that tells wins, whatever the column says.
    CharsetProbe probe(true);
    probe.Report(utf8);
    EXPECT_FALSE(probe.Settled()) << "the terminal type may still come";
    probe.TerminalType("ANSI-BBS");
    EXPECT_TRUE(probe.Settled());
    EXPECT_FALSE(probe.Utf8());
  }
  {
    CharsetProbe probe(true);
    probe.TerminalType("xterm-256color");
    EXPECT_TRUE(probe.Settled());
    EXPECT_TRUE(probe.Utf8());
  }
  {
    // A type that tells nothing (or none): the column.
    CharsetProbe probe(true);
    probe.TerminalType("VT100");
    EXPECT_FALSE(probe.Settled());
    probe.Report(utf8);
    EXPECT_TRUE(probe.Settled());
    EXPECT_TRUE(probe.Utf8());
  }
  {
    // Nothing by the end of the wait: code page 437, and what comes later changes nothing.
    CharsetProbe probe(true);
    probe.Decide();
    probe.Report(utf8);
    probe.TerminalType("xterm");
    EXPECT_FALSE(probe.Utf8());
  }
  {
    // A column that is neither one nor two moved: code page 437.
    CharsetProbe probe(false);
    probe.Report({1, 1});
    EXPECT_FALSE(probe.Utf8());
  }
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

Connection::Received Receive(Connection& connection, const std::string& bytes) {
  Connection::Received out;
  connection.Receive(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out);
  return out;
}

// The stage as the door runs it: the question in the opening, the terminal type asked for, the
// answers taken out of the caller's data wherever they fall, the Enter marks kept right.
TEST(CallerCharset, TheConnectionAsksAndTakesTheAnswersOut) {
  {
    Connection telnet(true, true);
    const std::string opening = telnet.Start();
    EXPECT_NE(opening.find(Bytes({255, 253, 24})), std::string::npos) << "DO TERMINAL-TYPE";
    // Outside BINARY the request's bare CR goes as CR NUL.
    EXPECT_NE(opening.find(std::string("\r\0\xc3\xa9\x1b[6n", 8)), std::string::npos);
    EXPECT_FALSE(telnet.CharsetSettled());
    EXPECT_EQ(Receive(telnet, Bytes({255, 251, 24})).reply, Bytes({255, 250, 24, 1, 255, 240}));
    const Connection::Received keys = Receive(telnet, "a\r\n\x1b[3;2Rb\r\n");
    EXPECT_EQ(keys.data, "a\r\nb\r\n");
    EXPECT_EQ(keys.enterEnds, (std::vector<std::size_t>{2, 5}));
    EXPECT_FALSE(telnet.CharsetSettled()) << "the terminal type may still tell";
    Receive(telnet, Bytes({255, 250, 24, 0, 'S', 'Y', 'N', 'C', 'T', 'E', 'R', 'M', 255, 240}));
    EXPECT_TRUE(telnet.CharsetSettled());
    EXPECT_FALSE(telnet.DecideCharset()) << "SyncTERM is code page 437, whatever the column";
  }
  {
    // A serial line: no protocol, only the column; an answer cut by reads is still taken out.
    Connection serial(false, true);
    EXPECT_EQ(serial.Start(), "\r\xc3\xa9\x1b[6n");
    EXPECT_EQ(Receive(serial, "x\x1b[1").data, "x");
    EXPECT_TRUE(serial.Holding());
    EXPECT_EQ(Receive(serial, ";2Ry").data, "y");
    EXPECT_TRUE(serial.CharsetSettled());
    EXPECT_TRUE(serial.DecideCharset());
  }
  {
    // Nothing came in time: code page 437, and the late answer is still no key.
    Connection serial(false, true);
    serial.Start();
    EXPECT_FALSE(serial.DecideCharset());
    EXPECT_EQ(Receive(serial, "\x1b[1;2R").data, "");
    EXPECT_FALSE(serial.DecideCharset());
  }
  {
    // Not asked for: nothing is sent, and the bytes are the caller's.
    Connection plain(false, false);
    EXPECT_EQ(plain.Start(), "");
    EXPECT_TRUE(plain.CharsetSettled());
    EXPECT_EQ(Receive(plain, "\x1b[1;2R").data, "\x1b[1;2R");
    Connection telnet(true, false);
    EXPECT_EQ(telnet.Start().find(Bytes({255, 253, 24})), std::string::npos);
  }
}

}  // namespace
}  // namespace grelm::door
