#include "console/charset.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "console/cp437.h"

namespace grelm {
namespace {

// One whole conversion; false unless every byte converted exactly.
bool Converted(iconv_t cd, std::string in, std::string& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* inPtr = in.data();
  std::size_t inLeft = in.size();
  char buffer[32];
  char* outPtr = buffer;
  std::size_t outLeft = sizeof buffer;
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != 0 || inLeft != 0) return false;
  out.assign(buffer, static_cast<std::size_t>(outPtr - buffer));
  return true;
}

TEST(Charset, CLocaleAndUtf8NamesCountAsUtf8) {
  const struct {
    const char* codeset;
    bool utf8;
  } cases[] = {
      {"UTF-8", true},       {"utf8", true},     {"ANSI_X3.4-1968", true},
      {"ASCII", true},       {"US-ASCII", true}, {"", true},
      {"ISO-8859-1", false}, {"CP437", false},   {"NO-SUCH-SET", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Charset(c.codeset).IsUtf8(), c.utf8) << c.codeset;
}

// The codeset as the environment names LC_CTYPE's locale, first non-empty of LC_ALL, LC_CTYPE and
// LANG. C, POSIX and UTF-8 leave LC_CTYPE untouched, since the name tells all; where the locale's
// data is missing (LOCPATH names an empty folder here), the name's codeset is taken.
TEST(Charset, FromLocaleTakesTheEnvironmentsLocale) {
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  const char* const variables[] = {"LC_ALL", "LC_CTYPE", "LANG", "LOCPATH"};
  std::vector<std::optional<std::string>> before;
  for (const char* v : variables) {
    const char* value = std::getenv(v);
    before.push_back(value ? std::optional<std::string>(value) : std::nullopt);
  }
  const struct {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    const char* codeset;
    bool utf8;
    bool touched;  // setlocale was asked
  } cases[] = {
      {nullptr, nullptr, nullptr, "", true, false},
      {"", "", "", "", true, false},
      {nullptr, nullptr, "C", "", true, false},
      {nullptr, nullptr, "POSIX", "", true, false},
      {nullptr, nullptr, "C.UTF-8", "UTF-8", true, false},
      {nullptr, nullptr, "en_US.utf8", "UTF-8", true, false},
      {"C.UTF-8", "de_DE.ISO-8859-15", "de_DE.ISO-8859-15", "UTF-8", true, false},
      {"", "C", "de_DE.ISO-8859-15", "", true, false},
      {"", "de_DE.ISO-8859-15@euro", "C.UTF-8", "ISO-8859-15", false, true},
      {nullptr, nullptr, "de_DE.iso885915@euro", "ISO-8859-15", false, true},
      {nullptr, nullptr, "en_US.CP1252", "CP1252", false, true},
      {nullptr, nullptr, "de_DE.IBM850", "IBM850", false, true},
      {nullptr, nullptr, "de_DE.cp850", "IBM850", false, true},
      {nullptr, nullptr, "fr_FR.ISO_8859-1", "ISO-8859-1", false, true},
      {nullptr, nullptr, "ru_RU.KOI8-R", "KOI8-R", false, true},
      {nullptr, nullptr, "en_US.cp437", "IBM437", false, true},  // the name the terminal profiles know
      {nullptr, nullptr, "de_DE", "", true, true},               // no codeset in the name: the C locale's
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lcCtype ? c.lcCtype : "-") +
                              " " + (c.lang ? c.lang : "-");
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    const char* values[] = {c.lcAll, c.lcCtype, c.lang, "/nonexistent/grelm-locales"};
    for (int i = 0; i < 4; ++i) {
      if (values[i]) {
        setenv(variables[i], values[i], 1);
      } else {
        unsetenv(variables[i]);
      }
    }
    const Charset charset = Charset::FromLocale();
    EXPECT_EQ(charset.Codeset(), c.codeset) << label;
    EXPECT_EQ(charset.IsUtf8(), c.utf8) << label;
    if (!c.touched) {
      EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C") << label;
    }
  }
  for (int i = 0; i < 4; ++i) {
    if (before[i]) {
      setenv(variables[i], before[i]->c_str(), 1);
    } else {
      unsetenv(variables[i]);
    }
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(Charset, CodesetOfLocaleName) {
  const struct {
    const char* locale;
    const char* codeset;
  } cases[] = {
      {"de_DE.ISO-8859-15@euro", "ISO-8859-15"},
      {"de_DE.iso885915@euro", "ISO-8859-15"},
      {"en_US.LATIN-9", "ISO-8859-15"},
      {"fr_FR.ISO8859-1", "ISO-8859-1"},
      {"fr_FR.iso88591", "ISO-8859-1"},
      {"en_US.CP1252", "CP1252"},
      {"en_US.Windows-1252", "CP1252"},
      {"de_DE.IBM850", "IBM850"},
      {"de_DE.CP850", "IBM850"},
      {"de_DE.ibm-850", "IBM850"},
      {"en_US.IBM437", "IBM437"},
      {"en_US.cp437", "IBM437"},
      {"C.UTF-8", "UTF-8"},
      {"en_US.utf8", "UTF-8"},
      {"en_US.Utf_8@x", "UTF-8"},
      {"ru_RU.KOI8-R", "KOI8-R"},
      {"de_DE", ""},
      {"C", ""},
      {"", ""},
      {"de_DE@euro", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Charset::CodesetOfLocaleName(c.locale), c.codeset) << c.locale;
  EXPECT_FALSE(Charset::KnownFromLocaleName("th_TH.ISO-8859-11"));
  EXPECT_FALSE(Charset::KnownFromLocaleName("en_US.ASCII"));
  EXPECT_FALSE(Charset::KnownFromLocaleName("c"));
}

TEST(Charset, GlyphBytes) {
  const struct {
    const char* codeset;
    std::uint8_t cell;
    const char* shown;
  } cases[] = {
      {"UTF-8", 'A', "A"},
      {"UTF-8", 0x82, "é"},
      {"UTF-8", 0x00, " "},
      {"UTF-8", 0x01, "☺"},
      {"UTF-8", 0x0D, "♪"},
      {"UTF-8", 0x1B, "←"},
      {"UTF-8", 0x7F, "⌂"},
      {"UTF-8", 0xC4, "─"},
      {"ANSI_X3.4-1968", 0xE1, "ß"},
      {"ISO-8859-1", 'A', "A"},
      {"ISO-8859-1", 0x82, "\xE9"},
      {"ISO-8859-1", 0x9C, "\xA3"},
      {"ISO-8859-1", 0xFF, "\xA0"},
      {"ISO-8859-1", 0x00, " "},
      {"ISO-8859-1", 0xC4, "?"},
      {"ISO-8859-1", 0x01, "?"},
      {"CP437", 0x82, "?"},  // 0x80-0x9F could be C1 controls to a terminal
                             // outside UTF-8
      {"CP437", 0xC4, "\xC4"},
      {"CP437", 0x0D, "?"},  // glibc's CP437 has the control there, not the
                             // note
      {"NO-SUCH-SET", 'A', "A"},
      {"NO-SUCH-SET", 0x82, "?"},
      {"ISO-8859-1", 0xAC, "\xBC"},   // one quarter
      {"ISO-8859-15", 0x82, "\xE9"},  // e acute
      {"ISO-8859-15", 0xA4, "\xF1"},  // n tilde
      {"ISO-8859-15", 0xAC, "?"},     // ISO-8859-15 has the OE ligature where ISO-8859-1 has one quarter
      {"latin9", 0x81, "\xFC"},
      {"CP1252", 0x82, "\xE9"},
      {"CP1252", 0xAC, "\xBC"},
      {"CP1252", 0x9F, "?"},  // f with hook, which Windows-1252 has at 0x83
      {"CP1252", 0xC4, "?"},
      {"IBM850", 0xA4, "\xA4"},  // n tilde at the same byte as in code page 437
      {"IBM850", 0x82, "?"},     // e acute too, but at 0x82
      {"IBM850", 0xC4, "\xC4"},
      {"IBM850", 0xE1, "\xE1"},  // sharp s
      {"IBM850", 0xE0, "?"},     // alpha
      {"CP850", 0xB0, "\xB0"},
      {"KOI8-R", 'A', "A"},
      {"KOI8-R", 0xC4, "?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Charset(c.codeset).Glyph(c.cell), c.shown) << c.codeset << " cell " << int{c.cell};
  }
}

// Outside UTF-8 a byte 0x80-0x9F may be a C1 control (0x9B is CSI), so none is ever sent there.
TEST(Charset, NoGlyphIsAControlCharacter) {
  for (const char* codeset : {"UTF-8", "ISO-8859-1", "ISO-8859-15", "CP437", "KOI8-R", "KOI8-U", "CP1252",
                              "CP850", "NO-SUCH-SET"}) {
    const Charset charset(codeset);
    const bool utf8 = charset.IsUtf8();
    for (int b = 0; b < 256; ++b) {
      const std::string_view glyph = charset.Glyph(static_cast<std::uint8_t>(b));
      ASSERT_FALSE(glyph.empty()) << codeset << " cell " << b;
      for (char c : glyph) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << codeset << " cell " << b;
        if (!utf8) {
          EXPECT_FALSE(byte >= 0x80 && byte <= 0x9F) << codeset << " cell " << b;
        }
      }
    }
  }
  EXPECT_EQ(Charset("KOI8-R").Glyph(0xC4), "?");  // the box line KOI8-R has at 0x80
}

// A code page 437 terminal gets every cell as its own byte; no control byte goes out from text,
// and on a VT with a code page 437 locale no C1 byte either.
TEST(Charset, Cp437TerminalsGetTheCellsOwnBytes) {
  for (bool c1Glyphs : {true, false}) {
    const Charset charset = Charset::Cp437Bytes(c1Glyphs);
    EXPECT_FALSE(charset.IsUtf8());
    for (int b = 0; b < 256; ++b) {
      const auto cell = static_cast<std::uint8_t>(b);
      std::string want(1, static_cast<char>(b));
      if (b == 0) {
        want = " ";
      } else if (b < 0x20 || b == 0x7F || (!c1Glyphs && b >= 0x80 && b <= 0x9F)) {
        want = "?";
      }
      EXPECT_EQ(charset.Glyph(cell), want) << "cell " << b << (c1Glyphs ? "" : ", on a VT");
    }
  }
}

// A terminal that shows only ASCII gets "?" for every other cell, whatever the set would draw it
// with; its keys are read as the set's (a code page 437 keyboard byte stays that character).
TEST(Charset, AnAsciiTerminalGetsQuestionMarks) {
  for (const Charset& set :
       {Charset("UTF-8"), Charset("ANSI_X3.4-1968"), Charset("ISO-8859-1"), Charset::Cp437Bytes(true)}) {
    const Charset ascii = set.ShownInAscii();
    for (int b = 0; b < 256; ++b) {
      const auto cell = static_cast<std::uint8_t>(b);
      const bool printable = b >= 0x20 && b < 0x7F;
      EXPECT_EQ(ascii.Glyph(cell), b == 0      ? " "
                                   : printable ? std::string(1, static_cast<char>(b))
                                               : "?")
          << set.Codeset() << " cell " << b;
    }
    EXPECT_EQ(ascii.IsUtf8(), set.IsUtf8());
  }
  InputConverter latin1(Charset("ISO-8859-1").ShownInAscii());
  EXPECT_EQ(latin1.Convert("K\xF6hler"), "K\xC3\xB6hler");
}

TEST(Charset, InputBecomesUtf8) {
  const struct {
    const char* codeset;
    std::vector<std::string> reads;
    std::string utf8;
  } cases[] = {
      // The decoder copes with UTF-8 split across reads itself.
      {"UTF-8", {"a\xC3", "\xA9\xFF"}, "a\xC3\xA9\xFF"},
      {"ANSI_X3.4-1968", {"\xC3\xA9"}, "é"},
      {"ISO-8859-1",
       {"caf\xE9", "\xFC"},
       "café"
       "ü"},
      {"ISO-8859-15", {"K\xE9ssler", "\xA4\xBD"}, "Késsler€œ"},
      {"CP1252", {"\x80\x81\x9A\xE9"}, "€\uFFFDšé"},
      {"IBM850", {"\x82\x81\xA4\xC4\xD5"}, "éüñ─ı"},
      // Any other set keeps only ASCII: each other byte is refused.
      {"EUC-JP", {"x\xA4", "\xA2y"}, "x\uFFFD\uFFFDy"},
      {"KOI8-R", {"a\xE9"}, "a\uFFFD"},
      {"NO-SUCH-SET", {"a\xE9"}, "a\uFFFD"},
  };
  for (const auto& c : cases) {
    InputConverter converter{Charset(c.codeset)};
    std::string out;
    for (const std::string& read : c.reads) out += converter.Convert(read);
    EXPECT_EQ(out, c.utf8) << c.codeset;
  }
}

// The built-in tables against the C library's own conversions, for every byte and every cell.
// The glyph is what the set has for the cell's code point, "?" where it has none or where its byte
// would be 0x80-0x9F.
TEST(Charset, TablesAgreeWithTheCLibrarysConversions) {
  for (const char* codeset : {"ISO-8859-1", "ISO-8859-15", "CP1252", "IBM850", "IBM437"}) {
    iconv_t toUtf8 = iconv_open("UTF-8", codeset);
    iconv_t fromUtf8 = iconv_open(codeset, "UTF-8");
    if (toUtf8 == reinterpret_cast<iconv_t>(-1) || fromUtf8 == reinterpret_cast<iconv_t>(-1)) {
      if (std::getenv("CI") && std::string(std::getenv("CI")) == "true") {
        ADD_FAILURE() << "the C library cannot convert " << codeset << " (CI=true: a missing tool fails)";
      } else {
        GTEST_SKIP() << "the C library cannot convert " << codeset;
      }
      continue;
    }
    const Charset charset(codeset);
    EXPECT_TRUE(charset.HasTable()) << codeset;
    InputConverter converter{charset};
    for (int b = 0x80; b < 0x100; ++b) {
      std::string want;
      if (!Converted(toUtf8, std::string(1, static_cast<char>(b)), want)) want = "\uFFFD";
      EXPECT_EQ(converter.Convert(std::string(1, static_cast<char>(b))), want) << codeset << " byte " << b;
    }
    for (int b = 1; b < 256; ++b) {
      std::string utf8;
      AppendUtf8(utf8, Cp437Glyph(static_cast<std::uint8_t>(b)));
      std::string shown;
      if (!Converted(fromUtf8, utf8, shown) || shown.size() != 1 ||
          static_cast<unsigned char>(shown[0]) < 0x20 ||
          (static_cast<unsigned char>(shown[0]) >= 0x7F && static_cast<unsigned char>(shown[0]) <= 0x9F)) {
        shown = "?";
      }
      EXPECT_EQ(charset.Glyph(static_cast<std::uint8_t>(b)), shown) << codeset << " cell " << b;
    }
    iconv_close(toUtf8);
    iconv_close(fromUtf8);
  }
}

}  // namespace
}  // namespace grelm
