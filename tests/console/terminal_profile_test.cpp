#include "console/terminal_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_decoder.h"
#include "console/line_editor.h"

namespace grelm {
namespace {

using Text = TerminalProfile::Text;

TEST(TerminalProfile, ChosenByTheTerminalTypeWhateverTheLocale) {
  const struct {
    const char* term;
    const char* codeset;
    TerminalProfile profile;
  } cases[] = {
      {"ansi-bbs", "UTF-8", TerminalProfile::AnsiBbs()},
      {"ANSI-BBS", "ANSI_X3.4-1968", TerminalProfile::AnsiBbs()},  // a telnet terminal type, LANG=C
      {"syncterm", "UTF-8", TerminalProfile::AnsiBbs()},
      {"SyncTERM", "IBM437", TerminalProfile::AnsiBbs()},
      {"pcansi", "ISO-8859-1", TerminalProfile::AnsiBbs()},
      {"ansi.sys", "UTF-8", TerminalProfile::AnsiBbs()},
      {"ansi.sysk", "UTF-8", TerminalProfile::AnsiBbs()},
      {"ANSI.SYS-old", "UTF-8", TerminalProfile::AnsiBbs()},
      {"xterm", "IBM437", {Text::Cp437OnVt, false, false}},
      {"vt100", "ibm437", {Text::Cp437OnVt, false, false}},
      {"xterm", "CP437", {Text::Cp437OnVt, false, false}},
      {"linux", "437", {Text::Cp437OnVt, false, false}},
      {"", "IBM437", {Text::Cp437OnVt, false, false}},
      {"xterm", "UTF-8", {}},
      {"vt100", "ANSI_X3.4-1968", {}},
      {"ansi", "UTF-8", {}},
      {"ansi-bbs2", "UTF-8", {}},
      {"xansi.sys", "UTF-8", {}},
      {"", "", {}},
      {"xterm", "IBM850", {}},
      {"xterm", "IBM4370", {}},
  };
  for (const auto& c : cases) {
    const TerminalProfile chosen = TerminalProfile::Choose(c.term, c.codeset);
    EXPECT_TRUE(chosen == c.profile) << "TERM=" << c.term << " codeset " << c.codeset;
  }
}

struct Typed {
  std::string text;
  bool beeped = false;
};

// The bytes decoded under the profile and applied to an entry, as a line entry does.
Typed Type(const TerminalProfile& profile, const std::string& bytes) {
  KeyDecoder decoder(profile);
  std::vector<Key> keys;
  for (char b : bytes) decoder.Feed(static_cast<std::uint8_t>(b), keys);
  decoder.Flush(keys);
  EntryState entry;
  Typed typed;
  for (const Key& key : keys) {
    const EditOutcome outcome = ApplyKey(entry, key);
    typed.beeped = typed.beeped || outcome == EditOutcome::Refused;
    if (outcome == EditOutcome::Done) typed.text += "|";
  }
  typed.text = entry.text + typed.text;
  return typed;
}

// "abc def ghi" typed, the cursor four left (onto the blank before "ghi"), the key, then "Z";
// "|" marks an Enter (the "Z" after it still lands in the entry, so a NUL that took it as a
// doorway pair would show). One column per profile: the ANSI-BBS terminals, a VT (xterm, vt100) with a
// UTF-8 locale, and a VT with a code page 437 locale.
TEST(TerminalProfile, TheAnsiBbsKeysAndTheDoorwayPairsInAnEntry) {
  const TerminalProfile ansiBbs = TerminalProfile::AnsiBbs();
  const TerminalProfile vt = TerminalProfile::Choose("xterm", "UTF-8");
  const TerminalProfile cp437Vt = TerminalProfile::Choose("vt100", "IBM437");
  const struct {
    const char* key;
    std::string bytes;
    Typed ansiBbs;  // under ansi-bbs, syncterm, pcansi, ansi.sys*
    Typed vt;       // xterm, vt100 and the rest, UTF-8
    Typed cp437Vt;  // the rest with a code page 437 locale
  } rows[] = {
      {"End", "\x1b[K", {"abc def ghiZ"}, {"abc def ghiZ"}, {"abc def ghiZ"}},
      {"Ins", "\x1b[@", {"abc defZ ghi"}, {"abc defZ ghi"}, {"abc defZ ghi"}},
      {"Del", "\x7f", {"abc defZhi"}, {"abc deZghi"}, {"abc deZghi"}},
      {"Backspace", "\x08", {"abc deZghi"}, {"abc deZghi"}, {"abc deZghi"}},
      {"F5", "\x1bOt", {"abc defZghi"}, {"abc def4Zhi"}, {"abc def4Zhi"}},
      {"F6", "\x1bOu", {"abc defZghi"}, {"abc def5Zhi"}, {"abc def5Zhi"}},
      {"F7", "\x1bOv", {"abc defZghi"}, {"abc def6Zhi"}, {"abc def6Zhi"}},
      {"F8", "\x1bOl", {"abc defZghi"}, {"abc def,Zhi"}, {"abc def,Zhi"}},
      {"F9", "\x1bOw", {"abc defZghi"}, {"abc def7Zhi"}, {"abc def7Zhi"}},
      {"F10", "\x1bOx", {"abc defZghi"}, {"abc def8Zhi"}, {"abc def8Zhi"}},
      {"Home", "\x1b[H", {"Zbc def ghi"}, {"Zbc def ghi"}, {"Zbc def ghi"}},
      {"Left", "\x1b[D", {"abc deZ ghi"}, {"abc deZ ghi"}, {"abc deZ ghi"}},
      {"Right", "\x1b[C", {"abc def Zhi"}, {"abc def Zhi"}, {"abc def Zhi"}},
      {"Up", "\x1b[A", {"abc defZghi", true}, {"abc defZghi", true}, {"abc defZghi", true}},
      {"PgUp", "\x1b[V", {"abc defZghi", true}, {"abc defZghi", true}, {"abc defZghi", true}},
      {"PgDn", "\x1b[U", {"abc defZghi", true}, {"abc defZghi", true}, {"abc defZghi", true}},
      {"F1", "\x1bOP", {"abc defZghi"}, {"abc defZghi"}, {"abc defZghi"}},
      {"F4", "\x1bOS", {"abc defZghi"}, {"abc defZghi"}, {"abc defZghi"}},
      {"F6 (CSI 17 ~)", "\x1b[17~", {"abc defZghi"}, {"abc defZghi"}, {"abc defZghi"}},
      {"F12 (CSI 24 ~)", "\x1b[24~", {"abc defZghi"}, {"abc defZghi"}, {"abc defZghi"}},
      {"doorway Home", std::string("\0\x47", 2), {"Zbc def ghi"}, {"Zbc def ghi"}, {"Zbc def ghi"}},
      {"doorway End", std::string("\0\x4f", 2), {"abc def ghiZ"}, {"abc def ghiZ"}, {"abc def ghiZ"}},
      {"doorway Ins", std::string("\0\x52", 2), {"abc defZ ghi"}, {"abc defZ ghi"}, {"abc defZ ghi"}},
      {"doorway Del", std::string("\0\x53", 2), {"abc defZhi"}, {"abc defZhi"}, {"abc defZhi"}},
      {"doorway Left", std::string("\0\x4b", 2), {"abc deZ ghi"}, {"abc deZ ghi"}, {"abc deZ ghi"}},
      {"doorway Ctrl+End", std::string("\0\x75", 2), {"abc defZ"}, {"abc defZ"}, {"abc defZ"}},
      {"doorway F10", std::string("\0\x44", 2), {"abc defZghi"}, {"abc defZghi"}, {"abc defZghi"}},
      {"doorway unknown",
       std::string("\0\x01", 2),
       {"abc defZghi", true},
       {"abc defZghi", true},
       {"abc defZghi", true}},
      {"Enter as CR NUL", std::string("\r\0", 2), {"abc defZghi|"}, {"abc defZghi|"}, {"abc defZghi|"}},
      {"Enter as CR LF", "\r\n", {"abc defZghi|"}, {"abc defZghi|"}, {"abc defZghi|"}},
      {"o diaeresis (0x94)", "\x94", {"abc def\x94Zhi"}, {"abc defZghi", true}, {"abc def\x94Zhi"}},
      {"C1 range (0x9B)", "\x9b", {"abc def\x9bZhi"}, {"abc defZghi", true}, {"abc def\x9bZhi"}},
      {"o diaeresis in UTF-8", "\xc3\xb6", {"abc def\xc3\xb6Zi"}, {"abc def\x94Zhi"}, {"abc def\xc3\xb6Zi"}},
  };
  const std::string start = "abc def ghi\x1b[D\x1b[D\x1b[D\x1b[D";
  for (const auto& row : rows) {
    const struct {
      const char* name;
      const TerminalProfile& profile;
      const Typed& want;
    } columns[] = {
        {"ANSI-BBS", ansiBbs, row.ansiBbs}, {"VT", vt, row.vt}, {"VT, CP437 locale", cp437Vt, row.cp437Vt}};
    for (const auto& column : columns) {
      const Typed got = Type(column.profile, start + row.bytes + "Z");
      EXPECT_EQ(testing::PrintToString(got.text), testing::PrintToString(column.want.text))
          << row.key << " under " << column.name;
      EXPECT_EQ(got.beeped, column.want.beeped) << row.key << " under " << column.name;
    }
  }
}

// Every byte 0x80-0xFF typed at a code page 437 terminal is that character, stored as that byte.
TEST(TerminalProfile, EveryHighByteIsItsOwnCharacterUnderCodePage437) {
  for (const TerminalProfile& profile :
       {TerminalProfile::AnsiBbs(), TerminalProfile::Choose("xterm", "IBM437")}) {
    for (int b = 0x80; b <= 0xFF; ++b) {
      const std::string byte(1, static_cast<char>(b));
      const Typed typed = Type(profile, byte + "\r");
      EXPECT_EQ(testing::PrintToString(typed.text), testing::PrintToString(byte + "|")) << "byte " << b;
      EXPECT_FALSE(typed.beeped) << "byte " << b;
    }
  }
}

}  // namespace
}  // namespace grelm
