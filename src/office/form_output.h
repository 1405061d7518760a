#pragma once
// Whole forms as JSON objects and CSV rows: every value a string, the line's bytes after its label
// turned from code page 437 into UTF-8.
#include <string>
#include <string_view>

#include "office/form_check.h"

namespace grelm::office {

// Code page 437 bytes as UTF-8, with the program's own glyph table (0xFF is U+00A0).
std::string Utf8FromCp437(std::string_view bytes);

// A path as given, as UTF-8 text: valid UTF-8 stays as it is, any other byte becomes U+FFFD.
std::string Utf8Path(std::string_view path);

// `{"file":...,"kind":...,...}` without a line end: the keys in form order, hubName or
// vendorProduct only where the form has that line.
void AppendJsonObject(std::string& out, std::string_view file, const CheckedForm& form);

// The length of the valid UTF-8 sequence that starts `text` (1 for ASCII), or 0 when none does.
std::size_t Utf8Length(std::string_view text);

// The header row and one row per form, each ending in CR LF; hubName and vendorProduct are both
// columns, empty where a form has no such line. `spreadsheet` quotes every field, so that an
// import told to keep quoted fields as text converts none, and puts a ' before a value that a
// spreadsheet would take for a formula.
void AppendCsvHeader(std::string& out, bool spreadsheet = false);
void AppendCsvRow(std::string& out, std::string_view file, const CheckedForm& form, bool spreadsheet);

}  // namespace grelm::office
