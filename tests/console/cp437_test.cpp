/*
 * Checks the mapping between code page 437 bytes and Unicode in both directions, and the UTF-8
 * encoder for single code points. The glyph table is pinned to fixed values because the round trip
 * only feeds its output into the reverse lookup, and cannot show an error common to both.
 */
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace grelm {
namespace {

TEST(Cp437Glyph, LandmarksSitWhereThePcPutsThem) {
  // A table shifted by one entry would still round-trip, so pin it at known places.
  const struct {
    std::uint8_t byte;
    char32_t glyph;
  } cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x0D, U'\u266A'}, {0x1F, U'\u25BC'}, {0x20, U' '},
      {0x7E, U'~'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x82, U'\u00E9'}, {0x9C, U'\u00A3'},
      {0x9F, U'\u0192'}, {0xB0, U'\u2591'}, {0xC4, U'\u2500'}, {0xDF, U'\u2580'}, {0xE1, U'\u00DF'},
      {0xEA, U'\u03A9'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp437Glyph(c.byte), c.glyph) << "byte " << int{c.byte};
  }
}

TEST(Cp437FromUnicode, RoundTripsEveryCharacterByte) {
  // b is an int because a uint8_t would wrap from 0xFF to 0 and the loop would never end. The
  // glyph of 0x7F has no way back, so that byte is skipped.
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b == 0x7F) continue;
    const auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(Cp437FromUnicode(Cp437Glyph(byte)), std::optional<std::uint8_t>(byte)) << "byte " << b;
  }
}

TEST(Cp437FromUnicode, ControlsAndTheirGlyphsMapToNothing) {
  // Walks 0x01 to 0x1F, jumps to 0x7F and stops at 0x80. Byte 0 is left out because its glyph is a
  // blank, which maps to 0x20.
  for (int b = 0x01; b <= 0x7F; b = (b == 0x1F ? 0x7F : b + 1)) {
    const auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(Cp437FromUnicode(Cp437Glyph(byte)), std::nullopt) << "glyph of byte " << b;
    EXPECT_EQ(Cp437FromUnicode(static_cast<char32_t>(b)), std::nullopt) << "control " << b;
  }
  EXPECT_EQ(Cp437FromUnicode(0x00), std::nullopt);
}

// Aliases work one way only: U+03B2 gives 0xE1, but 0xE1 gives U+00DF.
TEST(Cp437FromUnicode, AliasesAndStrangers) {
  const struct {
    char32_t cp;
    std::optional<std::uint8_t> byte;
  } cases[] = {
      {U'\u03B2', 0xE1},  // beta for sharp s
      {U'\u03BC', 0xE6},  // mu for micro
      {U'\u2126', 0xEA},  // ohm for Omega
      {U'\u2205', 0xED},         {U'\u03D5', 0xED},         {U'\u00F8', 0xED},       {U'\u2208', 0xEE},
      {0x80, std::nullopt},      {0x9B, std::nullopt},      {0x9F, std::nullopt},  // C1 controls
      {U'\u20AC', std::nullopt}, {U'\uFFFD', std::nullopt}, {0x1F600, std::nullopt}, {0xD800, std::nullopt},
      {0x110000, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp437FromUnicode(c.cp), c.byte) << "U+" << std::hex << std::uint32_t{c.cp};
  }
}

// The values sit on both sides of each length change, such as 0x7FF with two bytes and 0x800 with
// three. A surrogate and a value past 0x10FFFF become U+FFFD, which is EF BF BD.
TEST(Cp437AppendUtf8, EncodesEachLengthAndReplacesTheUnencodable) {
  const struct {
    char32_t cp;
    std::string bytes;
  } cases[] = {
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x2500, "\xE2\x94\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    AppendUtf8(out, c.cp);
    EXPECT_EQ(out, "x" + c.bytes) << "U+" << std::hex << std::uint32_t{c.cp};
  }
  // NUL stands apart from the table, where a plain string literal would end at it and compare as
  // empty.
  std::string nul;
  AppendUtf8(nul, 0);
  EXPECT_EQ(nul, std::string(1, '\0'));
}

}  // namespace
}  // namespace grelm
