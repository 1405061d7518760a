// What this back end sends: printable glyph bytes, CR LF at every line end (output processing is
// off in the program's terminal mode), BS, and BEL. Typing at the end of the entry sends just the
// characters, Backspace there BS blank BS; any other edit sends CR and the cursor's row again,
// then BS back to the cursor. A dumb terminal cannot go up a row: when the cursor moves to an
// earlier row of a long entry, that row is written again on a new line.
#include "console/dumb_display.h"

#include <algorithm>

namespace grelm {

DumbDisplay::DumbDisplay(const ScreenModel& screen, OutputSink& sink, const Charset& charset)
    : PlainDisplay(screen, sink, charset, "\r\n") {}

void DumbDisplay::OnBeforeScroll() {
  if (inEntry_) --lineRow_;  // the same terminal line now shows the row above
}

void DumbDisplay::Bell() { out_ += '\a'; }

void DumbDisplay::Sync() {
  if (inEntry_) SyncEntry();
  PlainDisplay::Sync();
}

void DumbDisplay::EntryBegins() {
  inEntry_ = true;
  lineRow_ = screen_.CursorRow();
  lineCol_ = std::min(screen_.CursorCol(), screen_.Width());
  line_ = ModelLine(lineRow_, lineCol_);
}

void DumbDisplay::EntryEnds(std::string_view /*text*/) {
  SyncEntry();
  inEntry_ = false;
  col_ = lineCol_;
  // An entry that fills the last column leaves the cursor on the next row, as on screen.
  if (col_ >= screen_.Width()) OnLineBreak();
}

// A model row as the terminal line must show it: up to its last character, or the cursor.
std::string DumbDisplay::ModelLine(int row, int cursorCol) const {
  std::string line;
  if (row < 0 || row >= screen_.Height()) return line;
  int end = screen_.Width();
  while (end > cursorCol && screen_.Cell(row, end - 1) == ' ') --end;
  for (int c = 0; c < end; ++c) line.push_back(static_cast<char>(screen_.Cell(row, c)));
  return line;
}

void DumbDisplay::ShowLine(const std::string& line, int col) {
  auto glyphs = [this](std::string_view cells) {
    for (char c : cells) out_ += charset_.Glyph(static_cast<std::uint8_t>(c));
  };
  const auto shown = static_cast<int>(line_.size());
  const auto wanted = static_cast<int>(line.size());
  const int width = screen_.Width();
  // After the last column the terminal waits to wrap, and BS from there differs between
  // terminals: the cursor is brought back by writing the row again up to it.
  auto back = [&](int from) {
    if (from >= width) {
      out_ += '\r';
      glyphs(std::string_view(line).substr(0, static_cast<std::size_t>(col)));
    } else {
      out_.append(static_cast<std::size_t>(from - col), '\b');
    }
  };
  if (line == line_) {
    if (col < lineCol_) {
      back(lineCol_);
    } else {
      glyphs(std::string_view(line).substr(static_cast<std::size_t>(lineCol_),
                                           static_cast<std::size_t>(col - lineCol_)));
    }
  } else if (lineCol_ == shown && col == wanted && line.starts_with(line_)) {
    glyphs(std::string_view(line).substr(line_.size()));  // typed at the end
  } else if (lineCol_ == shown && col == wanted && wanted + 1 == shown && line_.starts_with(line) &&
             col > 0 && lineCol_ < width) {
    out_ += "\b \b";  // Backspace at the end
  } else {
    out_ += '\r';
    glyphs(line);
    const int end = std::max(wanted, shown);
    out_.append(static_cast<std::size_t>(end - wanted), ' ');
    back(end);
  }
  line_ = line;
  lineCol_ = col;
}

void DumbDisplay::SyncEntry() {
  int row = screen_.CursorRow();
  int col = std::min(screen_.CursorCol(), screen_.Width() - 1);
  // At the start of an empty row right after a full one, the cursor is still after that row, as
  // a terminal's own pending wrap: the line is ended only once the next row gets a character.
  if (col == 0 && row == lineRow_ + 1 && ModelLine(row, 0).empty() &&
      static_cast<int>(ModelLine(lineRow_, 0).size()) == screen_.Width()) {
    row = lineRow_;
    col = screen_.Width();
  }
  if (row < lineRow_) {
    // No way up: the cursor's row is written again below.
    out_ += "\r\n";
    lineRow_ = row;
    line_.clear();
    lineCol_ = 0;
  }
  while (lineRow_ < row) {
    // The entry went on past this row: finish it, as the transcript breaks it.
    const std::string full = ModelLine(lineRow_, 0);
    ShowLine(full, static_cast<int>(full.size()));
    out_ += "\r\n";
    ++lineRow_;
    line_.clear();
    lineCol_ = 0;
  }
  ShowLine(ModelLine(row, col), col);
}

}  // namespace grelm
