#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace grelm {

// Told about what the model does, for back ends that stream rather than mirror.
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  virtual void OnPut(std::uint8_t) {}  // a character written through the text flow
  virtual void OnLineBreak() {}        // a wrap at the right edge or a line end
  virtual void OnBeforeScroll() {}     // the text area is about to scroll up by one row
  virtual void OnBeforeClear() {}      // the screen is about to be blanked
  // The size the screen takes at a clear (the terminal's, when it changed); unchanged by default.
  virtual void SizeForClear(int& /*width*/, int& /*height*/) {}
};

// The in-memory screen: width x height cells of code page 437 bytes, the text area being every
// row but the last. Rows and columns are counted from 0 here. The cursor may stand past the end
// of a row (column == width) after a character was written in the last column. A size beyond
// kMaxSide on either side is cut to it: a window that large holds no more of the dialogue.
class ScreenModel {
 public:
  static constexpr int kMaxSide = 1000;
  explicit ScreenModel(int width = 80, int height = 25);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int TextRows() const { return height_ - 1; }

  std::uint8_t Cell(int row, int col) const { return cells_[static_cast<std::size_t>(row * width_ + col)]; }
  // The row's Width() cells, valid until the next change of size.
  const std::uint8_t* RowCells(int row) const {
    return cells_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width_);
  }
  std::string Row(int row) const;         // the whole row, trailing blanks included
  std::string RowTrimmed(int row) const;  // without trailing blanks
  int CursorRow() const { return row_; }
  int CursorCol() const { return col_; }
  bool PastEnd() const { return col_ >= width_; }
  bool CursorVisible() const { return cursorVisible_; }
  std::uint64_t Scrolls() const { return scrolls_; }
  // Which rows changed since a mirror last looked: a row's mark is the count of looks when its
  // cells last changed (a cell written, a scroll, a clear, a new size). Look ends a look: it gives
  // the count, which no row changed before it exceeds and every row changed after it does.
  std::uint64_t Look() const { return looks_++; }
  std::uint64_t RowChanged(int row) const { return rowChanges_[static_cast<std::size_t>(row)]; }

  // The text flow.
  void Put(std::uint8_t ch);  // wraps first when the cursor is past the end of the row
  void EndLine();             // column 0 of the next row; on the last text row the text area scrolls
  void Clear();               // every row blank, cursor home, hidden; may take a new size

  // Direct access for the line editor's rendering.
  void SetCell(int row, int col, std::uint8_t ch) {
    cells_[static_cast<std::size_t>(row * width_ + col)] = ch;
    rowChanges_[static_cast<std::size_t>(row)] = looks_;
  }
  void MoveCursor(int row, int col);
  void ScrollUp();
  void SetCursorVisible(bool visible) { cursorVisible_ = visible; }

  void SetObserver(ScreenObserver* observer) { observer_ = observer; }

 private:
  void SetSize(int width, int height);
  void MarkRows(int from, int to);

  int width_;
  int height_;
  std::vector<std::uint8_t> cells_;
  std::vector<std::uint64_t> rowChanges_;
  mutable std::uint64_t looks_ = 1;  // the mirror's bookkeeping, not the screen's state
  int row_ = 0;
  int col_ = 0;
  bool cursorVisible_ = true;
  std::uint64_t scrolls_ = 0;
  ScreenObserver* observer_ = nullptr;
};

}  // namespace grelm
