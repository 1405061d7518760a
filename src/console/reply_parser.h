#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace grelm {

// Takes an `AskReply` entry apart: one item, optionally in double quotes, a to z upper-cased.
// Returns nothing when the entry is refused ("Redo from start").
std::optional<std::string> ParseReply(std::string_view entry);

// Whether ParseReply can give back `reply` for some entry of at most kMaxEntry characters: the
// shape the office's reader holds a form's replies to.
bool CanBeParsedReply(std::string_view reply);

struct NumberReading {
  enum class Outcome { Accepted, Refused, Overflow, TypeMismatch };
  Outcome outcome = Outcome::Refused;
  float value = 0.0f;  // meaningful only when accepted
};

// Reads an `AskNumber` entry: decimal, D/E exponent, &H/&O/& radix forms, type marks ! # % &.
NumberReading ParseNumber(std::string_view entry);

// The correctly rounded single nearest to `digits` (decimal digits only, not empty) times ten to
// the power `exponent`; infinite when it lies beyond the largest single. Rounds ties to even and
// gives subnormals and zero where they belong.
float DecimalToSingle(std::string_view digits, long exponent);

}  // namespace grelm
