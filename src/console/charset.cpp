// The terminal's character sets and their tables, the same on every platform.
#include "console/charset.h"

#include <algorithm>
#include <initializer_list>

#include "console/cp437.h"

namespace grelm {
namespace {

// Upper-case letters and digits only, so that "utf8", "UTF-8" and "utf_8" compare equal, and so
// do "ISO-8859-15" and "iso885915".
std::string Folded(std::string_view name) {
  std::string folded;
  for (char c : name) {
    if (c >= 'a' && c <= 'z') {
      folded.push_back(static_cast<char>(c - 'a' + 'A'));
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      folded.push_back(c);
    }
  }
  return folded;
}

bool OneOf(const std::string& folded, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (folded == name) return true;
  }
  return false;
}

enum class Set { Utf8, Latin1, Latin9, Windows1252, Cp850, Cp437, Other };

// The sets with a table here, under the names glibc, the IANA registry and locale names give them.
Set Identify(std::string_view codeset) {
  const std::string name = Folded(codeset);
  // The C/POSIX locale claims plain ASCII, but the terminal behind it speaks UTF-8 all the same.
  if (OneOf(name, {"UTF8", "", "ANSIX341968", "ASCII", "USASCII"})) return Set::Utf8;
  if (OneOf(name, {"ISO88591", "ISO885911987", "LATIN1", "L1", "ISOIR100", "IBM819", "CP819", "CSISOLATIN1",
                   "88591"})) {
    return Set::Latin1;
  }
  if (OneOf(name, {"ISO885915", "ISO8859151998", "LATIN9", "LATIN0", "ISOIR203", "CSISOLATIN9", "885915"})) {
    return Set::Latin9;
  }
  if (OneOf(name, {"CP1252", "WINDOWS1252", "MSANSI", "1252"})) return Set::Windows1252;
  if (OneOf(name, {"IBM850", "CP850", "850", "CSPC850MULTILINGUAL"})) return Set::Cp850;
  if (OneOf(name, {"IBM437", "CP437", "437", "CSPC8CODEPAGE437"})) return Set::Cp437;
  return Set::Other;
}

// Windows-1252's 0x80-0x9F (0: no character); from 0xA0 on it is ISO-8859-1.
constexpr char16_t kWindows1252Low[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// ISO-8859-15's eight changes to ISO-8859-1.
constexpr struct {
  std::uint8_t byte;
  char16_t cp;
} kLatin9Changes[] = {
    {0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
    {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178},
};

// Code page 850's 0x80-0xFF.
constexpr char16_t kCp850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// The code points of bytes 0x80-0xFF; false for a set without a table.
bool FillHighHalf(Set set, std::array<char16_t, 128>& high) {
  for (int i = 0; i < 128; ++i) {
    const auto byte = static_cast<std::uint8_t>(0x80 + i);
    switch (set) {
      case Set::Latin1:
      case Set::Latin9:
        high[i] = byte;
        break;
      case Set::Windows1252:
        high[i] = i < 32 ? kWindows1252Low[i] : byte;
        break;
      case Set::Cp850:
        high[i] = kCp850High[i];
        break;
      case Set::Cp437:
        high[i] = static_cast<char16_t>(Cp437Glyph(byte));
        break;
      case Set::Utf8:
      case Set::Other:
        return false;
    }
  }
  if (set == Set::Latin9) {
    for (const auto& change : kLatin9Changes) high[change.byte - 0x80] = change.cp;
  }
  return true;
}

char32_t ShownCodePoint(std::uint8_t cell) { return cell == 0 ? U' ' : Cp437Glyph(cell); }

}  // namespace

std::string Charset::CodesetOfLocaleName(std::string_view locale) {
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return "";
  std::string_view codeset = locale.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  switch (Identify(codeset)) {
    case Set::Utf8:
      return Folded(codeset) == "UTF8" ? "UTF-8" : std::string(codeset);
    case Set::Latin1:
      return "ISO-8859-1";
    case Set::Latin9:
      return "ISO-8859-15";
    case Set::Windows1252:
      return "CP1252";
    case Set::Cp850:
      return "IBM850";
    case Set::Cp437:
      return "IBM437";
    case Set::Other:
      break;
  }
  return std::string(codeset);
}

bool Charset::KnownFromLocaleName(std::string_view locale) {
  // An empty name leaves LC_CTYPE the C locale's.
  return locale.empty() || locale == "C" || locale == "POSIX" || CodesetOfLocaleName(locale) == "UTF-8";
}

Charset::Charset(std::string_view codeset) : codeset_(codeset) {
  const Set set = Identify(codeset);
  utf8_ = set == Set::Utf8;
  if (utf8_) {
    for (int b = 0; b < 256; ++b) AppendUtf8(glyphs_[b], ShownCodePoint(static_cast<std::uint8_t>(b)));
    return;
  }
  table_ = FillHighHalf(set, high_);
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = ShownCodePoint(static_cast<std::uint8_t>(b));
    std::string& glyph = glyphs_[b];
    if (cp >= 0x20 && cp <= 0x7E) {
      glyph = std::string(1, static_cast<char>(cp));
      continue;
    }
    // Not from 0x80-0x9F, whatever the set gives them: a terminal outside UTF-8 may take them
    // for C1 controls (0x9B is CSI).
    for (int i = 0x20; table_ && i < 128 && glyph.empty(); ++i) {
      if (high_[i] == cp) glyph = std::string(1, static_cast<char>(0x80 + i));
    }
    if (glyph.empty()) glyph = "?";
  }
}

Charset Charset::ShownInAscii() const {
  Charset ascii = *this;
  for (std::string& glyph : ascii.glyphs_) {
    const bool printable =
        std::all_of(glyph.begin(), glyph.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (!printable) glyph = "?";
  }
  return ascii;
}

Charset Charset::Cp437Bytes(bool c1Glyphs) { return Charset(Cp437Tag{}, c1Glyphs); }

Charset::Charset(Cp437Tag, bool c1Glyphs) : codeset_("IBM437"), utf8_(false) {
  table_ = FillHighHalf(Set::Cp437, high_);
  for (int b = 0; b < 256; ++b) {
    const bool control = b < 0x20 || b == 0x7F || (!c1Glyphs && b >= 0x80 && b <= 0x9F);
    glyphs_[static_cast<std::size_t>(b)] = b == 0    ? " "
                                           : control ? "?"
                                                     : std::string(1, static_cast<char>(b));
  }
}

InputConverter::InputConverter(const Charset& charset) : identity_(charset.IsUtf8()), high_(charset.high_) {}

void InputConverter::Convert(const unsigned char* bytes, std::size_t count, std::string& out) {
  if (identity_) {
    // The decoder copes with UTF-8 split across reads itself.
    out.append(reinterpret_cast<const char*>(bytes), count);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char byte = bytes[i];
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
    } else {
      const char16_t cp = high_[byte - 0x80];
      AppendUtf8(out, cp != 0 ? cp : 0xFFFD);
    }
  }
}

std::string InputConverter::Convert(std::string_view bytes) {
  std::string out;
  Convert(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
  return out;
}

}  // namespace grelm
