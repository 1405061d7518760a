#pragma once
// The admissions office's check of one form: whether grelm could have written these bytes, and
// if so what each line holds.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "form/form_layout.h"

namespace grelm::office {

// More than any form can hold: 37 lines of the longest label and entry. A reader may stop here;
// a file this long already has a line that no form could hold within these bytes.
inline constexpr std::size_t kReadLimit = 16 * 1024;

struct FormDefect {
  int line;             // the line no form could hold, counted from 1
  std::string message;  // in the form's words, UTF-8, no control characters
};

// One value of a whole form: the record's name for its line and the bytes after the line's label.
struct FormValue {
  std::string_view name;
  std::string_view bytes;
};

struct CheckedForm {
  std::vector<FormDefect> defects;  // in line order; empty for a whole form grelm can write
  // Lines 7 to 36 or 37 of a whole form, in form order; views into the checked bytes.
  std::vector<FormValue> values;
  // Of a whole form: what is allowed but looks like a mistake, such as a form re-saved as UTF-8.
  std::vector<FormDefect> warnings;
  bool Whole() const { return defects.empty(); }
};

// Checks `bytes`, the file's start when `cut` says the file goes on beyond them. `baseName` is
// the file's name without its folder: APPLY.FRM and UPDATE.FRM (in any case) must hold their own
// kinds; empty for standard input or when no name applies.
CheckedForm CheckForm(std::string_view bytes, std::string_view baseName, bool cut = false);

// Up to `limit` bytes of a line as a message shows them: code page 437 glyphs in UTF-8, control
// bytes as \xNN, "..." after a cut.
std::string Shown(std::string_view bytes, std::size_t limit = 40);

// A control byte (0x00-0x1F, 0x7F) as every message shows it, \xNN, so that nothing a file holds
// or names can drive the terminal; false for any other byte, which it leaves alone.
bool AppendEscapedControl(std::string& text, unsigned char byte);

// "FILE:LINE: message", as compilers and editors write and read them; lines count from 1.
std::string Located(std::string_view file, int line, std::string_view message);

}  // namespace grelm::office
