#include "door/caller_charset.h"

namespace grelm::door {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWith(std::string_view text, std::string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
    if (Lower(text[i]) != lowerPrefix[i]) return false;
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

enum class Match { None, Prefix, Whole };

// How `bytes` begins a cursor report: not at all, as its start (all of `bytes`), or as one whole
// report of `length` bytes.
Match MatchReport(std::string_view bytes, std::size_t& length) {
  constexpr std::size_t kDigits = 4;
  std::size_t i = 0;
  if (i == bytes.size()) return Match::Prefix;
  if (bytes[i++] != '\x1b') return Match::None;
  if (i == bytes.size()) return Match::Prefix;
  if (bytes[i++] != '[') return Match::None;
  for (int part = 0; part < 2; ++part) {
    std::size_t digits = 0;
    while (i < bytes.size() && IsDigit(bytes[i])) {
      if (++digits > kDigits) return Match::None;
      ++i;
    }
    if (i == bytes.size()) return Match::Prefix;
    if (bytes[i++] != (part == 0 ? ';' : 'R')) return Match::None;
  }
  length = i;
  return Match::Whole;
}

int NumberOr1(std::string_view digits) {
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return digits.empty() ? 1 : n;
}

}  // namespace

OutputCharset ChooseOutputCharset(DoorCharset charset, CommType comm, Emulation emulation) {
  switch (charset) {
    case DoorCharset::Utf8:
      return OutputCharset::Utf8;
    case DoorCharset::Cp437:
      return OutputCharset::Cp437;
    case DoorCharset::Auto:
      break;
  }
  if (emulation == Emulation::Ascii) return OutputCharset::Cp437;
  return comm == CommType::Telnet || comm == CommType::Serial ? OutputCharset::Learn : OutputCharset::Cp437;
}

TypeSays ClassifyTerminalType(std::string_view name) {
  if (StartsWith(name, "xterm")) return TypeSays::Utf8;
  const bool bbsTerminal = (name.size() == 8 && StartsWith(name, "syncterm")) ||
                           (name.size() == 6 && StartsWith(name, "pcansi")) || StartsWith(name, "ansi");
  return bbsTerminal ? TypeSays::Cp437 : TypeSays::Nothing;
}

std::optional<CursorReport> ParseCursorReport(std::string_view bytes) {
  std::size_t length = 0;
  if (MatchReport(bytes, length) != Match::Whole || length != bytes.size()) return std::nullopt;
  const std::string_view numbers = bytes.substr(2, bytes.size() - 3);
  const std::size_t semicolon = numbers.find(';');
  return CursorReport{NumberOr1(numbers.substr(0, semicolon)), NumberOr1(numbers.substr(semicolon + 1))};
}

void CursorReportCatcher::Take(std::string& data, std::vector<std::size_t>& marks) {
  if (!watching_ && held_.empty()) return;
  const std::size_t heldBefore = held_.size();
  const std::string in = held_ + data;
  held_.clear();
  std::string out;
  out.reserve(in.size());
  // Where each byte of `in` went in `out` (the marks are LF and NUL bytes, never a report's).
  std::vector<std::size_t> moved(in.size(), 0);
  for (std::size_t i = 0; i < in.size();) {
    if (watching_ && in[i] == '\x1b') {
      std::size_t length = 0;
      const Match match = MatchReport(std::string_view(in).substr(i), length);
      if (match == Match::Whole) {
        report_ = ParseCursorReport(std::string_view(in).substr(i, length));
        watching_ = false;
        i += length;
        continue;
      }
      if (match == Match::Prefix) {
        held_ = in.substr(i);
        break;
      }
    }
    moved[i] = out.size();
    out += in[i];
    ++i;
  }
  for (std::size_t& mark : marks) mark = moved[mark + heldBefore];
  data.swap(out);
}

void CursorReportCatcher::Release(std::string& data) {
  data += held_;
  held_.clear();
}

std::optional<CursorReport> CursorReportCatcher::TakeReport() {
  std::optional<CursorReport> report = report_;
  report_.reset();
  return report;
}

void CharsetProbe::TerminalType(std::string_view name) {
  if (decided_ || !typePending_) return;
  typePending_ = false;
  type_ = ClassifyTerminalType(name);
}

void CharsetProbe::Report(CursorReport report) {
  if (decided_ || reportSaysUtf8_) return;
  // The request wrote é from column 1.
  reportSaysUtf8_ = report.column == 2;
}

bool CharsetProbe::Settled() const {
  if (type_ != TypeSays::Nothing) return true;
  return !typePending_ && reportSaysUtf8_.has_value();
}

bool CharsetProbe::Utf8() const {
  if (type_ != TypeSays::Nothing) return type_ == TypeSays::Utf8;
  return reportSaysUtf8_.value_or(false);
}

}  // namespace grelm::door
