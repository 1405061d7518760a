#pragma once
// Reads back one JSON object of string values, as strictly as the tests need: the keys and
// values in order, escapes decoded, anything else refused.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/cp437.h"

namespace grelm::testing {

inline std::optional<std::string> ParseJsonString(std::string_view text, std::size_t& at) {
  if (at >= text.size() || text[at] != '"') return std::nullopt;
  std::string value;
  for (++at; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      ++at;
      return value;
    }
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (c != '\\') {
      value += c;
      continue;
    }
    if (++at >= text.size()) return std::nullopt;
    switch (text[at]) {
      case '"':
      case '\\':
      case '/':
        value += text[at];
        break;
      case 'n':
        value += '\n';
        break;
      case 'r':
        value += '\r';
        break;
      case 't':
        value += '\t';
        break;
      case 'u': {
        if (at + 4 >= text.size()) return std::nullopt;
        const std::string hex(text.substr(at + 1, 4));
        AppendUtf8(value, static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
        at += 4;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

inline std::optional<std::vector<std::pair<std::string, std::string>>> ParseJsonObject(
    std::string_view text) {
  std::vector<std::pair<std::string, std::string>> values;
  std::size_t at = 0;
  if (text.empty() || text[at++] != '{') return std::nullopt;
  if (at < text.size() && text[at] == '}')
    return at + 1 == text.size() ? std::optional(values) : std::nullopt;
  for (;;) {
    auto key = ParseJsonString(text, at);
    if (!key || at >= text.size() || text[at++] != ':') return std::nullopt;
    auto value = ParseJsonString(text, at);
    if (!value || at >= text.size()) return std::nullopt;
    values.emplace_back(std::move(*key), std::move(*value));
    const char next = text[at++];
    if (next == '}') return at == text.size() ? std::optional(values) : std::nullopt;
    if (next != ',') return std::nullopt;
  }
}

}  // namespace grelm::testing
