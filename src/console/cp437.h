#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace grelm {

// The Unicode code point of a code page 437 byte's glyph (0x00-0x1F and 0x7F included).
char32_t Cp437Glyph(std::uint8_t byte);

// The code page 437 byte that shows this code point, if there is one. Controls 0x00-0x1F and 0x7F
// map to nothing (they arrive as keys, not characters), and so do their glyphs' code points:
// taken into an entry they would put a CR, LF or end-of-file byte into a form line.
std::optional<std::uint8_t> Cp437FromUnicode(char32_t cp);

// Appends the UTF-8 encoding of a code point.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace grelm
