#include "office/form_output.h"

#include <cstdio>

#include "console/cp437.h"

namespace grelm::office {
namespace {

void AppendJsonString(std::string& out, std::string_view utf8) {
  out += '"';
  for (char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
}

void AppendCsvField(std::string& out, std::string_view utf8, bool spreadsheet) {
  std::string value;
  // A spreadsheet runs a cell that begins with one of these as a formula.
  if (spreadsheet && !utf8.empty() &&
      std::string_view("=+-@\t\r").find(utf8.front()) != std::string_view::npos) {
    value += '\'';
  }
  value += utf8;
  const bool quote = spreadsheet || value.find_first_of(",\"\r\n") != std::string::npos ||
                     (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!quote) {
    out += value;
    return;
  }
  out += '"';
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::size_t Utf8Length(std::string_view text) {
  const auto b0 = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t cp = 0;
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0Fu;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0u) != 0x80u) return 0;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  // No overlong forms, no surrogates, nothing past U+10FFFF.
  if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000) || (cp >= 0xD800 && cp <= 0xDFFF) ||
      cp > 0x10FFFF) {
    return 0;
  }
  return length;
}

std::string Utf8FromCp437(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 2);
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      AppendUtf8(text, Cp437Glyph(byte));
    }
  }
  return text;
}

std::string Utf8Path(std::string_view path) {
  std::string text;
  while (!path.empty()) {
    const std::size_t length = Utf8Length(path);
    if (length == 0) {
      AppendUtf8(text, 0xFFFD);
      path.remove_prefix(1);
    } else {
      text += path.substr(0, length);
      path.remove_prefix(length);
    }
  }
  return text;
}

void AppendJsonObject(std::string& out, std::string_view file, const CheckedForm& form) {
  out += "{\"file\":";
  AppendJsonString(out, Utf8Path(file));
  for (const FormValue& value : form.values) {
    out += ",\"";
    out += value.name;
    out += "\":";
    AppendJsonString(out, Utf8FromCp437(value.bytes));
  }
  out += '}';
}

void AppendCsvHeader(std::string& out, bool spreadsheet) {
  AppendCsvField(out, "file", spreadsheet);
  for (const FormLine& line : kFormLines) {
    if (line.name.empty()) continue;
    out += ',';
    AppendCsvField(out, line.name, spreadsheet);
  }
  out += "\r\n";
}

void AppendCsvRow(std::string& out, std::string_view file, const CheckedForm& form, bool spreadsheet) {
  AppendCsvField(out, Utf8Path(file), spreadsheet);
  for (const FormLine& line : kFormLines) {
    if (line.name.empty()) continue;
    out += ',';
    std::string_view text;
    for (const FormValue& value : form.values) {
      if (value.name == line.name) {
        text = value.bytes;
        break;
      }
    }
    // Quoted when empty too: for a spreadsheet every field is text.
    AppendCsvField(out, Utf8FromCp437(text), spreadsheet);
  }
  out += "\r\n";
}

}  // namespace grelm::office
