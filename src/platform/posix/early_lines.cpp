#include "platform/posix/early_lines.h"

namespace grelm::posix {

void EarlyLines::Begin() {
  if (wrote_) return;
  wrote_ = true;
  // Off the shell's line, wherever it stood, and the cursor out of the way as at every prompt.
  out_ += "\r\n\x1b[?25l";
}

void EarlyLines::OnPut(std::uint8_t ch) {
  inner_.OnPut(ch);
  if (cleared_) return;
  Begin();
  out_ += charset_.Glyph(ch);
}

void EarlyLines::OnLineBreak() {
  inner_.OnLineBreak();
  if (cleared_) return;
  Begin();
  out_ += "\r\n";
}

void EarlyLines::OnBeforeClear() {
  Sync();
  cleared_ = true;
  inner_.OnBeforeClear();
}

void EarlyLines::WriteEarly() {
  if (out_.empty()) return;
  sink_.Write(out_);
  out_.clear();
}

void EarlyLines::Sync() {
  WriteEarly();
  inner_.Sync();
}

void EarlyLines::SyncStep() {
  WriteEarly();
  inner_.SyncStep();
}

void EarlyLines::Release() {
  if (!wrote_ || cleared_) return;
  Sync();
  sink_.Write("\x1b[?25h");
  wrote_ = false;
}

}  // namespace grelm::posix
