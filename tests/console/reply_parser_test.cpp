#include "console/reply_parser.h"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace grelm {
namespace {

using Outcome = NumberReading::Outcome;

struct ReplyCase {
  std::string entry;
  std::optional<std::string> reply;  // nothing: refused
};

TEST(ParseReply, TakesOneItemApart) {
  const std::vector<ReplyCase> cases = {
      {"y", "Y"},
      {" y ", "Y"},
      {"yes", "YES"},
      {"", ""},
      {"   ", ""},
      {"y  z ", "Y  Z"},
      {"y,n", std::nullopt},
      {",", std::nullopt},
      {"y ,", std::nullopt},
      {"\"y,n\"", "Y,N"},
      {"\" y\"", " Y"},
      {"  \"y\"  ", "Y"},
      {"\"y\"x", std::nullopt},
      {"\"y\",", std::nullopt},
      {"\"a\" \"b\"", std::nullopt},
      {"\"\"", ""},
      {"\"y ,", "Y ,"},  // no closing quote: the rest of the entry
      {"a\"b\"", "A\"B\""},
      {"a\"b,\"", std::nullopt},  // quotes after the start do not protect a comma
      // Only a to z change; the neighbours in ASCII and code page 437 letters stay.
      {"`az{", "`AZ{"},
      {"\x82t\x82\xA4", "\x82T\x82\xA4"},
      {"\ty", "\tY"},  // only the blank is skipped
  };
  for (const ReplyCase& c : cases) {
    EXPECT_EQ(ParseReply(c.entry), c.reply) << "entry [" << c.entry << "]";
  }
}

struct NumberCase {
  std::string entry;
  Outcome outcome;
  std::uint32_t bits = 0;  // the single's bit pattern, checked when accepted
};

std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

NumberCase Accepted(std::string entry, float value) {
  return {std::move(entry), Outcome::Accepted, Bits(value)};
}
NumberCase AcceptedBits(std::string entry, std::uint32_t bits) {
  return {std::move(entry), Outcome::Accepted, bits};
}
NumberCase Refused(std::string entry) { return {std::move(entry), Outcome::Refused}; }
NumberCase Overflow(std::string entry) { return {std::move(entry), Outcome::Overflow}; }
NumberCase Mismatch(std::string entry) { return {std::move(entry), Outcome::TypeMismatch}; }

void Check(const std::vector<NumberCase>& cases) {
  for (const NumberCase& c : cases) {
    const std::string shown = c.entry.size() > 60 ? c.entry.substr(0, 60) + "..." : c.entry;
    const NumberReading got = ParseNumber(c.entry);
    EXPECT_EQ(got.outcome, c.outcome) << "entry [" << shown << "]";
    if (got.outcome == Outcome::Accepted && c.outcome == Outcome::Accepted) {
      EXPECT_EQ(Bits(got.value), c.bits)
          << "entry [" << shown << "] gave " << got.value << " (0x" << std::hex << Bits(got.value) << ")";
    }
  }
}

TEST(ParseNumber, DecimalForm) {
  Check({
      Accepted("1.5", 1.5f),
      Accepted("-2.5", -2.5f),
      Accepted("+4", 4.0f),
      Accepted(".5", 0.5f),
      Accepted("5.", 5.0f),
      Accepted("007", 7.0f),
      Accepted(" 7 ", 7.0f),
      Accepted("2D1", 20.0f),
      Accepted("1d2", 100.0f),
      Accepted("1e+2", 100.0f),
      Accepted("25E-1", 2.5f),
      Accepted("1E+", 1.0f),
      Accepted("1E-", 1.0f),
      Accepted("3e", 3.0f),
      // Blanks count for nothing anywhere inside the decimal form.
      Accepted("1 2", 12.0f),
      Accepted("- 1 . 5 E - 1 #", -0.15f),
      Accepted("1 e 1 6", 1e16f),
      Accepted("3 %", 3.0f),
      Accepted("2 . 5 !", 2.5f),
      // Nothing before the exponent reads as 0.
      Accepted("", 0.0f),
      Accepted("   ", 0.0f),
      Accepted("+", 0.0f),
      Accepted("-", 0.0f),
      Accepted(".", 0.0f),
      Accepted("-.", 0.0f),
      Accepted("E5", 0.0f),
      Accepted(".E2", 0.0f),
      Accepted("-D", 0.0f),
      Accepted("%", 0.0f),
      Accepted("-%", 0.0f),
      // Zero is always the positive zero.
      Accepted("-0", 0.0f),
      Accepted("-1E-50", 0.0f),
      Accepted("0E99999", 0.0f),
      Accepted("1E-99999", 0.0f),
      Accepted("1E-50", 0.0f),
  });
}

TEST(ParseNumber, RoundsOnceToTheNearestSingle) {
  Check({
      Accepted("0.1", 0.1f),
      Accepted("16777217", 16777216.0f),  // halfway: to even
      Accepted("16777219", 16777220.0f),
      // Halfway between 1 and the next single is 1.000000059604644775390625. Going through
      // a double would round the first entry to exactly that and then down to 1.
      AcceptedBits("1.00000005960464477550", 0x3F800001u),
      AcceptedBits("1.000000059604644775390625", 0x3F800000u),
      AcceptedBits("1.000000059604644775390626", 0x3F800001u),
      AcceptedBits("1.00000005960464477539", 0x3F800000u),
      // Subnormals and the bottom of the range.
      AcceptedBits("1E-45", 0x00000001u),
      AcceptedBits("1.4E-45", 0x00000001u),
      AcceptedBits("-1.4E-45", 0x80000001u),
      AcceptedBits("7.1E-46", 0x00000001u),
      Accepted("7E-46", 0.0f),
      Accepted("7.00649232162408535461864791644958065640130970938257885878534141944895541342"
               "930300743319094181060791015625E-46",
               0.0f),  // exactly half the smallest subnormal: to even
      AcceptedBits("7.00649232162408535461864791644958065640130970938257885878534141944895541342"
                   "930300743319094181060791015626E-46",
                   0x00000001u),
      AcceptedBits("1E-40", 0x000116C2u),
      AcceptedBits("1.1754942E-38", 0x007FFFFFu),
      // The top of the range: overflow exactly when the rounded value is infinite.
      AcceptedBits("3.4028235E38", 0x7F7FFFFFu),
      AcceptedBits("-3.4028235E38", 0xFF7FFFFFu),
      AcceptedBits("3.40282356E38", 0x7F7FFFFFu),
      AcceptedBits("340282356779733661637539395458142568447", 0x7F7FFFFFu),
      Overflow("340282356779733661637539395458142568448"),  // halfway, and FLT_MAX is odd
      Overflow("3.40282357E38"),
      Overflow("3.4028236E38"),
      Overflow("-3.4028236E38"),
      Overflow("1E39"),
      Overflow("1E40"),
      Overflow("1E99999"),
      Accepted("1E38", 1e38f),
  });
}

// The conversion against the standard library's own correctly rounded one, where the library has
// it: the edges of the range, the halfway points, and digits at random. The caller's errno stays.
TEST(DecimalToSingle, GivesWhatFromCharsGives) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  auto reference = [](const std::string& digits, long exponent) {
    const std::string text = digits + "e" + std::to_string(exponent);
    float value = 0.0f;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc::result_out_of_range) {
      return exponent + static_cast<long>(digits.size()) > 0 ? HUGE_VALF : 0.0f;
    }
    return value;
  };
  struct Case {
    std::string digits;
    long exponent;
  };
  std::vector<Case> cases = {
      {"1", 0},
      {"1", -1},
      {"16777217", 0},
      {"16777219", 0},
      {"1000000059604644775390625", -24},
      {"1000000059604644775390626", -24},
      {"14", -46},
      {"7", -46},
      {"71", -47},
      {"7006492321624085354618647916449580656401309709382578858785341419448955413429303007433190941810607910"
       "15625",
       -150},
      {"7006492321624085354618647916449580656401309709382578858785341419448955413429303007433190941810607910"
       "15626",
       -150},
      {"11754942", -45},
      {"11754943508222875", -54},
      {"34028235", 31},
      {"340282356779733661637539395458142568447", 0},
      {"340282356779733661637539395458142568448", 0},
      {"340282357", 30},
      {"1", 39},
      {"1", 38},
      {"1", -45},
      {"1", -46},
      {"1", -50},
      {"9", 38},
      {std::string(200, '9') + "1", -163},
  };
  std::mt19937_64 rng(26);
  for (int i = 0; i < 20000; ++i) {
    std::string digits(1 + rng() % 30, '0');
    for (char& c : digits) c = static_cast<char>('0' + rng() % 10);
    digits[0] = static_cast<char>('1' + rng() % 9);
    cases.push_back({digits, static_cast<long>(rng() % 100) - 70 - static_cast<long>(digits.size()) / 2});
  }
  for (const Case& c : cases) {
    errno = EDOM;
    const float got = DecimalToSingle(c.digits, c.exponent);
    EXPECT_EQ(errno, EDOM);
    EXPECT_EQ(Bits(got), Bits(reference(c.digits, c.exponent))) << c.digits << "e" << c.exponent;
  }
#else
  GTEST_SKIP() << "the standard library has no std::from_chars for float";
#endif
}

TEST(ParseNumber, RadixForm) {
  Check({
      Accepted("&H3", 3.0f),
      Accepted("&h1f", 31.0f),
      Accepted("&HaB", 171.0f),
      Accepted("&O17", 15.0f),
      Accepted("&o17", 15.0f),
      Accepted("&17", 15.0f),
      Accepted("&", 0.0f),
      Accepted("&H", 0.0f),
      Accepted("&O", 0.0f),
      Accepted("  &H7FFF  ", 32767.0f),
      Accepted("&H8000", -32768.0f),
      Accepted("&HFFFF", -1.0f),
      Accepted("&O177777", -1.0f),
      Accepted("&HFFFF%", -1.0f),
      Accepted("&HFFFF&", -1.0f),
      Accepted("&H10!  ", 16.0f),
      Accepted("&H%", 0.0f),
      Overflow("&H10000"),
      Overflow("&O200000"),
      Overflow("&H10000&"),
      Overflow("&HFFFFFFFFFFFFFFFFFFFF"),
      Mismatch("&H10000%"),
      Mismatch("&H100000000&"),
      Refused("&O8"),
      Refused("&18"),
      Refused("&HG"),
      Refused("&H1G"),
      Refused("&H 1"),
      Refused("& H1"),
      Refused("&H1 2"),
      Refused("&H1 %"),
      Refused("&H1.5"),
      Refused("&H1%%"),
      Refused("-&H1"),
      Refused("+&H1"),
      Refused("- &H1"),
      Refused("-&"),
  });
}

TEST(ParseNumber, TypeMarks) {
  Check({
      Accepted("3%", 3.0f),
      Accepted("3!", 3.0f),
      Accepted("3#", 3.0f),
      Accepted("3.5#", 3.5f),
      Accepted("1E2!", 100.0f),
      Accepted("32767%", 32767.0f),
      Accepted("-32768%", -32768.0f),
      Accepted("000000000032767%", 32767.0f),
      Accepted("40000&", 40000.0f),
      Accepted("2147483647&", 2147483648.0f),
      Accepted("-2147483648&", -2147483648.0f),
      Mismatch("3.5%"),
      Mismatch("3.%"),
      Mismatch("2.0&"),
      Mismatch("1E2%"),
      Mismatch("1E2&"),
      Mismatch("32768%"),
      Mismatch("-32769%"),
      Mismatch("40000%"),
      Mismatch("2147483648&"),
      Mismatch("-2147483649&"),
      Mismatch("99999999999&"),
      Mismatch("1E40%"),  // the mark is judged before the range
      Refused("3%%"),
      Refused("3!%"),
      Refused("3% 4"),
  });
}

TEST(ParseNumber, RefusesAnythingButOneNumber) {
  Check({
      Refused("abc"),   Refused("5x"),    Refused("1,5"),   Refused("1,"),
      Refused(","),     Refused("1.2.3"), Refused("1E5E5"), Refused("1E5.5"),
      Refused("1e+-5"), Refused("--5"),   Refused("+-5"),   Refused("1 2 x"),
      Refused("inf"),   Refused("nan"),   Refused("0x1p3"), Refused("1,5E2"),
      Refused("\t1"),  // only the blank is a blank
      Refused("1\xB0"), Refused("\xFF"),
  });
}

TEST(ParseNumber, LongDigitRuns) {
  const std::string zeros(5000, '0');
  Check({
      Accepted(zeros + "1", 1.0f),
      Accepted("0." + zeros + "1E5001", 1.0f),
      Accepted("1" + zeros + "E-5000", 1.0f),
      Accepted("0." + zeros + "1", 0.0f),
      Accepted("1E" + zeros + "5", 100000.0f),
      Overflow("1" + zeros),
      // Just above halfway only because of the last of thousands of digits.
      Accepted("16777217." + zeros + "1", 16777218.0f),
      Accepted("16777217." + zeros, 16777216.0f),
      Accepted(zeros + "1%", 1.0f),
      Mismatch("1" + zeros + "%"),
      Mismatch("1" + zeros + "&"),
      Accepted("&H" + zeros + "1", 1.0f),
      Overflow("&H1" + zeros),
      Mismatch("&H1" + zeros + "%"),
      Overflow("1E" + std::string(5000, '9')),
      Accepted("1E-" + std::string(5000, '9'), 0.0f),
  });
}

TEST(ParseNumber, MillionDigitsAreQuick) {
  const std::string digits = "0." + std::string(1'000'000, '0') + "1E1000001";
  const auto start = std::chrono::steady_clock::now();
  const NumberReading got = ParseNumber(digits);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(got.outcome, Outcome::Accepted);
  EXPECT_EQ(Bits(got.value), Bits(1.0f));
  EXPECT_LT(elapsed, std::chrono::seconds(1));
}

}  // namespace
}  // namespace grelm
