#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace grelm {

// The terminal's character set: how a code page 437 cell is shown, and what its keyboard bytes mean.
// UTF-8 on current systems; a C/POSIX locale counts as UTF-8 too. Any other set goes through iconv;
// where iconv cannot load it (a static C library, a cross C library without its modules), Latin-1
// still has its built-in table and every other set keeps only ASCII.
class Charset {
 public:
  // The codeset of LC_CTYPE; the caller has run setlocale(LC_CTYPE, "") first.
  static Charset FromLocale();
  explicit Charset(std::string_view codeset);
  // As if iconv could open no set at all: the built-in tables only.
  struct WithoutIconv {};
  Charset(std::string_view codeset, WithoutIconv);
  // A terminal whose character set is code page 437 itself: every cell goes out as its own byte,
  // with no conversion (its keyboard's bytes go to the key decoder as they are). 0x00-0x1F and
  // 0x7F never go out from text. With `c1Glyphs` off, 0x80-0x9F go out as "?", since an 8-bit VT
  // takes them for C1 controls; the BBS terminals show them as glyphs.
  static Charset Cp437Bytes(bool c1Glyphs);

  const std::string& Codeset() const { return codeset_; }
  bool IsUtf8() const { return utf8_; }
  bool MayUseIconv() const { return mayUseIconv_; }

  // The bytes that show a cell. Never a control character: 0x00 shows as a blank, the other
  // control codes as their PC glyphs, and a glyph the charset lacks as "?".
  std::string_view Glyph(std::uint8_t cell) const { return glyphs_[cell]; }

 private:
  Charset(std::string_view codeset, bool mayUseIconv);
  struct Cp437Tag {};
  Charset(Cp437Tag, bool c1Glyphs);

  std::string codeset_;
  bool utf8_;
  bool mayUseIconv_ = true;
  std::array<std::string, 256> glyphs_;
};

// Turns the terminal's bytes into UTF-8 for the key decoder. Keeps a character split across reads
// until its last byte arrives; a byte that cannot start or continue a character becomes U+FFFD,
// which the decoder refuses like any character without a code page 437 form.
class InputConverter {
 public:
  explicit InputConverter(const Charset& charset);
  ~InputConverter();
  InputConverter(const InputConverter&) = delete;
  InputConverter& operator=(const InputConverter&) = delete;

  // Appends the UTF-8 of `count` bytes to `out`.
  void Convert(const unsigned char* bytes, std::size_t count, std::string& out);
  std::string Convert(std::string_view bytes);

 private:
  enum class Mode { Identity, Iconv, Latin1, AsciiOnly };
  Mode mode_;
  void* cd_ = nullptr;  // iconv_t, kept out of the header
  std::string pending_;
};

}  // namespace grelm
