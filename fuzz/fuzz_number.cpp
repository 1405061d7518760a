// The number reader never crashes; for plain decimal entries the value is the correctly rounded
// single-precision value, checked against std::from_chars for float on the same digits (strtof
// where the standard library has no from_chars for float).
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "console/reply_parser.h"

#if !(defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L)
#define GRELM_FUZZ_STRTOF 1
#endif

namespace {

// A plain decimal entry: optional '-', digits with at most one point, optional e/E and signed
// digits (at most 4), nothing else. Returns the text from_chars should read, or "".
std::string PlainDecimal(std::string_view s) {
  std::size_t i = 0;
  std::string out;
  if (i < s.size() && s[i] == '-') out += s[i++];
  std::size_t digits = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      ++digits;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
    out += s[i];
  }
  if (digits == 0 || digits > 200) return "";
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    out += 'e';
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) out += s[i++];
    std::size_t expDigits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++expDigits) out += s[i];
    if (expDigits == 0 || expDigits > 4) return "";
  }
  return i == s.size() ? out : "";
}

}  // namespace

int FuzzNumber(const std::uint8_t* data, std::size_t size) {
  std::string_view entry(reinterpret_cast<const char*>(data), size);
  grelm::NumberReading reading = grelm::ParseNumber(entry);
  std::string plain = PlainDecimal(entry);
  if (plain.empty()) return 0;
  float expected = 0;
#ifdef GRELM_FUZZ_STRTOF
  // The C locale's decimal point is '.', and nothing here sets another locale.
  char* end = nullptr;
  expected = std::strtof(plain.c_str(), &end);
  if (end != plain.c_str() + plain.size()) std::abort();
#else
  auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), expected);
  if (end != plain.data() + plain.size()) std::abort();
  if (ec == std::errc::result_out_of_range) {
    // Rounds to zero or to infinity: tell them apart by the magnitude.
    bool tiny = std::fabs(std::strtold(plain.c_str(), nullptr)) < 1.0L;
    if (tiny) {
      if (reading.outcome != grelm::NumberReading::Outcome::Accepted || reading.value != 0.0f) std::abort();
    } else if (reading.outcome != grelm::NumberReading::Outcome::Overflow) {
      std::abort();
    }
    return 0;
  }
#endif
  if (std::isinf(expected)) {
    if (reading.outcome != grelm::NumberReading::Outcome::Overflow) std::abort();
    return 0;
  }
  if (reading.outcome != grelm::NumberReading::Outcome::Accepted) std::abort();
  if (expected == 0.0f) expected = 0.0f;  // the reader gives +0 for every zero
  std::uint32_t a, b;
  std::memcpy(&a, &reading.value, 4);
  std::memcpy(&b, &expected, 4);
  if (a != b) std::abort();
  return 0;
}

#ifdef GRELM_FUZZ_TARGET
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzNumber(data, size);
}
#endif
