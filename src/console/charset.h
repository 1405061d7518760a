#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace grelm {

// The terminal's character set: how a code page 437 cell is shown, and what its keyboard bytes mean.
// UTF-8 on current systems; a C/POSIX locale counts as UTF-8 too. The 8-bit sets a terminal is
// likely to speak have tables of their own (ISO-8859-1, ISO-8859-15, Windows-1252, code pages 850
// and 437), so no conversion needs the C library's modules; any other set keeps only ASCII, and
// its other bytes are refused as they are typed.
class Charset {
 public:
  // The character set of the locale's LC_CTYPE, as the environment names it. Where the name
  // alone answers (C, POSIX, UTF-8) the locale's data is not read; where that data is missing,
  // the name's codeset is taken.
  static Charset FromLocale();
  explicit Charset(std::string_view codeset);
  // A terminal whose character set is code page 437 itself: every cell goes out as its own byte,
  // with no conversion (its keyboard's bytes go to the key decoder as they are). 0x00-0x1F and
  // 0x7F never go out from text. With `c1Glyphs` off, 0x80-0x9F go out as "?", since an 8-bit VT
  // takes them for C1 controls; the BBS terminals show them as glyphs.
  static Charset Cp437Bytes(bool c1Glyphs);

  // The codeset part of a locale's name: "de_DE.ISO-8859-15@euro" gives "ISO-8859-15", and a set
  // with a table of its own comes back under one spelling ("utf8" as "UTF-8", "cp850" as
  // "IBM850"). Empty where the name has none ("de_DE", "C").
  static std::string CodesetOfLocaleName(std::string_view locale);
  // True where the locale's name alone tells its character set: C, POSIX, or a codeset that
  // names UTF-8.
  static bool KnownFromLocaleName(std::string_view locale);

  // The same set on a terminal that shows nothing but ASCII: a cell whose glyph is not a
  // printable ASCII character goes out as "?"; the keyboard's bytes are read as before.
  Charset ShownInAscii() const;

  const std::string& Codeset() const { return codeset_; }
  bool IsUtf8() const { return utf8_; }
  // False for a set with no table here: only its ASCII is shown and read.
  bool HasTable() const { return table_; }

  // The bytes that show a cell. Never a control character: 0x00 shows as a blank, the other
  // control codes as their PC glyphs, and a glyph the charset lacks as "?".
  std::string_view Glyph(std::uint8_t cell) const { return glyphs_[cell]; }

 private:
  friend class InputConverter;
  struct Cp437Tag {};
  Charset(Cp437Tag, bool c1Glyphs);

  std::string codeset_;
  bool utf8_;
  bool table_ = false;
  // For an 8-bit set with a table: the code point of each byte 0x80-0xFF, 0 where it has none.
  std::array<char16_t, 128> high_{};
  std::array<std::string, 256> glyphs_;
};

// Turns the terminal's bytes into UTF-8 for the key decoder. In a set that is not UTF-8 each byte
// is one character; a byte with no character there becomes U+FFFD, which the decoder refuses
// (with a beep) like any character without a code page 437 form.
class InputConverter {
 public:
  explicit InputConverter(const Charset& charset);
  InputConverter(const InputConverter&) = delete;
  InputConverter& operator=(const InputConverter&) = delete;

  // Appends the UTF-8 of `count` bytes to `out`.
  void Convert(const unsigned char* bytes, std::size_t count, std::string& out);
  std::string Convert(std::string_view bytes);

 private:
  bool identity_;
  std::array<char16_t, 128> high_{};  // all 0 for a set that keeps only ASCII
};

}  // namespace grelm
