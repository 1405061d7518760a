#include "door/drop_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace grelm::door {
namespace {

// Byte offsets of PCBoard's record, from its public layout.
constexpr std::size_t kPcBoardGraphics = 11;
constexpr std::size_t kPcBoardMinutesLeft = 109;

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

using Changes = std::vector<std::pair<int, std::string>>;

std::string Lines(std::vector<std::string> lines, const Changes& changes, std::size_t count) {
  for (auto& [line, value] : changes) lines[static_cast<std::size_t>(line - 1)] = value;
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += lines[i] + "\r\n";
  return text;
}

// A DORINFOx.DEF as RemoteAccess writes it: 13 lines, a remote ANSI caller with 42 minutes.
std::string DorInfo(const Changes& changes = {}, std::size_t count = 13) {
  return Lines({"SHANTY BBS", "VANDREL", "ZORVA", "COM1", "19200 BAUD,N,8,1", "0", "MARTA", "KESSLER",
                "Harrow Falls", "2", "30", "42", "-1"},
               changes, count);
}

// A CHAIN.TXT as WWIV (and Synchronet) writes it: 31 lines, a remote ANSI caller with 1800
// seconds left, line 20 the rate (2400) and 21 the COM port (1).
std::vector<std::string> ChainLines() {
  return {"17",
          "MARTA",
          "Marta Kessler",
          "",
          "41",
          "F",
          "0.00",
          "01/03/27",
          "80",
          "25",
          "30",
          "0",
          "0",
          "1",
          "1",
          "1800",
          "C:\\WWIV\\GFILES\\",
          "C:\\WWIV\\DATA\\",
          "SYSOP.LOG",
          "2400",
          "1",
          "Shanty BBS",
          "Vandrel",
          "30240",
          "0",
          "0",
          "0",
          "0",
          "0",
          "8N1",
          "0"};
}

std::string Chain(const Changes& changes = {}, std::size_t count = 31) {
  return Lines(ChainLines(), changes, count);
}

// The same call in the oldest published table: a second log file's name on line 20, the rate on
// 21 and the COM port on 22.
std::string OldChain(const Changes& changes = {}, std::size_t count = 32) {
  std::vector<std::string> lines = ChainLines();
  lines.insert(lines.begin() + 19, "BBS.LOG");
  return Lines(lines, changes, count);
}

// A CALLINFO.BBS as Wildcat! 2.x writes it: 36 lines, a remote COLOR caller with 42 minutes.
std::string CallInfo(const Changes& changes = {}, std::size_t count = 36) {
  return Lines({"MARTA KESSLER",
                "0",
                "HARROW FALLS",
                "30",
                "42",
                "COLOR",
                "SECRET",
                "17",
                "0",
                "08:20",
                "08:20 01/04/27",
                "A",
                "0",
                "100",
                "0",
                "1000",
                "216-555-0190",
                "01/03/27 19:00",
                "EXPERT",
                "All",
                "01/01/27",
                "12",
                "25",
                "0",
                "0",
                "0",
                "8",
                "REMOTE",
                "COM1",
                "07/07/70",
                "2400",
                "FALSE",
                "Normal Connection",
                "01/04/27 08:20",
                "1",
                "0"},
               changes, count);
}

// PCBOARD.SYS, PCBoard 14's 128-byte record (space-filled, integers little-endian): a remote
// caller at 2400 with graphics and 42 minutes left; `extra` bytes of the 15.x extensions after it.
std::string PcBoard(char graphics = 'Y', std::string connect = " 2400", int minutes = 42,
                    std::size_t size = 128) {
  std::string record(std::max<std::size_t>(size, 128), ' ');
  auto put = [&](std::size_t offset, std::string_view text) { record.replace(offset, text.size(), text); };
  auto put16 = [&](std::size_t offset, int value) {
    const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
    record[offset] = static_cast<char>(bits & 0xFF);
    record[offset + 1] = static_cast<char>(bits >> 8);
  };
  put(0, "-1 0 0 0 -1");  // display, printer, page bell, caller alarm, sysop flag, error corrected
  record[kPcBoardGraphics] = graphics;
  record[12] = 'A';
  put(13, "19200");
  put(18, connect);
  put16(23, 17);
  put(25, "MARTA");
  put(40, "SECRET");
  put16(52, 500);
  put16(54, -12);
  put(56, "08:20");
  put16(61, 60);
  put(84, "MARTA KESSLER");
  put16(kPcBoardMinutesLeft, minutes);
  record[111] = 3;  // the node number, a byte (not read)
  put(112, "00:00");
  record[125] = '1';
  record.resize(size);
  return record;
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

TEST(DropFile, TheNamePicksTheFormatAndTheNode) {
  struct Case {
    const char* name;
    std::string text;
    DropFile::Format format;
    long node;
  };
  const Case cases[] = {
      {"DORINFO1.DEF", DorInfo(), DropFile::Format::DorInfo, 1},
      {"dorinfo3.def", DorInfo(), DropFile::Format::DorInfo, 3},
      {"DORINFO9.DEF", DorInfo(), DropFile::Format::DorInfo, 9},
      {"/bbs/node12/DORINFOC.DEF", DorInfo(), DropFile::Format::DorInfo, 12},
      {"DorInfoa.Def", DorInfo(), DropFile::Format::DorInfo, 10},
      {"DORINFOZ.DEF", DorInfo(), DropFile::Format::DorInfo, 35},
      {"DORINFO.DEF", DorInfo(), DropFile::Format::DorInfo, 1},
      {"CHAIN.TXT", Chain(), DropFile::Format::Chain, 1},
      {"temp/chain.txt", Chain(), DropFile::Format::Chain, 1},
      {"PCBOARD.SYS", PcBoard(), DropFile::Format::PcBoard, 1},
      {"pcboard.sys", PcBoard(), DropFile::Format::PcBoard, 1},
      {"CALLINFO.BBS", CallInfo(), DropFile::Format::CallInfo, 1},
      {"C:\\WC\\NODE2\\callinfo.bbs", CallInfo(), DropFile::Format::CallInfo, 1},
      // Every other name is told by its first line, as always.
      {"door32.sys", Door32(), DropFile::Format::Door32, 3},
      {"DOOR.SYS", DoorSys(), DropFile::Format::DoorSys, 4},
      {"node1.drp", DoorSys(), DropFile::Format::DoorSys, 4},
      {"CHAIN.TXT.old", Door32(), DropFile::Format::Door32, 3},
  };
  for (const Case& c : cases) {
    DropFileResult result = ParseDropFile(c.text, c.name);
    ASSERT_TRUE(result.drop) << c.name << ": " << result.fault;
    EXPECT_EQ(result.drop->format, c.format) << c.name;
    EXPECT_EQ(result.drop->node, c.node) << c.name;
  }
}

// What each format says of the connection, the emulation and the time, as its lines vary.
TEST(DropFile, TheBbsPackagesFormats) {
  struct Case {
    const char* name;
    std::string text;
    CommType comm;
    Emulation emulation;
    std::optional<int> seconds;
    long rate;
  };
  const Case cases[] = {
      {"DORINFO1.DEF", DorInfo(), CommType::Stdio, Emulation::Ansi, 42 * 60, 0},
      {"DORINFO1.DEF", DorInfo({}, 12), CommType::Stdio, Emulation::Ansi, 42 * 60, 0},  // no line 13
      {"DORINFO1.DEF", DorInfo({{4, "COM0"}}), CommType::Local, Emulation::Ansi, 42 * 60, 0},
      {"DORINFO1.DEF", DorInfo({{4, "0"}}), CommType::Local, Emulation::Ansi, 42 * 60, 0},
      {"DORINFO1.DEF", DorInfo({{4, "com2:"}}), CommType::Stdio, Emulation::Ansi, 42 * 60, 0},
      {"DORINFO1.DEF", DorInfo({{4, "3"}}), CommType::Stdio, Emulation::Ansi, 42 * 60, 0},
      {"DORINFO1.DEF", DorInfo({{10, "0"}}), CommType::Stdio, Emulation::Ascii, 42 * 60, 0},
      {"DORINFO1.DEF", DorInfo({{10, "1"}}), CommType::Stdio, Emulation::Ascii, 42 * 60, 0},
      {"DORINFO1.DEF", DorInfo({{12, "0"}}), CommType::Stdio, Emulation::Ansi, std::nullopt, 0},
      {"DORINFO1.DEF", DorInfo({{12, "546"}}), CommType::Stdio, Emulation::Ansi, 546 * 60, 0},
      {"CHAIN.TXT", Chain(), CommType::Stdio, Emulation::Ansi, 1800, 2400},
      {"CHAIN.TXT", Chain({}, 21), CommType::Stdio, Emulation::Ansi, 1800, 2400},
      {"CHAIN.TXT", OldChain(), CommType::Stdio, Emulation::Ansi, 1800, 2400},
      {"CHAIN.TXT", OldChain({}, 22), CommType::Stdio, Emulation::Ansi, 1800, 2400},
      {"CHAIN.TXT", OldChain({{21, "KB"}, {22, "0"}}), CommType::Local, Emulation::Ansi, 1800, 0},
      {"CHAIN.TXT", Chain({{14, "0"}}), CommType::Stdio, Emulation::Ascii, 1800, 2400},
      {"CHAIN.TXT", Chain({{16, "      1800"}}), CommType::Stdio, Emulation::Ansi, 1800, 2400},
      {"CHAIN.TXT", Chain({{16, "1800.00"}}), CommType::Stdio, Emulation::Ansi, 1800, 2400},
      {"CHAIN.TXT", Chain({{16, "0"}}), CommType::Stdio, Emulation::Ansi, std::nullopt, 2400},
      {"CHAIN.TXT", Chain({{20, "KB"}, {21, "0"}}), CommType::Local, Emulation::Ansi, 1800, 0},
      {"CHAIN.TXT", Chain({{20, "kb"}, {21, "0"}}), CommType::Local, Emulation::Ansi, 1800, 0},
      // Either line saying remote makes the caller remote.
      {"CHAIN.TXT", Chain({{20, "KB"}}), CommType::Stdio, Emulation::Ansi, 1800, 0},
      {"CHAIN.TXT", Chain({{20, "38400"}, {21, "0"}}), CommType::Stdio, Emulation::Ansi, 1800, 38400},
      {"PCBOARD.SYS", PcBoard(), CommType::Stdio, Emulation::Ansi, 42 * 60, 2400},
      {"PCBOARD.SYS", PcBoard('N'), CommType::Stdio, Emulation::Ascii, 42 * 60, 2400},
      {"PCBOARD.SYS", PcBoard('7'), CommType::Stdio, Emulation::Ascii, 42 * 60, 2400},
      {"PCBOARD.SYS", PcBoard('Y', "Local"), CommType::Local, Emulation::Ansi, 42 * 60, 0},
      {"PCBOARD.SYS", PcBoard('Y', "28800"), CommType::Stdio, Emulation::Ansi, 42 * 60, 28800},
      {"PCBOARD.SYS", PcBoard('Y', "Telne"), CommType::Stdio, Emulation::Ansi, 42 * 60, 0},
      {"PCBOARD.SYS", PcBoard('Y', " 2400", 0), CommType::Stdio, Emulation::Ansi, std::nullopt, 2400},
      {"PCBOARD.SYS", PcBoard('Y', " 2400", -5), CommType::Stdio, Emulation::Ansi, std::nullopt, 2400},
      {"PCBOARD.SYS", PcBoard('Y', " 2400", 32767), CommType::Stdio, Emulation::Ansi, 32767 * 60, 2400},
      {"PCBOARD.SYS", PcBoard('Y', " 2400", 300), CommType::Stdio, Emulation::Ansi, 300 * 60, 2400},
      {"PCBOARD.SYS", PcBoard('Y', " 2400", 42, 200), CommType::Stdio, Emulation::Ansi, 42 * 60, 2400},
      {"CALLINFO.BBS", CallInfo(), CommType::Stdio, Emulation::Ansi, 42 * 60, 0},
      {"CALLINFO.BBS", CallInfo({}, 28), CommType::Stdio, Emulation::Ansi, 42 * 60, 0},
      {"CALLINFO.BBS", CallInfo({{6, "MONO"}}), CommType::Stdio, Emulation::Ascii, 42 * 60, 0},
      {"CALLINFO.BBS", CallInfo({{6, "color"}}), CommType::Stdio, Emulation::Ansi, 42 * 60, 0},
      {"CALLINFO.BBS", CallInfo({{28, "LOCAL"}}), CommType::Local, Emulation::Ansi, 42 * 60, 0},
      {"CALLINFO.BBS", CallInfo({{5, "0"}}), CommType::Stdio, Emulation::Ansi, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    DropFileResult result = ParseDropFile(c.text, c.name);
    const std::string what = c.name + (" " + testing::PrintToString(c.text.substr(0, 60)));
    ASSERT_TRUE(result.drop) << what << ": " << result.fault;
    EXPECT_EQ(result.drop->comm, c.comm) << what;
    EXPECT_EQ(result.drop->emulation, c.emulation) << what;
    EXPECT_EQ(result.drop->secondsLeft, c.seconds) << what;
    EXPECT_EQ(result.drop->lineRate, c.rate) << what;
  }
  // LF lines and bytes beyond the record (a PCBoard 15 file) are taken too.
  std::string lf = DorInfo();
  lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
  EXPECT_TRUE(ParseDropFile(lf, "DORINFO1.DEF").drop);
}

TEST(DropFile, EveryFaultOfTheBbsPackagesFormatsNamesItsLineOrOffset) {
  struct Case {
    const char* name;
    std::string text;
    int line;
    int offset;
    const char* fault;
  };
  const Case cases[] = {
      {"DORINFO1.DEF", "", 0, -1, "the file is empty"},
      {"DORINFO1.DEF", DorInfo({}, 11), 0, -1, "a DORINFOx.DEF needs at least 12 lines, this one has 11"},
      {"DORINFO1.DEF", DorInfo({{4, "LPT1"}}), 4, -1, "the COM port \"LPT1\" is not 0, COM0 or COMn"},
      {"DORINFO1.DEF", DorInfo({{4, "COM"}}), 4, -1, "the COM port \"COM\" is not 0, COM0 or COMn"},
      {"DORINFO1.DEF", DorInfo({{10, "3"}}), 10, -1,
       "the emulation \"3\" is not 0 (ASCII), 1 (IBM characters) or 2 (ANSI)"},
      {"DORINFO1.DEF", DorInfo({{10, "ANSI"}}), 10, -1,
       "the emulation \"ANSI\" is not 0 (ASCII), 1 (IBM characters) or 2 (ANSI)"},
      {"DORINFO0.DEF", DorInfo(), 0, -1, "the node \"0\" in the name is not 1 to 9 or A to Z"},
      {"DORINFO12.DEF", DorInfo(), 0, -1, "the node \"12\" in the name is not 1 to 9 or A to Z"},
      {"CHAIN.TXT", Chain({}, 20), 0, -1, "a CHAIN.TXT needs at least 21 lines, this one has 20"},
      {"CHAIN.TXT", OldChain({}, 21), 0, -1, "a CHAIN.TXT needs at least 22 lines, this one has 21"},
      {"CHAIN.TXT", Chain({{14, "Y"}}), 14, -1, "the ANSI flag \"Y\" is not 1 or 0"},
      {"CHAIN.TXT", Chain({{21, "COM1"}}), 21, -1, "the COM port \"COM1\" is not a number"},
      {"CHAIN.TXT", OldChain({{21, "fast"}}), 21, -1,
       "the baud rate \"fast\" is neither a number nor KB (local)"},
      {"CHAIN.TXT", OldChain({{22, "COM1"}}), 22, -1, "the COM port \"COM1\" is not a number"},
      {"PCBOARD.SYS", PcBoard('Y', " 2400", 42, 127), 0, -1,
       "a PCBOARD.SYS needs 128 bytes, this one has 127"},
      {"PCBOARD.SYS", "2\r\n-1\r\n", 0, -1, "a PCBOARD.SYS needs 128 bytes, this one has 7"},
      {"PCBOARD.SYS", PcBoard('X'), 0, 11, "the graphics mode \"X\" is not Y, N or 7"},
      {"PCBOARD.SYS", PcBoard('\x1b'), 0, 11, "the graphics mode \"?\" is not Y, N or 7"},
      {"CALLINFO.BBS", CallInfo({}, 27), 0, -1, "a CALLINFO.BBS needs at least 28 lines, this one has 27"},
      {"CALLINFO.BBS", CallInfo({{6, "ANSI"}}), 6, -1, "the graphics mode \"ANSI\" is not COLOR or MONO"},
      {"CALLINFO.BBS", CallInfo({{28, "MODEM"}}), 28, -1, "\"MODEM\" is neither LOCAL nor REMOTE"},
  };
  for (const Case& c : cases) {
    DropFileResult result = ParseDropFile(c.text, c.name);
    EXPECT_FALSE(result.drop) << c.fault;
    EXPECT_EQ(result.line, c.line) << c.fault;
    EXPECT_EQ(result.offset, c.offset) << c.fault;
    EXPECT_EQ(result.fault, c.fault);
  }
}

// With --stdio the handle means nothing: a BBS that runs its doors on a pseudo-terminal writes
// `-1`, `0` or whatever it has; every other line is read as always.
TEST(DropFile, WithStdioTheHandleIsNotRead) {
  for (const char* comm : {"0", "1", "2"}) {
    for (const char* handle : {"-1", "0", "junk", "", "99999999999"}) {
      DropFileResult result = ParseDropFile(Door32({{1, comm}, {2, handle}}), "door32.sys", true);
      ASSERT_TRUE(result.drop) << comm << " " << handle << ": " << result.fault;
      EXPECT_EQ(result.drop->handleLine, 0);
      EXPECT_EQ(result.drop->node, 3);
      EXPECT_EQ(result.drop->secondsLeft, 42 * 60);
    }
  }
  // The other lines' faults stay.
  DropFileResult result = ParseDropFile(Door32({{2, "-1"}, {11, "one"}}), "door32.sys", true);
  EXPECT_FALSE(result.drop);
  EXPECT_EQ(result.line, 11);
  EXPECT_EQ(ParseDropFile(Door32({{1, "3"}}), "door32.sys", true).line, 1);
}

TEST(DropFile, MessageNamesFileAndLine) {
  EXPECT_EQ(DropFileMessage("/bbs/node3/door32.sys", 11, "the node \"one\" is not a number"),
            "grelm: /bbs/node3/door32.sys: line 11: the node \"one\" is not a number");
  EXPECT_EQ(DropFileMessage("DOOR.SYS", 0, "the file is empty"), "grelm: DOOR.SYS: the file is empty");
  EXPECT_EQ(DropFileMessage("/bbs/PCBOARD.SYS", ParseDropFile(PcBoard('X'), "/bbs/PCBOARD.SYS")),
            "grelm: /bbs/PCBOARD.SYS: offset 11: the graphics mode \"X\" is not Y, N or 7");
  EXPECT_EQ(DropFileMessage("CHAIN.TXT", ParseDropFile(Chain({{14, "Y"}}), "CHAIN.TXT")),
            "grelm: CHAIN.TXT: line 14: the ANSI flag \"Y\" is not 1 or 0");
}

TEST(DropFile, ControlBytesInAValueAreNotEchoedToTheLog) {
  DropFileResult result = ParseDropFile(Door32({{11, "\x1b[2J"}}));
  ASSERT_FALSE(result.drop);
  EXPECT_EQ(result.fault, "the node \"?[2J\" is not a number");
}

}  // namespace
}  // namespace grelm::door
