#include "console/charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <cctype>
#include <cerrno>

#include "console/cp437.h"

namespace grelm {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Upper case without '-' and '_', so that "utf8", "UTF-8" and "utf_8" compare equal.
std::string Folded(std::string_view name) {
  std::string folded;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    folded.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return folded;
}

bool CountsAsUtf8(std::string_view codeset) {
  const std::string name = Folded(codeset);
  // The C/POSIX locale claims plain ASCII, but the terminal behind it speaks UTF-8 all the same.
  return name.empty() || name == "UTF8" || name == "ANSIX3.41968" || name == "ASCII" || name == "USASCII";
}

// ISO-8859-1's codes are Unicode's first 256 code points, so it needs no tables from iconv.
bool IsLatin1(std::string_view codeset) {
  const std::string name = Folded(codeset);
  for (const char* alias :
       {"ISO88591", "ISO88591:1987", "LATIN1", "L1", "ISOIR100", "IBM819", "CP819", "CSISOLATIN1"}) {
    if (name == alias) return true;
  }
  return false;
}

char32_t ShownCodePoint(std::uint8_t cell) { return cell == 0 ? U' ' : Cp437Glyph(cell); }

// One whole conversion from the initial shift state back to it; false unless every character
// converted exactly (an iconv that substitutes reports it in its return value).
bool ConvertWhole(iconv_t cd, const std::string& in, std::string& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* inPtr = const_cast<char*>(in.data());
  std::size_t inLeft = in.size();
  char buffer[32];
  char* outPtr = buffer;
  std::size_t outLeft = sizeof buffer;
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != 0 || inLeft != 0) return false;
  if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return false;
  out.assign(buffer, static_cast<std::size_t>(outPtr - buffer));
  return true;
}

// A control byte would act on the terminal instead of showing a glyph. In a character set that
// is not UTF-8, 0x80-0x9F may be taken as C1 controls (0x9B is CSI) whatever the set gives them.
bool HasControl(std::string_view bytes) {
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F)) return true;
  }
  return false;
}

}  // namespace

Charset Charset::FromLocale() {
  const char* codeset = nl_langinfo(CODESET);
  return Charset(codeset ? codeset : "");
}

Charset::Charset(std::string_view codeset) : Charset(codeset, true) {}
Charset::Charset(std::string_view codeset, WithoutIconv) : Charset(codeset, false) {}

Charset::Charset(std::string_view codeset, bool mayUseIconv)
    : codeset_(codeset), utf8_(CountsAsUtf8(codeset)), mayUseIconv_(mayUseIconv) {
  if (utf8_) {
    for (int b = 0; b < 256; ++b) AppendUtf8(glyphs_[b], ShownCodePoint(static_cast<std::uint8_t>(b)));
    return;
  }
  // glibc's own CP437 tables turn 0x01-0x1F into controls, so every glyph goes out from its
  // code point instead.
  iconv_t cd = mayUseIconv_ ? iconv_open(codeset_.c_str(), "UTF-8") : kNoConverter;
  const bool latin1 = cd == kNoConverter && IsLatin1(codeset_);
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = ShownCodePoint(static_cast<std::uint8_t>(b));
    std::string utf8;
    AppendUtf8(utf8, cp);
    std::string shown;
    if (cd != kNoConverter) {
      if (ConvertWhole(cd, utf8, shown) && !shown.empty() && !HasControl(shown)) {
        glyphs_[b] = shown;
        continue;
      }
    } else if (latin1 && ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF))) {
      glyphs_[b] = std::string(1, static_cast<char>(cp));
      continue;
    } else if (cp >= 0x20 && cp <= 0x7E) {
      glyphs_[b] = std::string(1, static_cast<char>(cp));  // a set iconv does not know: trust only ASCII
      continue;
    }
    glyphs_[b] = "?";
  }
  if (cd != kNoConverter) iconv_close(cd);
}

InputConverter::InputConverter(const Charset& charset) {
  if (charset.IsUtf8()) {
    mode_ = Mode::Identity;
    return;
  }
  iconv_t cd = charset.MayUseIconv() ? iconv_open("UTF-8", charset.Codeset().c_str()) : kNoConverter;
  if (cd == kNoConverter) {
    mode_ = IsLatin1(charset.Codeset()) ? Mode::Latin1 : Mode::AsciiOnly;
    return;
  }
  cd_ = reinterpret_cast<void*>(cd);
  mode_ = Mode::Iconv;
}

InputConverter::~InputConverter() {
  if (mode_ == Mode::Iconv) iconv_close(reinterpret_cast<iconv_t>(cd_));
}

void InputConverter::Convert(const unsigned char* bytes, std::size_t count, std::string& out) {
  switch (mode_) {
    case Mode::Identity:
      out.append(reinterpret_cast<const char*>(bytes), count);
      return;
    case Mode::Latin1:
      for (std::size_t i = 0; i < count; ++i) AppendUtf8(out, bytes[i]);
      return;
    case Mode::AsciiOnly:
      for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] < 0x80) {
          out.push_back(static_cast<char>(bytes[i]));
        } else {
          AppendUtf8(out, 0xFFFD);
        }
      }
      return;
    case Mode::Iconv:
      break;
  }
  iconv_t cd = reinterpret_cast<iconv_t>(cd_);
  pending_.append(reinterpret_cast<const char*>(bytes), count);
  char* in = pending_.data();
  std::size_t inLeft = pending_.size();
  while (inLeft > 0) {
    char buffer[256];
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    std::size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    const int error = errno;
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    if (result != static_cast<std::size_t>(-1)) break;
    if (error == E2BIG) continue;
    if (error == EINVAL) break;  // a character cut off at the end of the read: the rest comes next time
    AppendUtf8(out, 0xFFFD);
    ++in;
    --inLeft;
  }
  pending_.erase(0, pending_.size() - inLeft);
}

std::string InputConverter::Convert(std::string_view bytes) {
  std::string out;
  Convert(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
  return out;
}

}  // namespace grelm
