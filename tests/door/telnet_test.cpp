#include "door/telnet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_targets.h"

namespace grelm::door {
namespace {

using T = TelnetCodec;

std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

T::Decoded Decode(T& codec, const std::string& bytes) {
  T::Decoded out;
  codec.Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out);
  return out;
}

// `bytes` in two reads, the first of `cut` bytes, by a fresh codec.
T::Decoded DecodeCutAt(const std::string& bytes, std::size_t cut) {
  T codec;
  T::Decoded out;
  codec.Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), cut, out);
  codec.Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()) + cut, bytes.size() - cut, out);
  return out;
}

TEST(Telnet, OpensWithTheDoorsSixRequests) {
  T codec;
  EXPECT_EQ(codec.Start(),
            Bytes({255, 251, 1, 255, 251, 3, 255, 253, 3, 255, 253, 31, 255, 251, 0, 255, 253, 0}));
  EXPECT_EQ(codec.Start(), "") << "asked once";
}

// Each row: what the caller sends after the opening, and what the door answers (nothing, when
// the option is already in the state asked for).
TEST(Telnet, AnswersOnlyWhatChangesAnOptionsState) {
  struct Row {
    const char* what;
    std::string in;
    std::string reply;
  };
  const Row rows[] = {
      {"agrees to our ECHO", Bytes({255, 253, 1}), ""},
      {"agrees to ECHO twice", Bytes({255, 253, 1, 255, 253, 1}), ""},
      {"agrees to NAWS", Bytes({255, 251, 31}), ""},
      {"refuses our ECHO", Bytes({255, 254, 1}), ""},
      {"refuses ECHO, then asks for it", Bytes({255, 254, 1, 255, 253, 1}), Bytes({255, 251, 1})},
      {"agrees, then turns ECHO off", Bytes({255, 253, 1, 255, 254, 1}), Bytes({255, 252, 1})},
      {"turns ECHO off twice", Bytes({255, 253, 1, 255, 254, 1, 255, 254, 1}), Bytes({255, 252, 1})},
      {"asks for TERMINAL-TYPE on our side", Bytes({255, 253, 24}), Bytes({255, 252, 24})},
      {"offers TERMINAL-TYPE", Bytes({255, 251, 24}), Bytes({255, 254, 24})},
      {"insists: refused once only", Bytes({255, 253, 24, 255, 253, 24, 255, 251, 24, 255, 251, 24}),
       Bytes({255, 252, 24, 255, 254, 24})},
      {"says WONT for what it never had", Bytes({255, 252, 24, 255, 254, 24}), ""},
      {"refuses NAWS", Bytes({255, 252, 31}), ""},
  };
  for (const Row& row : rows) {
    T codec;
    codec.Start();
    EXPECT_EQ(Decode(codec, row.in).reply, row.reply) << row.what;
  }
}

TEST(Telnet, TwoEndsSettleWithoutLooping) {
  // The door against itself, and against a peer that refuses everything: the talk dies out.
  for (bool refuser : {false, true}) {
    T door;
    T peer;
    std::string toPeer = door.Start();
    std::string toDoor = refuser ? std::string() : peer.Start();
    int rounds = 0;
    while ((!toPeer.empty() || !toDoor.empty()) && rounds < 10) {
      ++rounds;
      std::string fromPeer;
      if (refuser) {
        for (std::size_t i = 0; i + 3 <= toPeer.size(); i += 3) {
          const int verb = static_cast<std::uint8_t>(toPeer[i + 1]);
          const int answer = verb == 251 ? 254 : verb == 253 ? 252 : 0;
          if (answer) fromPeer += Bytes({255, answer, static_cast<std::uint8_t>(toPeer[i + 2])});
        }
      } else {
        fromPeer = Decode(peer, toPeer).reply;
      }
      fromPeer += toDoor;
      toDoor.clear();
      toPeer = Decode(door, fromPeer).reply;
    }
    EXPECT_LT(rounds, 4) << (refuser ? "refuser" : "itself");
    EXPECT_EQ(door.BinaryOut(), !refuser);
    EXPECT_EQ(door.Enabled(T::kSga, false), !refuser);
  }
}

TEST(Telnet, CommandsNeverReachTheData) {
  struct Row {
    const char* what;
    std::string in;
    std::string data;
    bool brk = false;
    std::vector<std::size_t> enterEnds = {};
  };
  const Row rows[] = {
      {"IAC IAC is the byte 0xFF", Bytes({'a', 255, 255, 'b'}), Bytes({'a', 255, 'b'})},
      {"IP is BREAK", Bytes({'a', 255, 244, 'b'}), "ab", true},
      {"BRK is BREAK", Bytes({255, 243}), "", true},
      {"AYT, NOP, GA, DM, EC, EL, AO: nothing",
       Bytes({'x', 255, 246, 255, 241, 255, 249, 255, 242, 255, 247, 255, 248, 255, 245, 'y'}), "xy"},
      {"a stray SE", Bytes({255, 240, 'z'}), "z"},
      {"a subnegotiation", Bytes({'a', 255, 250, 24, 0, 'V', 'T', 255, 240, 'b'}), "ab"},
      {"IAC IAC inside one", Bytes({255, 250, 24, 255, 255, 'q', 255, 240, 'c'}), "c"},
      {"a long one", std::string(1, 'a') + Bytes({255, 250, 24}) + std::string(5000, 'x') + Bytes({255, 240}),
       "a"},
      {"a command inside one ends it", Bytes({255, 250, 24, 'x', 255, 244, 'd'}), "d", true},
      {"negotiation between keys", Bytes({'Y', 255, 251, 24, '\r'}), "Y\r"},
      // Every data byte is passed on; the end of the NVT's Enter is marked for the key decoder.
      {"CR LF is one Enter", "a\r\nb", "a\r\nb", false, {2}},
      {"CR NUL is one Enter", Bytes({'a', '\r', 0, 'b'}), Bytes({'a', '\r', 0, 'b'}), false, {2}},
      {"a lone LF stays", "a\nb", "a\nb"},
      {"CR CR LF", "\r\r\n", "\r\r\n", false, {2}},
      {"CR LF LF", "\r\n\n", "\r\n\n", false, {1}},
      {"CR, a command, NUL", Bytes({'\r', 255, 241, 0}), Bytes({'\r', 0}), false, {1}},
      {"CR IAC IAC", Bytes({'\r', 255, 255, 0}), Bytes({'\r', 255, 0})},
      {"a lone NUL stays", Bytes({0, 'K'}), Bytes({0, 'K'})},
  };
  for (const Row& row : rows) {
    // Whole, and split at every byte: the stream's cut never shows.
    for (std::size_t cut = 0; cut <= row.in.size(); ++cut) {
      const T::Decoded out = DecodeCutAt(row.in, cut);
      EXPECT_EQ(out.data, row.data) << row.what << " cut at " << cut;
      EXPECT_EQ(out.enterEnds, row.enterEnds) << row.what << " cut at " << cut;
      EXPECT_EQ(out.breakRequested, row.brk) << row.what;
      EXPECT_EQ(out.reply.empty(), row.in.find(Bytes({255, 251, 24})) == std::string::npos) << row.what;
    }
  }
}

// In BINARY a bare CR is an Enter of its own: a NUL after it, however soon, is the doorway prefix
// of the next key and nothing is marked. Before BINARY, and once the caller leaves it, the NVT's
// rule holds again.
TEST(Telnet, InBinaryNothingAfterACrIsMarked) {
  T codec;
  codec.Start();
  EXPECT_TRUE(Decode(codec, Bytes({'\r', 0})).enterEnds == std::vector<std::size_t>{1});
  Decode(codec, Bytes({255, 251, 0}));  // WILL BINARY: the caller's data is 8-bit from now on
  ASSERT_TRUE(codec.BinaryIn());
  const T::Decoded late = Decode(codec, Bytes({'\r'}));
  const T::Decoded doorway = Decode(codec, Bytes({0, 0x47}));
  EXPECT_EQ(late.data + doorway.data, Bytes({'\r', 0, 0x47}));
  EXPECT_TRUE(late.enterEnds.empty() && doorway.enterEnds.empty());
  EXPECT_TRUE(Decode(codec, Bytes({'\r', '\n'})).enterEnds.empty());
  Decode(codec, Bytes({255, 252, 0}));  // WONT BINARY
  EXPECT_TRUE(Decode(codec, Bytes({'\r', '\n'})).enterEnds == std::vector<std::size_t>{1});
}

TEST(Telnet, TheSizeIsSettledByNawsOrItsRefusal) {
  struct Row {
    const char* what;
    std::string in;
    bool settled;
  };
  const Row rows[] = {
      {"nothing yet", "", false},
      {"WILL NAWS only", Bytes({255, 251, 31}), false},
      {"the size", Bytes({255, 251, 31, 255, 250, 31, 0, 100, 0, 30, 255, 240}), true},
      {"a size of unknown sides", Bytes({255, 250, 31, 0, 0, 0, 0, 255, 240}), true},
      {"WONT NAWS", Bytes({255, 252, 31}), true},
      {"another subnegotiation", Bytes({255, 250, 24, 0, 255, 240}), false},
  };
  for (const Row& row : rows) {
    T codec;
    EXPECT_FALSE(codec.SizeSettled());
    codec.Start();
    Decode(codec, row.in);
    EXPECT_EQ(codec.SizeSettled(), row.settled) << row.what;
  }
}

// Asked for, the terminal type is DO TERMINAL-TYPE at the start, one SEND once the caller agrees,
// and the first IS's name; a refusal settles it too. Never asked, nothing of it is sent.
TEST(Telnet, TheTerminalTypeWhenAskedFor) {
  const std::string send = Bytes({255, 250, 24, 1, 255, 240});
  {
    T codec;
    EXPECT_EQ(codec.Start().find(Bytes({255, 253, 24})), std::string::npos);
    EXPECT_TRUE(codec.TerminalTypeSettled());
    EXPECT_EQ(Decode(codec, Bytes({255, 251, 24})).reply, Bytes({255, 254, 24}));  // refused once
  }
  struct Row {
    const char* what;
    std::string in;
    std::string reply;
    bool settled;
    std::string name;
  };
  const Row rows[] = {
      {"nothing yet", "", "", false, ""},
      {"WILL", Bytes({255, 251, 24}), send, false, ""},
      {"WILL, IS", Bytes({255, 251, 24, 255, 250, 24, 0, 'A', 'N', 'S', 'I', '-', 'B', 'B', 'S', 255, 240}),
       send, true, "ANSI-BBS"},
      {"WONT", Bytes({255, 252, 24}), "", true, ""},
      {"an IS not asked for", Bytes({255, 250, 24, 0, 'x', 't', 'e', 'r', 'm', 255, 240}), "", false, ""},
      {"WILL twice, IS twice", Bytes({255, 251, 24,  255, 251, 24, 255, 250, 24,  0,   'x', 't', 'e', 'r',
                                      'm', 255, 240, 255, 250, 24, 0,   'v', 't', '1', '0', '0', 255, 240}),
       send, true, "xterm"},
      {"a name with a blank and a control",
       Bytes({255, 251, 24, 255, 250, 24, 0, 'a', 'n', ' ', 's', 1, 255, 240}), send, true, "an"},
  };
  for (const Row& row : rows) {
    for (std::size_t cut = 0; cut <= row.in.size(); ++cut) {
      T codec(true);
      EXPECT_NE(codec.Start().find(Bytes({255, 253, 24})), std::string::npos);
      EXPECT_FALSE(codec.TerminalTypeSettled());
      T::Decoded out;
      codec.Decode(reinterpret_cast<const std::uint8_t*>(row.in.data()), cut, out);
      codec.Decode(reinterpret_cast<const std::uint8_t*>(row.in.data()) + cut, row.in.size() - cut, out);
      EXPECT_EQ(out.reply, row.reply) << row.what;
      EXPECT_EQ(codec.TerminalTypeSettled(), row.settled) << row.what;
      EXPECT_EQ(codec.TerminalType(), row.name) << row.what;
      EXPECT_EQ(out.data, "") << row.what;
    }
  }
  // A long name is cut, never overrun.
  T codec(true);
  codec.Start();
  std::string longName = Bytes({255, 251, 24, 255, 250, 24, 0}) + std::string(300, 'x') + Bytes({255, 240});
  Decode(codec, longName);
  EXPECT_EQ(codec.TerminalType(), std::string(T::kTerminalTypeKept, 'x'));
}

TEST(Telnet, WindowSizeFromNaws) {
  struct Row {
    std::string in;
    bool resized;
    int width;
    int height;
  };
  const Row rows[] = {
      {Bytes({255, 250, 31, 0, 100, 0, 40, 255, 240}), true, 100, 40},
      {Bytes({255, 250, 31, 0, 255, 255, 0, 30, 255, 240}), true, 255, 30},  // 255 sent doubled
      {Bytes({255, 250, 31, 1, 0, 0, 50, 255, 240}), true, 256, 50},
      {Bytes({255, 250, 31, 0, 0, 0, 0, 255, 240}), false, 0, 0},  // unknown: no resize
      {Bytes({255, 250, 31, 0, 80, 255, 240}), false, 0, 0},       // too short
  };
  for (const Row& row : rows) {
    for (std::size_t cut = 0; cut <= row.in.size(); ++cut) {
      const T::Decoded out = DecodeCutAt(row.in, cut);
      EXPECT_EQ(out.resized, row.resized) << cut;
      EXPECT_EQ(out.width, row.width);
      EXPECT_EQ(out.height, row.height);
      EXPECT_EQ(out.data, "");
    }
  }
}

TEST(Telnet, OutputDoublesIacAndGuardsCrUntilBinary) {
  T codec;
  codec.Start();
  std::string out;
  codec.Encode(Bytes({'a', 255, 'b', '\r', '\n', 'c', '\r', 'd', '\r'}), out);
  EXPECT_EQ(out, Bytes({'a', 255, 255, 'b', '\r', '\n', 'c', '\r', 0, 'd', '\r', 0}));
  Decode(codec, Bytes({255, 253, 0}));  // DO BINARY: our output is 8-bit clean from now on
  ASSERT_TRUE(codec.BinaryOut());
  out.clear();
  codec.Encode(Bytes({'c', '\r', 'd', 255}), out);
  EXPECT_EQ(out, Bytes({'c', '\r', 'd', 255, 255}));
}

TEST(Telnet, FuzzCorpusAndKeptCrashes) {
  namespace fs = std::filesystem;
  int replayed = 0;
  for (fs::path dir : {fs::path(GRELM_FUZZ_DIR) / "corpus" / "telnet",
                       fs::path(GRELM_TEST_DATA) / "fuzz-regressions" / "telnet"}) {
    if (!fs::exists(dir)) continue;
    for (const auto& file : fs::directory_iterator(dir)) {
      std::ifstream in(file.path(), std::ios::binary);
      std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      SCOPED_TRACE(file.path().string());
      FuzzTelnet(bytes.data(), bytes.size());
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace grelm::door
