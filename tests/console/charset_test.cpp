#include "console/charset.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace grelm {
namespace {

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

TEST(Charset, FromLocaleReadsTheCodesetOfLcCtype) {
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
  EXPECT_TRUE(Charset::FromLocale().IsUtf8());
  if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) {
    EXPECT_EQ(Charset::FromLocale().Glyph(0x82), "é");
  }
  std::setlocale(LC_CTYPE, saved.c_str());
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
      {"EUC-JP", {"x\xA4", "\xA2y"}, "xあy"},  // a character split across two reads
      {"EUC-JP",
       {"a\xFF"
        "b"},
       "a\uFFFD"
       "b"},  // a byte that starts no character
      {"NO-SUCH-SET", {"a\xE9"}, "a\uFFFD"},
  };
  for (const auto& c : cases) {
    InputConverter converter{Charset(c.codeset)};
    std::string out;
    for (const std::string& read : c.reads) out += converter.Convert(read);
    EXPECT_EQ(out, c.utf8) << c.codeset;
  }
}

// Where iconv cannot open the set (a static C library, a cross C library without its modules),
// Latin-1 keeps its characters both ways; any other set keeps only ASCII.
TEST(Charset, WithoutIconvLatin1StillShowsAndReadsItsCharacters) {
  const struct {
    const char* codeset;
    std::uint8_t cell;
    const char* shown;
  } glyphs[] = {
      {"ISO-8859-1", 'A', "A"},     {"ISO-8859-1", 0x82, "\xE9"}, {"ISO-8859-1", 0x9C, "\xA3"},
      {"ISO-8859-1", 0xFF, "\xA0"}, {"ISO-8859-1", 0x00, " "},    {"ISO-8859-1", 0xC4, "?"},
      {"ISO-8859-1", 0x01, "?"},    {"ISO-8859-1", 0x7F, "?"},    {"latin1", 0xE1, "\xDF"},
      {"ISO_8859-1", 0x81, "\xFC"}, {"KOI8-R", 'A', "A"},         {"KOI8-R", 0x82, "?"},
      {"ISO-8859-15", 0x82, "?"},   {"UTF-8", 0x82, "é"},
  };
  for (const auto& c : glyphs) {
    const Charset charset(c.codeset, Charset::WithoutIconv{});
    EXPECT_EQ(charset.Glyph(c.cell), c.shown) << c.codeset << " cell " << int{c.cell};
  }
  // The fallback gives what iconv gives wherever the set has the glyph.
  const Charset withIconv("ISO-8859-1");
  const Charset without("ISO-8859-1", Charset::WithoutIconv{});
  for (int b = 0; b < 256; ++b) {
    const auto cell = static_cast<std::uint8_t>(b);
    EXPECT_EQ(without.Glyph(cell), withIconv.Glyph(cell)) << "cell " << b;
  }

  const struct {
    const char* codeset;
    std::string typed;
    std::string utf8;
  } inputs[] = {
      {"ISO-8859-1", "Marta K\xE9ssler", "Marta Késsler"},
      {"ISO-8859-1", "\xFC\xDF\xFF", "üßÿ"},
      {"ISO-8859-1", "\x9B", "\xC2\x9B"},  // a C1 code stays a character the decoder refuses
      {"KOI8-R", "a\xE9", "a\uFFFD"},
  };
  for (const auto& c : inputs) {
    InputConverter converter{Charset(c.codeset, Charset::WithoutIconv{})};
    EXPECT_EQ(converter.Convert(c.typed), c.utf8) << c.codeset;
  }
}

}  // namespace
}  // namespace grelm
