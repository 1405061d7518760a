#include "console/plain_display.h"

namespace grelm {

PlainDisplay::PlainDisplay(const ScreenModel& screen, OutputSink& sink, const Charset& charset)
    : PlainDisplay(screen, sink, charset, "\n") {}

PlainDisplay::PlainDisplay(const ScreenModel& screen, OutputSink& sink, const Charset& charset,
                           std::string_view lineEnd)
    : screen_(screen), charset_(charset), sink_(sink), lineEnd_(lineEnd) {}

// The model announces every wrap itself (OnLineBreak before the character that wraps), so a
// character never breaks the line here.
void PlainDisplay::OnPut(std::uint8_t ch) {
  if (inEntry_) return;
  // Most glyphs are one byte: a piped run's whole transcript goes through here.
  const std::string_view glyph = charset_.Glyph(ch);
  if (glyph.size() == 1) {
    out_.push_back(glyph.front());
  } else {
    out_ += glyph;
  }
  ++col_;
}

void PlainDisplay::OnLineBreak() {
  if (inEntry_) return;
  out_ += lineEnd_;
  col_ = 0;
}

void PlainDisplay::OnBeforeClear() {
  if (col_ != 0) out_ += lineEnd_;
  col_ = 0;
}

void PlainDisplay::Sync() {
  if (out_.empty()) return;
  sink_.Write(out_);
  out_.clear();
}

void PlainDisplay::EntryBegins() { inEntry_ = true; }

void PlainDisplay::EntryEnds(std::string_view text) {
  inEntry_ = false;
  const int width = screen_.Width();
  for (char c : text) {
    if (col_ >= width) {
      out_ += '\n';
      col_ = 0;
    }
    out_ += charset_.Glyph(static_cast<std::uint8_t>(c));
    ++col_;
  }
  // An entry that fills the last column leaves the cursor on the next row at once, as on screen.
  if (col_ >= width) {
    out_ += '\n';
    col_ = 0;
  }
}

}  // namespace grelm
