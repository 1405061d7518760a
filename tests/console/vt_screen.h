#pragma once
// A small ECMA-48 terminal for tests: applies what a display sends to a grid of code page 437
// cells, so a test can compare the terminal with the screen model. It knows only what the
// terminal back end may send; anything else, and any move whose effect differs between real
// terminals, is recorded in `errors`.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"

namespace grelm::testing {

class VtScreen {
 public:
  // Both sizes must be positive. The scroll region starts as the whole screen, rows 0 to height -
  // 1 with both ends included.
  VtScreen(int width, int height) : width_(width), height_(height), bottom_(height - 1) {
    cells_.assign(static_cast<std::size_t>(width * height), ' ');
    black_.assign(cells_.size(), false);
  }

  // Without background-colour erase (GNU screen's default), erased and scrolled-in cells take the
  // terminal's own background instead of the colours set by SGR.
  bool backgroundColourErase = true;
  // Cells whose background is not the black that SGR 40 sets.
  int CellsNotBlack() const { return static_cast<int>(std::count(black_.begin(), black_.end(), false)); }
  bool Black(int row, int col) const { return black_[Index(row, col)]; }

  int Width() const { return width_; }
  int Height() const { return height_; }
  std::uint8_t Cell(int row, int col) const { return cells_[Index(row, col)]; }
  std::string Row(int row) const {
    return std::string(cells_.begin() + row * width_, cells_.begin() + (row + 1) * width_);
  }
  int CursorRow() const { return row_; }
  int CursorCol() const { return col_; }
  bool PendingWrap() const { return wrap_; }
  bool CursorVisible() const { return visible_; }
  int RegionTop() const { return top_; }
  int RegionBottom() const { return bottom_; }
  int Bells() const { return bells_; }
  std::optional<bool> applicationCursorKeys;  // DECCKM, once set
  bool Autowrap() const { return autowrap_; }

  // How the terminal differs from a VT, set before the first byte. A BBS terminal (CTerm,
  // SyncTERM; see cterm_screen.h) takes each byte as a code page 437 cell, moves to the next row
  // as soon as the last column is written (scrolling at once on the region's last row), homes
  // the cursor on ED, and knows only the ANSI-BBS controls: anything else counts as an error.
  bool eightBit = false;       // cells are code page 437 bytes, not UTF-8
  bool immediateWrap = false;  // CTerm's wrap instead of the VT's pending wrap
  bool homesOnErase = false;
  bool ansiBbsControlsOnly = false;

  // The terminal window changes size: contents are cut or padded, the region is reset.
  void Resize(int width, int height) {
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(width * height), ' ');
    for (int r = 0; r < std::min(height, height_); ++r) {
      // Cell still indexes with the old width here, so width_ may change only after the copy.
      // Going from 80 to 40 columns, the cell at row 1, column 5 moves from index 85 to 45.
      for (int c = 0; c < std::min(width, width_); ++c)
        cells[static_cast<std::size_t>(r * width + c)] = Cell(r, c);
    }
    cells_ = std::move(cells);
    // No cell counts as black after a resize, the kept ones included, until it is printed or
    // erased again under SGR 40.
    black_.assign(cells_.size(), false);
    width_ = width;
    height_ = height;
    top_ = 0;
    bottom_ = height - 1;
    row_ = std::min(row_, height - 1);
    col_ = std::min(col_, width - 1);
    wrap_ = false;
  }

  // Scribbles over the screen the way another program would.
  void Scribble(std::uint8_t fill) {
    // Background flags, scroll region and SGR state keep their values; only the characters and the
    // cursor's position and visibility change.
    std::fill(cells_.begin(), cells_.end(), fill);
    row_ = height_ / 2;
    col_ = width_ / 2;
    visible_ = true;
  }

  void Feed(std::string_view bytes) {
    // The cast keeps bytes from 0x80 up positive where char is signed, since Byte compares them by
    // value.
    for (char c : bytes) Byte(static_cast<unsigned char>(c));
  }

  std::vector<std::string> errors;
  std::string lastSgr;            // the parameters of the latest SGR
  std::vector<std::string> oscs;  // every operating system command, in order

 private:
  enum class State { Ground, Escape, Csi, Osc };

  // Updates only the background flags for the half-open range; callers blank the characters
  // themselves.
  void Erased(std::size_t from, std::size_t to) {
    std::fill(black_.begin() + static_cast<std::ptrdiff_t>(from),
              black_.begin() + static_cast<std::ptrdiff_t>(to), backgroundColourErase && sgrBlack_);
  }

  std::size_t Index(int row, int col) const { return static_cast<std::size_t>(row * width_ + col); }
  void Error(std::string what) { errors.push_back(std::move(what)); }

  void Byte(unsigned char b) {
    switch (state_) {
      case State::Escape:
        if (b == '[') {
          state_ = State::Csi;
          params_.clear();
        } else if (b == ']') {
          if (ansiBbsControlsOnly) Error("an OSC, which a BBS terminal takes only with ST");
          state_ = State::Osc;
          params_.clear();
        } else {
          Error("ESC followed by " + std::to_string(b));
          state_ = State::Ground;
        }
        return;
      case State::Csi:
        if (b >= 0x30 && b <= 0x3F) {
          params_.push_back(static_cast<char>(b));
        } else if (b >= 0x40 && b <= 0x7E) {
          state_ = State::Ground;
          Csi(static_cast<char>(b));
        } else {
          Error("unexpected byte in a control sequence");
          state_ = State::Ground;
        }
        return;
      case State::Osc:  // an operating system command, ended by BEL
        if (b == 0x07) {
          state_ = State::Ground;
          oscs.push_back(params_);
        } else if (b < 0x20) {
          Error("unexpected byte in an operating system command");
          state_ = State::Ground;
        } else {
          params_.push_back(static_cast<char>(b));
        }
        return;
      case State::Ground:
        break;
    }
    if (eightBit && b >= 0x80) {
      Print(b, true);
      return;
    }
    if (utf8Left_ > 0) {
      if ((b & 0xC0) != 0x80) {
        Error("broken UTF-8");
        utf8Left_ = 0;
      } else {
        codePoint_ = (codePoint_ << 6) | (b & 0x3F);
        if (--utf8Left_ == 0) Print(codePoint_);
        return;
      }
    }
    if (b >= 0x80) {
      if ((b & 0xE0) == 0xC0) {
        codePoint_ = b & 0x1F;
        utf8Left_ = 1;
      } else if ((b & 0xF0) == 0xE0) {
        codePoint_ = b & 0x0F;
        utf8Left_ = 2;
      } else if ((b & 0xF8) == 0xF0) {
        codePoint_ = b & 0x07;
        utf8Left_ = 3;
      } else {
        Error("broken UTF-8");
      }
      return;
    }
    switch (b) {
      case 0x1B:
        state_ = State::Escape;
        return;
      case '\r':
        col_ = 0;
        wrap_ = false;
        return;
      case '\n':
        LineFeed();
        return;
      case '\b':
        if (wrap_) Error("BS from a pending wrap");
        if (col_ > 0) --col_;
        wrap_ = false;
        return;
      case 0x07:
        ++bells_;
        return;
      default:
        break;
    }
    if (b < 0x20 || b == 0x7F) {
      Error("control byte " + std::to_string(b));
      return;
    }
    Print(b, true);
  }

  void Print(char32_t cp, bool isByte = false) {
    std::uint8_t cell = 0;
    if (isByte) {
      cell = static_cast<std::uint8_t>(cp);
    } else if (auto byte = Cp437FromUnicode(cp)) {
      cell = *byte;
    } else {
      // The glyphs of 0x01-0x1F and 0x7F, which the keyboard side refuses to map back.
      for (int b = 1; b < 256 && cell == 0; ++b) {
        if (Cp437Glyph(static_cast<std::uint8_t>(b)) == cp) cell = static_cast<std::uint8_t>(b);
      }
      if (cell == 0) {
        Error("a code point with no code page 437 glyph");
        cell = '?';
      }
    }
    if (wrap_) {
      col_ = 0;
      LineFeed();
    }
    cells_[Index(row_, col_)] = cell;
    black_[Index(row_, col_)] = sgrBlack_;
    if (col_ < width_ - 1) {
      ++col_;
    } else if (autowrap_ && immediateWrap) {
      col_ = 0;
      LineFeed();
    } else if (autowrap_) {
      wrap_ = true;
    }  // without autowrap the cursor stays on the last column
  }

  void LineFeed() {
    wrap_ = false;
    // Only the region's bottom row scrolls. With region rows 2 to 5, a line feed on row 5 copies
    // rows 3 to 5 onto 2 to 4 and blanks row 5. On the last screen row below a region nothing
    // moves.
    if (row_ == bottom_) {
      auto first = cells_.begin() + top_ * width_;
      auto end = cells_.begin() + (bottom_ + 1) * width_;
      std::copy(first + width_, end, first);
      std::fill(end - width_, end, ' ');
      auto black = black_.begin() + top_ * width_;
      auto blackEnd = black_.begin() + (bottom_ + 1) * width_;
      std::copy(black + width_, blackEnd, black);
      Erased(static_cast<std::size_t>((bottom_)*width_), static_cast<std::size_t>((bottom_ + 1) * width_));
    } else if (row_ + 1 < height_) {
      ++row_;
    }
  }

  // An empty field becomes 0, but empty text gives an empty list: "5;" yields 5 and 0, ";3" yields
  // 0 and 3.
  std::vector<int> Numbers(std::string_view text) const {
    std::vector<int> numbers;
    std::string current;
    bool any = false;
    for (char c : text) {
      if (c == ';') {
        numbers.push_back(any ? std::stoi(current) : 0);
        current.clear();
        any = false;
      } else {
        current.push_back(c);
        any = true;
      }
    }
    if (any || !numbers.empty()) numbers.push_back(any ? std::stoi(current) : 0);
    return numbers;
  }

  // Zero counts as absent, so "0;0" with final H homes the cursor just as a bare H does.
  static int Param(const std::vector<int>& p, std::size_t i, int fallback) {
    return i < p.size() && p[i] != 0 ? p[i] : fallback;
  }

  void Csi(char final) {
    if (!params_.empty() && params_[0] == '?') {
      if (params_ == "?25" && final == 'h') {
        visible_ = true;
      } else if (params_ == "?25" && final == 'l') {
        visible_ = false;
      } else if (params_ == "?1" && (final == 'l' || final == 'h')) {
        if (ansiBbsControlsOnly) Error("DECCKM, unknown to a BBS terminal");
        applicationCursorKeys = final == 'h';
      } else if (params_ == "?7" && (final == 'l' || final == 'h')) {
        autowrap_ = final == 'h';
        wrap_ = false;
      } else {
        Error("private mode " + params_ + final);
      }
      return;
    }
    const std::vector<int> p = Numbers(params_);
    const int n = Param(p, 0, 1);
    auto here = cells_.begin() + row_ * width_;
    switch (final) {
      case 'H':
        row_ = std::clamp(Param(p, 0, 1), 1, height_) - 1;
        col_ = std::clamp(Param(p, 1, 1), 1, width_) - 1;
        wrap_ = false;
        break;
      case 'G':
        if (ansiBbsControlsOnly) Error("CHA, unknown to a BBS terminal");
        col_ = std::clamp(n, 1, width_) - 1;
        wrap_ = false;
        break;
      case 'C':
        if (wrap_) Error("CUF from a pending wrap");
        col_ = std::min(col_ + n, width_ - 1);
        wrap_ = false;
        break;
      case 'D':
        if (wrap_) Error("CUB from a pending wrap");
        col_ = std::max(col_ - n, 0);
        wrap_ = false;
        break;
      case '@': {
        // As tmux 3.3a does it: only the cells that the moved text vacates are blanked, so an ICH
        // wider than what it moves leaves old cells (and one that reaches the edge does nothing).
        const int k = std::min(n, width_ - col_);
        const int moved = width_ - col_ - k;
        if (moved <= 0 && col_ < width_ - 1) break;
        std::copy_backward(here + col_, here + col_ + moved, here + width_);
        std::fill(here + col_, here + col_ + std::min(k, std::max(moved, 1)), ' ');
        auto black = black_.begin() + row_ * width_;
        std::copy_backward(black + col_, black + col_ + moved, black + width_);
        Erased(Index(row_, col_),
               Index(row_, col_) + static_cast<std::size_t>(std::min(k, std::max(moved, 1))));
        wrap_ = false;
        break;
      }
      case 'P': {
        const int k = std::min(n, width_ - col_);
        std::copy(here + col_ + k, here + width_, here + col_);
        std::fill(here + width_ - k, here + width_, ' ');
        auto black = black_.begin() + row_ * width_;
        std::copy(black + col_ + k, black + width_, black + col_);
        Erased(Index(row_, width_ - k), Index(row_, width_ - 1) + 1);
        wrap_ = false;
        break;
      }
      case 'K':
        if (Param(p, 0, 0) != 0) Error("EL with a parameter");
        std::fill(here + col_, here + width_, ' ');
        Erased(Index(row_, col_), Index(row_, width_ - 1) + 1);
        break;
      case 'J':
        if (Param(p, 0, 0) != 2) Error("ED other than 2");
        std::fill(cells_.begin(), cells_.end(), ' ');
        Erased(0, cells_.size());
        if (homesOnErase) {
          row_ = 0;
          col_ = 0;
          wrap_ = false;
        }
        break;
      case 's':
        savedRow_ = row_;
        savedCol_ = col_;
        break;
      case 'u':
        row_ = savedRow_;
        col_ = savedCol_;
        wrap_ = false;
        break;
      case 'r': {
        const int top = Param(p, 0, 1);
        const int bottom = Param(p, 1, height_);
        if (top < bottom && bottom <= height_) {
          top_ = top - 1;
          bottom_ = bottom - 1;
        } else {
          Error("bad scroll region");
        }
        row_ = 0;
        col_ = 0;
        wrap_ = false;
        break;
      }
      case 'm':
        lastSgr = params_;
        sgrBlack_ = params_.ends_with(";40") || params_ == "40";
        break;
      default:
        Error(std::string("unknown control sequence ") + params_ + final);
        break;
    }
  }

  int width_;
  int height_;
  std::vector<std::uint8_t> cells_;
  std::vector<bool> black_;
  bool sgrBlack_ = false;
  int row_ = 0;
  int col_ = 0;
  bool wrap_ = false;
  bool autowrap_ = true;
  int savedRow_ = 0;
  int savedCol_ = 0;
  bool visible_ = true;
  int top_ = 0;
  int bottom_;
  int bells_ = 0;
  State state_ = State::Ground;
  // Shared by control sequences and operating system commands; cleared when either begins, not
  // when it ends.
  std::string params_;
  int utf8Left_ = 0;
  char32_t codePoint_ = 0;
};

}  // namespace grelm::testing
