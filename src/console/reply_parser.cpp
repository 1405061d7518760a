#include "console/reply_parser.h"

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/ascii.h"
#include "console/line_editor.h"

namespace grelm {

namespace {

using Outcome = NumberReading::Outcome;

bool IsBlank(char c) { return c == ' '; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsTypeMark(char c) { return c == '!' || c == '#' || c == '%' || c == '&'; }

std::size_t SkipBlanks(std::string_view text, std::size_t i) {
  while (i < text.size() && IsBlank(text[i])) ++i;
  return i;
}

NumberReading Accept(float value) {
  // Zero is always the positive zero, whatever sign was typed.
  return {Outcome::Accepted, value == 0.0f ? 0.0f : value};
}

NumberReading Reject(Outcome outcome) { return {outcome, 0.0f}; }

// Digits kept for the conversion. The halfway points between single-precision numbers have
// at most about 112 significant digits, so beyond this many a single nonzero "sticky" digit
// stands for the rest without changing the rounding.
constexpr std::size_t kKeptDigits = 200;

// Exponent digits stop counting here; any exponent this large is far out of range anyway,
// and stopping keeps the arithmetic from overflowing.
constexpr std::int64_t kExponentCap = 1'000'000'000;

// A decimal number as scanned: 0.digits times ten to the power `exponent`, where `digits`
// starts with a nonzero digit (it is empty for zero).
struct DecimalDigits {
  std::string digits;
  bool sticky = false;  // nonzero digits were dropped after the kept ones
  std::int64_t exponent = 0;
};

// The one correctly rounded conversion; nothing when the rounded value is infinite.
std::optional<float> ToSingle(const DecimalDigits& number, bool negative) {
  if (number.digits.empty()) return 0.0f;
  // The value lies in [10^(exponent-1), 10^exponent).
  if (number.exponent > 39) return std::nullopt;
  if (number.exponent < -46) return 0.0f;  // below half the smallest subnormal

  std::string digits = number.digits;
  if (number.sticky) digits += '1';
  // 0.digits e exponent == digits e (exponent - count)
  const long exponent = static_cast<long>(number.exponent) - static_cast<long>(digits.size());
  const float value = DecimalToSingle(digits, exponent);
  if (std::isinf(value)) return std::nullopt;
  return negative ? -value : value;
}

// Tests a whole number's exact digits against a type mark's range.
bool FitsMark(const DecimalDigits& number, bool negative, char mark) {
  const std::uint64_t limit =
      mark == '%' ? (negative ? 32768u : 32767u) : (negative ? 2147483648u : 2147483647u);
  if (number.exponent > 10) return false;  // more than ten integer digits
  std::uint64_t value = 0;
  for (char c : number.digits) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return value <= limit;
}

NumberReading ParseRadix(std::string_view entry, std::size_t i) {
  unsigned base = 8;
  if (i < entry.size() && (entry[i] == 'H' || entry[i] == 'h')) {
    base = 16;
    ++i;
  } else if (i < entry.size() && (entry[i] == 'O' || entry[i] == 'o')) {
    ++i;
  }

  // Saturates well above the signed 32-bit range, so thousands of digits stay harmless
  // and a mark can still tell "too big for it" from "too big for a radix number".
  constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (; i < entry.size(); ++i) {
    const char c = entry[i];
    unsigned digit;
    if (c >= '0' && c <= '7') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && (c == '8' || c == '9')) {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      break;
    }
    value = value * base + digit;
    if (value > kCap) value = kCap;
  }

  char mark = 0;
  if (i < entry.size() && IsTypeMark(entry[i])) mark = entry[i++];
  // No blanks inside a radix number: from here on only trailing blanks may follow.
  if (SkipBlanks(entry, i) != entry.size()) return Reject(Outcome::Refused);

  if (value <= 65535) {
    const auto wrapped = static_cast<std::int32_t>(value >= 32768 ? value - 65536 : value);
    return Accept(static_cast<float>(wrapped));  // 16 bits: exact in a single
  }
  if (mark == '%') return Reject(Outcome::TypeMismatch);
  if (mark == '&' && value > 2147483647u) return Reject(Outcome::TypeMismatch);
  return Reject(Outcome::Overflow);
}

}  // namespace

float DecimalToSingle(std::string_view digits, long exponent) {
  // Whole digits and an exponent only: no decimal point, so no locale can change the reading.
  std::string text(digits);
  text += 'e';
  text += std::to_string(exponent);
  // strtof rather than std::from_chars, which brings a second converter, a memory pool and the
  // long double one into the program for the same result. Correctly rounded for any number of
  // digits in glibc, the BSDs' and macOS' C libraries and mingw-w64's; out of range it gives
  // HUGE_VALF, or the rounded subnormal or zero, and sets ERANGE, which is nobody's business here.
  const int savedErrno = errno;
  const float value = std::strtof(text.c_str(), nullptr);
  errno = savedErrno;
  return value;
}

std::optional<std::string> ParseReply(std::string_view entry) {
  std::size_t i = SkipBlanks(entry, 0);
  std::string reply;
  if (i < entry.size() && entry[i] == '"') {
    const std::size_t start = i + 1;
    const std::size_t close = entry.find('"', start);
    if (close == std::string_view::npos) {
      reply = entry.substr(start);
    } else {
      reply = entry.substr(start, close - start);
      if (SkipBlanks(entry, close + 1) != entry.size()) return std::nullopt;
    }
  } else {
    const std::size_t comma = entry.find(',', i);
    if (comma != std::string_view::npos) return std::nullopt;  // a second item
    std::size_t end = entry.size();
    while (end > i && IsBlank(entry[end - 1])) --end;
    reply = entry.substr(i, end - i);
  }
  for (char& c : reply) c = AsciiUpper(c);
  return reply;
}

bool CanBeParsedReply(std::string_view reply) {
  for (char c : reply) {
    if (c >= 'a' && c <= 'z') return false;
  }
  // Without quotes: the entry with its blanks at either end dropped, holding no comma, not
  // beginning with a quote.
  const bool unquoted = reply.empty() || (reply.front() != ' ' && reply.front() != '"' &&
                                          reply.back() != ' ' && reply.find(',') == std::string_view::npos);
  // Inside quotes: no quote, and the opening quote takes one of the entry's characters.
  const bool quoted = reply.find('"') == std::string_view::npos && reply.size() < kMaxEntry;
  return unquoted || quoted;
}

NumberReading ParseNumber(std::string_view entry) {
  const std::size_t n = entry.size();
  std::size_t i = SkipBlanks(entry, 0);
  if (i < n && entry[i] == '&') return ParseRadix(entry, i + 1);

  bool negative = false;
  if (i < n && (entry[i] == '+' || entry[i] == '-')) {
    negative = entry[i] == '-';
    i = SkipBlanks(entry, i + 1);
    if (i < n && entry[i] == '&') return Reject(Outcome::Refused);  // no sign on a radix number
  }

  DecimalDigits number;
  bool seenPoint = false;
  for (; i < n; ++i) {
    const char c = entry[i];
    if (IsBlank(c)) continue;
    if (c == '.' && !seenPoint) {
      seenPoint = true;
      continue;
    }
    if (!IsDigit(c)) break;
    if (number.digits.empty() && c == '0') {
      if (seenPoint) --number.exponent;  // a leading zero after the point
      continue;
    }
    if (number.digits.size() < kKeptDigits) {
      number.digits += c;
    } else if (c != '0') {
      number.sticky = true;
    }
    if (!seenPoint) ++number.exponent;
  }

  bool seenExponent = false;
  if (i < n && (entry[i] == 'E' || entry[i] == 'e' || entry[i] == 'D' || entry[i] == 'd')) {
    seenExponent = true;
    i = SkipBlanks(entry, i + 1);
    bool exponentNegative = false;
    if (i < n && (entry[i] == '+' || entry[i] == '-')) {
      exponentNegative = entry[i] == '-';
      ++i;
    }
    std::int64_t exponent = 0;
    for (; i < n; ++i) {
      const char c = entry[i];
      if (IsBlank(c)) continue;
      if (!IsDigit(c)) break;
      if (exponent < kExponentCap) exponent = exponent * 10 + (c - '0');
    }
    number.exponent += exponentNegative ? -exponent : exponent;
  }

  char mark = 0;
  if (i < n && IsTypeMark(entry[i])) mark = entry[i++];
  if (SkipBlanks(entry, i) != n) return Reject(Outcome::Refused);

  if (mark == '%' || mark == '&') {
    if (seenPoint || seenExponent || !FitsMark(number, negative, mark)) {
      return Reject(Outcome::TypeMismatch);
    }
  }

  const std::optional<float> value = ToSingle(number, negative);
  if (!value) return Reject(Outcome::Overflow);
  return Accept(*value);
}

}  // namespace grelm
