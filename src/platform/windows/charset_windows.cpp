// The Windows console is switched to UTF-8 output for the run and its keys arrive as UTF-16,
// which the key reader turns into UTF-8: the only character set here is UTF-8.
#include "console/charset.h"
#include "console/cp437.h"

namespace grelm {
Charset Charset::FromLocale() { return Charset("UTF-8"); }

Charset::Charset(std::string_view codeset) : codeset_(codeset), utf8_(true) {
  for (int b = 0; b < 256; ++b) {
    AppendUtf8(glyphs_[b], b == 0 ? U' ' : Cp437Glyph(static_cast<std::uint8_t>(b)));
  }
}

InputConverter::InputConverter(const Charset&) : mode_(Mode::Identity) {}
InputConverter::~InputConverter() = default;

void InputConverter::Convert(const unsigned char* bytes, std::size_t count, std::string& out) {
  out.append(reinterpret_cast<const char*>(bytes), count);
}

std::string InputConverter::Convert(std::string_view bytes) { return std::string(bytes); }

}  // namespace grelm
