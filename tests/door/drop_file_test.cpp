#include "door/drop_file.h"

#include <gtest/gtest.h>

#include <vector>

namespace grelm::door {
namespace {

// The eleven lines of a DOOR32.SYS with `line` (counted from 1) replaced.
std::string Door32(std::vector<std::pair<int, std::string>> changes = {}, const char* end = "\r\n") {
  std::vector<std::string> lines = {"2",     "5",  "38400", "Shanty BBS", "17", "Marta Kessler",
                                    "Marta", "30", "42",    "1",          "3"};
  for (auto& [line, value] : changes) lines[static_cast<std::size_t>(line - 1)] = value;
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// A 52-line DOOR.SYS.
std::string DoorSys(std::vector<std::pair<int, std::string>> changes = {}, int count = 52) {
  std::vector<std::string> lines(52, "0");
  lines[0] = "COM1:";
  lines[3] = "4";
  lines[17] = "95";
  lines[18] = "2";
  lines[19] = "GR";
  lines[20] = "23";
  for (auto& [line, value] : changes) lines[static_cast<std::size_t>(line - 1)] = value;
  std::string text;
  for (int i = 0; i < count; ++i) text += lines[static_cast<std::size_t>(i)] + "\r\n";
  return text;
}

TEST(DropFile, Door32WithCrLfOrLf) {
  for (const char* end : {"\r\n", "\n"}) {
    DropFileResult result = ParseDropFile(Door32({}, end));
    ASSERT_TRUE(result.drop) << result.fault;
    EXPECT_EQ(result.drop->format, DropFile::Format::Door32);
    EXPECT_EQ(result.drop->comm, CommType::Telnet);
    EXPECT_EQ(result.drop->handle, 5);
    EXPECT_EQ(result.drop->handleLine, 2);
    EXPECT_EQ(result.drop->secondsLeft, 42 * 60);
    EXPECT_EQ(result.drop->emulation, Emulation::Ansi);
    EXPECT_EQ(result.drop->node, 3);
  }
}

TEST(DropFile, Door32Values) {
  struct Case {
    std::vector<std::pair<int, std::string>> changes;
    CommType comm;
    std::optional<int> seconds;
    Emulation emulation;
  };
  const Case cases[] = {
      {{{1, "0"}, {2, "junk"}}, CommType::Local, 42 * 60, Emulation::Ansi},  // no handle read for local
      {{{1, "1"}}, CommType::Serial, 42 * 60, Emulation::Ansi},
      {{{9, "0"}}, CommType::Telnet, std::nullopt, Emulation::Ansi},
      {{{9, "32767"}}, CommType::Telnet, 32767 * 60, Emulation::Ansi},
      {{{9, "32768"}}, CommType::Telnet, std::nullopt, Emulation::Ansi},
      {{{9, "-1"}}, CommType::Telnet, std::nullopt, Emulation::Ansi},
      {{{9, "lots"}}, CommType::Telnet, std::nullopt, Emulation::Ansi},
      {{{10, "0"}}, CommType::Telnet, 42 * 60, Emulation::Ascii},
      {{{10, "2"}}, CommType::Telnet, 42 * 60, Emulation::Ansi},
      {{{10, "4"}}, CommType::Telnet, 42 * 60, Emulation::Ansi},
  };
  for (const Case& c : cases) {
    DropFileResult result = ParseDropFile(Door32(c.changes));
    ASSERT_TRUE(result.drop) << result.fault;
    EXPECT_EQ(result.drop->comm, c.comm);
    EXPECT_EQ(result.drop->secondsLeft, c.seconds);
    EXPECT_EQ(result.drop->emulation, c.emulation);
  }
  // Lines beyond the eleventh are ignored.
  EXPECT_TRUE(ParseDropFile(Door32() + "more\r\nand more\r\n").drop);
}

TEST(DropFile, DoorSysValues) {
  struct Case {
    std::vector<std::pair<int, std::string>> changes;
    int count;
    CommType comm;
    std::optional<int> seconds;
    Emulation emulation;
  };
  const Case cases[] = {
      {{}, 52, CommType::Stdio, 95, Emulation::Ansi},
      {{}, 31, CommType::Stdio, 95, Emulation::Ansi},  // the old 31-line file
      {{{1, "COM0:"}}, 52, CommType::Local, 95, Emulation::Ansi},
      {{{1, "com2:"}}, 52, CommType::Stdio, 95, Emulation::Ansi},
      {{{18, "none"}}, 52, CommType::Stdio, 120, Emulation::Ansi},  // then line 19's minutes
      {{{18, "0"}, {19, "0"}}, 52, CommType::Stdio, std::nullopt, Emulation::Ansi},
      // Line 18 counts only from 1 to 32767; line 19 then decides, by the same range.
      {{{18, "0"}, {19, "1"}}, 52, CommType::Stdio, 60, Emulation::Ansi},
      {{{18, "32768"}, {19, "32767"}}, 52, CommType::Stdio, 32767 * 60, Emulation::Ansi},
      {{{18, "32767"}, {19, "1"}}, 52, CommType::Stdio, 32767, Emulation::Ansi},
      {{{18, "0"}, {19, "32768"}}, 52, CommType::Stdio, std::nullopt, Emulation::Ansi},
      {{{18, "99999"}, {19, "99999"}}, 52, CommType::Stdio, std::nullopt, Emulation::Ansi},
      {{{20, "NG"}}, 52, CommType::Stdio, 95, Emulation::Ascii},
      {{{20, "7E"}}, 52, CommType::Stdio, 95, Emulation::Ascii},
      {{{20, "gr "}}, 52, CommType::Stdio, 95, Emulation::Ansi},
      {{{21, "junk"}}, 52, CommType::Stdio, 95, Emulation::Ansi},  // the page length is not used
  };
  for (const Case& c : cases) {
    DropFileResult result = ParseDropFile(DoorSys(c.changes, c.count));
    ASSERT_TRUE(result.drop) << result.fault;
    EXPECT_EQ(result.drop->format, DropFile::Format::DoorSys);
    EXPECT_EQ(result.drop->comm, c.comm);
    EXPECT_EQ(result.drop->node, 4);
    EXPECT_EQ(result.drop->secondsLeft, c.seconds);
    EXPECT_EQ(result.drop->emulation, c.emulation);
  }
}

// A serial line's rate sets how long a key's bytes may come apart; a telnet call's rate (the BBS's
// habit is 38400 or 115200 whatever the link) and a local one's are not used.
TEST(DropFile, TheSerialLinesRate) {
  struct Case {
    std::string text;
    long rate;
  };
  const Case cases[] = {
      {Door32({{1, "1"}, {3, "300"}}), 300},
      {Door32({{1, "1"}, {3, " 1200 "}}), 1200},
      {Door32({{1, "1"}, {3, "2400 BAUD,N,8,1"}}), 2400},
      {Door32({{1, "1"}, {3, "38400"}}), 38400},
      {Door32({{1, "1"}, {3, "0"}}), 0},
      {Door32({{1, "1"}, {3, "fast"}}), 0},
      {Door32({{1, "1"}, {3, ""}}), 0},
      {Door32({{1, "1"}, {3, "9999999999"}}), 0},
      {Door32({{1, "2"}, {3, "300"}}), 0},  // telnet
      {Door32({{1, "0"}, {3, "300"}}), 0},  // local
      {DoorSys({{2, "300"}}), 300},
      {DoorSys({{2, "19200"}}), 19200},
      {DoorSys({{2, "0"}}), 0},
      {DoorSys({{1, "COM0:"}, {2, "300"}}), 0},  // local
  };
  for (const Case& c : cases) {
    DropFileResult result = ParseDropFile(c.text);
    ASSERT_TRUE(result.drop) << result.fault;
    EXPECT_EQ(result.drop->lineRate, c.rate) << testing::PrintToString(c.text.substr(0, 40));
  }
}

TEST(DropFile, EveryFaultNamesItsLine) {
  struct Case {
    std::string text;
    int line;
    const char* fault;
  };
  const Case cases[] = {
      {"", 0, "the file is empty"},
      {"2\r\n5\r\n", 0, "a DOOR32.SYS needs 11 lines, this one has 2"},
      {DoorSys({}, 19), 0, "a DOOR.SYS needs at least 20 lines, this one has 19"},
      {Door32({{1, "3"}}), 1, "the comm type 3 is not 0, 1 or 2"},
      {Door32({{1, "telnet"}}), 1,
       "\"telnet\" is neither a DOOR32.SYS comm type (0, 1 or 2) nor a DOOR.SYS port (COMn:)"},
      {Door32({{2, "five"}}), 2, "the handle \"five\" is not a number"},
      {Door32({{2, ""}}), 2, "the handle \"\" is not a number"},
      {Door32({{2, "-2"}}), 2, "the handle \"-2\" is not a number"},
      // The usual "no handle", for a caller the BBS keeps on the door's standard input and output.
      {Door32({{2, "-1"}}), 2,
       "the handle -1 hands over no connection; for a caller on standard input and output give --stdio"},
      {Door32({{1, "1"}, {2, " -1 "}}), 2,
       "the handle -1 hands over no connection; for a caller on standard input and output give --stdio"},
      {Door32({{10, "ANSI"}}), 10, "the emulation \"ANSI\" is not 0 (ASCII) or 1 to 4 (ANSI)"},
      {Door32({{10, "5"}}), 10, "the emulation \"5\" is not 0 (ASCII) or 1 to 4 (ANSI)"},
      {Door32({{11, "one"}}), 11, "the node \"one\" is not a number"},
      {Door32({{11, "-1"}}), 11, "the node \"-1\" is not a number"},
      {DoorSys({{4, "x"}}), 4, "the node \"x\" is not a number"},
      {Door32({{11, "100000"}}), 11, "the node \"100000\" is out of range (0 to 99999)"},
      {Door32({{11, "12345678901"}}), 11, "the node \"12345678901\" is out of range (0 to 99999)"},
      {DoorSys({{4, "100000"}}), 4, "the node \"100000\" is out of range (0 to 99999)"},
      {DoorSys({{20, "RIP"}}), 20, "the graphics mode \"RIP\" is not GR, NG or 7E"},
  };
  for (const Case& c : cases) {
    DropFileResult result = ParseDropFile(c.text);
    EXPECT_FALSE(result.drop) << c.fault;
    EXPECT_EQ(result.line, c.line) << c.fault;
    EXPECT_EQ(result.fault, c.fault);
  }
}

// With --stdio the handle means nothing: a BBS that runs its doors on a pseudo-terminal writes
// `-1`, `0` or whatever it has; every other line is read as always.
TEST(DropFile, WithStdioTheHandleIsNotRead) {
  for (const char* comm : {"0", "1", "2"}) {
    for (const char* handle : {"-1", "0", "junk", "", "99999999999"}) {
      DropFileResult result = ParseDropFile(Door32({{1, comm}, {2, handle}}), true);
      ASSERT_TRUE(result.drop) << comm << " " << handle << ": " << result.fault;
      EXPECT_EQ(result.drop->handleLine, 0);
      EXPECT_EQ(result.drop->node, 3);
      EXPECT_EQ(result.drop->secondsLeft, 42 * 60);
    }
  }
  // The other lines' faults stay.
  DropFileResult result = ParseDropFile(Door32({{2, "-1"}, {11, "one"}}), true);
  EXPECT_FALSE(result.drop);
  EXPECT_EQ(result.line, 11);
  EXPECT_EQ(ParseDropFile(Door32({{1, "3"}}), true).line, 1);
}

TEST(DropFile, MessageNamesFileAndLine) {
  EXPECT_EQ(DropFileMessage("/bbs/node3/door32.sys", 11, "the node \"one\" is not a number"),
            "grelm: /bbs/node3/door32.sys: line 11: the node \"one\" is not a number");
  EXPECT_EQ(DropFileMessage("DOOR.SYS", 0, "the file is empty"), "grelm: DOOR.SYS: the file is empty");
}

TEST(DropFile, ControlBytesInAValueAreNotEchoedToTheLog) {
  DropFileResult result = ParseDropFile(Door32({{11, "\x1b[2J"}}));
  ASSERT_FALSE(result.drop);
  EXPECT_EQ(result.fault, "the node \"?[2J\" is not a number");
}

}  // namespace
}  // namespace grelm::door
