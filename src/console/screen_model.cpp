#include "console/screen_model.h"

#include <algorithm>

namespace grelm {

ScreenModel::ScreenModel(int width, int height) { SetSize(width, height); }

void ScreenModel::SetSize(int width, int height) {
  width_ = std::clamp(width, 1, kMaxSide);
  height_ = std::clamp(height, 2, kMaxSide);
  cells_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), ' ');
  rowChanges_.resize(static_cast<std::size_t>(height_));
  MarkRows(0, height_);
}

void ScreenModel::MarkRows(int from, int to) {
  std::fill(rowChanges_.begin() + from, rowChanges_.begin() + to, looks_);
}

std::string ScreenModel::Row(int row) const {
  auto begin = cells_.begin() + row * width_;
  return std::string(begin, begin + width_);
}

std::string ScreenModel::RowTrimmed(int row) const {
  std::string text = Row(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void ScreenModel::Put(std::uint8_t ch) {
  if (col_ >= width_) EndLine();
  SetCell(row_, col_, ch);
  ++col_;
  if (observer_) observer_->OnPut(ch);
}

void ScreenModel::EndLine() {
  if (observer_) observer_->OnLineBreak();
  col_ = 0;
  if (row_ + 1 < TextRows()) {
    ++row_;
  } else {
    row_ = TextRows() - 1;
    ScrollUp();
  }
}

void ScreenModel::ScrollUp() {
  if (observer_) observer_->OnBeforeScroll();
  auto textEnd = cells_.begin() + TextRows() * width_;
  std::copy(cells_.begin() + width_, textEnd, cells_.begin());
  std::fill(textEnd - width_, textEnd, ' ');
  MarkRows(0, TextRows());
  ++scrolls_;
}

void ScreenModel::Clear() {
  if (observer_) observer_->OnBeforeClear();
  int width = width_;
  int height = height_;
  if (observer_) observer_->SizeForClear(width, height);
  if (std::clamp(width, 1, kMaxSide) != width_ || std::clamp(height, 2, kMaxSide) != height_) {
    SetSize(width, height);
  } else {
    std::fill(cells_.begin(), cells_.end(), ' ');
    MarkRows(0, height_);
  }
  row_ = 0;
  col_ = 0;
  cursorVisible_ = false;
}

void ScreenModel::MoveCursor(int row, int col) {
  row_ = row;
  col_ = col;
}

}  // namespace grelm
