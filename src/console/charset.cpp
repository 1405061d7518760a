// The code page 437 terminal's character set, the same on every platform.
#include "console/charset.h"

namespace grelm {

Charset Charset::Cp437Bytes(bool c1Glyphs) { return Charset(Cp437Tag{}, c1Glyphs); }

Charset::Charset(Cp437Tag, bool c1Glyphs) : codeset_("IBM437"), utf8_(false), mayUseIconv_(false) {
  for (int b = 0; b < 256; ++b) {
    const bool control = b < 0x20 || b == 0x7F || (!c1Glyphs && b >= 0x80 && b <= 0x9F);
    glyphs_[static_cast<std::size_t>(b)] = b == 0    ? " "
                                           : control ? "?"
                                                     : std::string(1, static_cast<char>(b));
  }
}

}  // namespace grelm
