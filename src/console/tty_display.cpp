// What this back end sends to the terminal, and nothing else:
//   CR                  cursor to column 1
//   CR LF               column 1 of the next row; on the scroll region's last row it scrolls the region
//   BS                  cursor one column left (at most four in a row)
//   BEL                 the bell
//   ESC [ n C           CUF: cursor n columns right
//   ESC [ n D           CUB: cursor n columns left
//   ESC [ n G           CHA: cursor to column n
//   ESC [ r ; c H       CUP: cursor to row r, column c (ESC [ r H for column 1, ESC [ H for home)
//   ESC [ n @           ICH: insert n blanks at the cursor, the rest of the row moves right
//                       (only where n is at most what moves: never to blank a tail)
//   ESC [ n P           DCH: delete n cells at the cursor, the rest of the row moves left
//                       (only where text moves)
//   ESC [ K             EL: erase from the cursor to the end of the row
//   ESC [ 2 J           ED: erase the whole screen; the cursor stays
//   ESC [ 1 ; n r       DECSTBM: scroll region rows 1 to n (the text area); cursor home
//   ESC [ r             DECSTBM: no scroll region; cursor home
//   ESC 7 / ESC 8       DECSC / DECRC: save and restore the cursor (the crash restore only)
//   ESC [ ? 25 h / l    DECTCEM: show / hide the cursor
//   ESC [ ? 1 l         DECCKM: normal cursor-key mode (with the first clear and every Redraw)
//   ESC [ 0 ; 37 ; 40 m SGR: light grey on black
//   ESC [ 0 m           SGR: attributes back to the terminal's default
//   ESC ] 12 ; c BEL    the cursor's colour: light grey like the text, for terminals whose cursor
//                       takes their own default foreground (black in rxvt-unicode and GNU screen)
//   ESC ] 112 BEL       the cursor's colour back to the terminal's own, at every end
// Under the ANSI-BBS terminals (CTerm, SyncTERM), which know neither CHA, DECSC/DECRC, DECCKM nor
// OSC and wrap as soon as the last column is written, the run differs in this:
//   ESC [ ? 7 l / h     DECAWM: autowrap off with the first clear and every Redraw, on at every
//                       end (the crash restore too): a write in the last column then leaves the
//                       cursor there on a VT and a BBS terminal alike, so nothing counts on
//                       either's wrap; the model's own line ends move the cursor (CR LF)
//   ESC [ s / ESC [ u   SCOSC / SCORC: save and restore the cursor (the crash restore only)
//   no CHA, no DECCKM, no OSC; after ED and DECSTBM (CTerm homes the cursor on ED) the cursor is
//   placed with CUP; a text ending in the last column at the end is followed by CR LF, where
//   a VT would wait with a pending wrap.
// A count of 1 is left out (ESC [ C, ESC [ @, ...). Cells go out as the charset's glyph bytes,
// so no control character held in the model ever reaches the terminal. On a terminal without
// background-colour erase, ED and a scroll leave cells of the terminal's own colours: those are
// painted with blanks afterwards, and EL is not used; ED is sent only where the terminal's cells
// are not all the run's yet (the first clear, a new size), any other clear is a diff like a key's,
// sent at the wait. There (GNU screen), a bare LF moves the cursor to the next row in the same
// column, and a character written from the pending wrap of a row's last cell goes on to the next
// row; neither from the scroll region's last row. For the wrap, DECAWM on (ESC [ ? 7 h) goes
// with the first clear and every Redraw; on is the terminal's own state, so nothing restores it.
//
// Output post-processing is off in the program's terminal mode, so every line end is sent as
// CR LF here; a bare LF would keep the column.
#include "console/tty_display.h"

#include <algorithm>
#include <cstring>

namespace grelm {
namespace {

constexpr std::uint8_t kBlank = ' ';
constexpr char kLightGreyOnBlack[] = "\x1b[0;37;40m";
// Normal cursor-key mode, in which terminals send ESC [ for the arrows and PuTTY sends ESC O C
// and ESC O D for Ctrl+Right and Ctrl+Left: the key table counts on it.
constexpr char kNormalCursorKeys[] = "\x1b[?1l";
constexpr char kCursorColour[] = "\x1b]12;#aaaaaa\x07";
constexpr char kCursorColourReset[] = "\x1b]112\x07";
constexpr char kAutowrapOff[] = "\x1b[?7l";
constexpr char kAutowrapOn[] = "\x1b[?7h";
// In front_: a cell that an erase left in the terminal's own colours, still to be painted.
constexpr std::uint8_t kUnpainted = 0;

int Digits(int n) {
  int digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}

void AppendNumber(std::string& out, int n) {
  char digits[12];
  int i = 0;
  do {
    digits[i++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (i > 0) out += digits[--i];
}

// A control sequence with one count that defaults to 1: its bytes, and their number.
void AppendCounted(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) AppendNumber(out, n);
  out += final;
}
int CountedSize(int n) { return n == 1 ? 3 : 3 + Digits(n); }

int CursorPositionSize(int row, int col) {
  if (row == 0 && col == 0) return 3;
  return 3 + Digits(row + 1) + (col != 0 ? 1 + Digits(col + 1) : 0);
}
void AppendCursorPosition(std::string& out, int row, int col) {
  out += "\x1b[";
  if (row != 0 || col != 0) {
    AppendNumber(out, row + 1);
    if (col != 0) {
      out += ';';
      AppendNumber(out, col + 1);
    }
  }
  out += 'H';
}

// Only an ASCII cell is known to be one byte on the wire, so only those are re-sent to move.
bool Resendable(const std::vector<std::uint8_t>& cells, int from, int to) {
  for (int c = from; c < to; ++c) {
    if (cells[static_cast<std::size_t>(c)] < 0x20 || cells[static_cast<std::size_t>(c)] > 0x7E) return false;
  }
  return true;
}

// The bytes of the shortest move along a row from `from` (no pending wrap) to `to`, where CHA is
// known: what the row's own moves come to after a line feed.
int AlongRowSize(const std::vector<std::uint8_t>& cells, int from, int to) {
  if (from == to) return 0;
  int best = to == 0 ? 1 : 3 + Digits(to + 1);  // CR, CHA
  if (to > 0 && to + 1 < best && Resendable(cells, 0, to)) best = to + 1;
  if (to < from) {
    const int n = from - to;
    best = std::min(best, n <= 4 ? n : CountedSize(n));
  } else {
    const int n = to - from;
    best = std::min(best, CountedSize(n));
    if (n < best && Resendable(cells, from, to)) best = n;
  }
  return best;
}

void AppendCells(std::string& out, const std::vector<std::uint8_t>& cells, int from, int to) {
  out.append(reinterpret_cast<const char*>(cells.data()) + from, static_cast<std::size_t>(to - from));
}

// The cells of a row that the terminal shows otherwise than the model, [from, to): a cell held
// as 0 shows as a blank. With background-colour erase, front_ holds no 0, so bytes that are
// equal show the same and the rows are compared eight at a time first.
bool SameWord(const std::uint8_t* a, const std::uint8_t* b) { return std::memcmp(a, b, 8) == 0; }

}  // namespace

TtyDisplay::TtyDisplay(const ScreenModel& screen, OutputSink& sink, const Charset& charset)
    : screen_(screen),
      sink_(sink),
      charset_(charset),
      termWidth_(screen.Width()),
      termHeight_(screen.Height()),
      front_(static_cast<std::size_t>(screen.Height()),
             Row(static_cast<std::size_t>(screen.Width()), kBlank)) {}

int TtyDisplay::VisibleWidth() const { return std::min(screen_.Width() - viewLeft_, termWidth_); }
int TtyDisplay::VisibleHeight() const { return std::min(screen_.Height() - viewTop_, termHeight_); }

// A window smaller than the model shows the part that ends at the cursor, so the question and
// what is being typed stay in sight.
void TtyDisplay::ViewOrigin(int& top, int& left) const {
  top = std::max(0, screen_.CursorRow() - termHeight_ + 1);
  left = std::max(0, std::min(screen_.CursorCol(), screen_.Width() - 1) - termWidth_ + 1);
}

// When the cursor leaves the part shown, everything is painted again for the new part.
void TtyDisplay::FollowCursor() {
  int top = 0;
  int left = 0;
  ViewOrigin(top, left);
  if (top == viewTop_ && left == viewLeft_) return;
  viewTop_ = top;
  viewLeft_ = left;
  out_ += "\x1b[2J";
  if (ansiBbs_) cursor_.known = false;
  BlankFront();
}
int TtyDisplay::RegionRows() const { return std::min(screen_.TextRows(), termHeight_); }

void TtyDisplay::SetRegion(std::string& out) {
  const int rows = RegionRows();
  if (rows >= 2) {
    out += "\x1b[1;";
    AppendNumber(out, rows);
    out += 'r';
    regionBottom_ = rows - 1;
  } else {
    // A region of one row is refused by terminals; scrolling then falls back to repainting.
    out += "\x1b[r";
    regionBottom_ = termHeight_ - 1;
  }
  cursor_ = {0, 0, false, !ansiBbs_};
}

bool TtyDisplay::CanLineFeedFrom(int row) const { return row != regionBottom_ && row + 1 < termHeight_; }

// The shortest way to the cell; the first of equals is kept.
TtyDisplay::Move TtyDisplay::PlanMove(const Cursor& from, int row, int col, const Row& cells,
                                      bool printing) const {
  if (from.known && from.row == row && from.col == col && !from.pendingWrap) return {Move::kNone, 0};
  Move best{Move::kPosition, CursorPositionSize(row, col)};
  auto consider = [&best](Move::Kind kind, int size) {
    if (size < best.size) best = {kind, size};
  };
  if (!from.known) return best;
  if (from.row == row) {
    if (col == 0) {
      consider(Move::kReturn, 1);
    } else if (!ansiBbs_) {
      consider(Move::kColumn, 3 + Digits(col + 1));
    }
    if (col > 0 && col + 1 < best.size && Resendable(cells, 0, col)) consider(Move::kRewrite, col + 1);
    // From a pending wrap, relative moves differ between terminals: only absolute ones are used.
    if (!from.pendingWrap) {
      if (col < from.col) {
        const int n = from.col - col;
        if (n <= 4) consider(Move::kBackspaces, n);
        consider(Move::kLeft, CountedSize(n));
      } else {
        const int n = col - from.col;
        consider(Move::kRight, CountedSize(n));
        if (n < best.size && Resendable(cells, from.col, col)) consider(Move::kResend, n);
      }
    }
  } else if (row == from.row + 1 && CanLineFeedFrom(from.row)) {
    if (RowMovesOnward()) return PlanOnward(from, col, cells, printing, best);
    if (col == 0) best = {Move::kLineFeed, 2};
  }
  return best;
}

// Without background-colour erase (GNU screen) a clear is painted cell by cell, row after row,
// so the moves to the next row count: there, LF keeps the column and the pending wrap carries
// the next character to column 1 (autowrap is set on with the terminal's modes). Kept out of
// PlanMove, which every key calls many times.
TtyDisplay::Move TtyDisplay::PlanOnward(const Cursor& from, int col, const Row& cells, bool printing,
                                        Move best) const {
  auto consider = [&best](Move::Kind kind, int size) {
    if (size < best.size) best = {kind, size};
  };
  if (from.pendingWrap) {
    if (col == 0) consider(printing ? Move::kWrap : Move::kLineFeed, printing ? 0 : 2);
    return best;
  }
  if (col == 0) consider(Move::kLineFeed, 2);
  consider(Move::kDown, 1 + AlongRowSize(cells, from.col, col));
  if (col > 0) consider(Move::kLineFeed, 2 + AlongRowSize(cells, 0, col));
  return best;
}

void TtyDisplay::MoveTo(Cursor& cursor, int row, int col, const Row& cells, std::string& out,
                        bool printing) const {
  const Move move = PlanMove(cursor, row, col, cells, printing);
  switch (move.kind) {
    case Move::kNone:
    case Move::kWrap:
      break;
    case Move::kPosition:
      AppendCursorPosition(out, row, col);
      break;
    case Move::kReturn:
      out += '\r';
      break;
    case Move::kColumn:
      out += "\x1b[";
      AppendNumber(out, col + 1);
      out += 'G';
      break;
    case Move::kRewrite:
      out += '\r';
      AppendCells(out, cells, 0, col);
      break;
    case Move::kBackspaces:
      out.append(static_cast<std::size_t>(cursor.col - col), '\b');
      break;
    case Move::kLeft:
      AppendCounted(out, cursor.col - col, 'D');
      break;
    case Move::kRight:
      AppendCounted(out, col - cursor.col, 'C');
      break;
    case Move::kResend:
      AppendCells(out, cells, cursor.col, col);
      break;
    case Move::kLineFeed:
      out += "\r\n";
      if (col == 0) break;
      cursor = {row, 0, false, true};
      MoveTo(cursor, row, col, cells, out);  // then along the row
      return;
    case Move::kDown:
      out += '\n';
      cursor = {row, cursor.col, false, true};
      MoveTo(cursor, row, col, cells, out);
      return;
  }
  cursor = {row, col, false, true};
}

void TtyDisplay::PutCell(Cursor& cursor, Row& cells, int row, int col, std::uint8_t cell,
                         std::string& out) const {
  out += charset_.Glyph(cell);
  cells[static_cast<std::size_t>(col)] = cell;
  if (col + 1 >= termWidth_) {
    // With autowrap off the cursor stays on the last column; else the terminal waits to wrap.
    cursor = {row, termWidth_ - 1, !ansiBbs_, true};
  } else {
    cursor = {row, col + 1, false, true};
  }
}

void TtyDisplay::WriteChanges(Pass& pass, int row, const Row& target, int from, int to) const {
  for (int c = from; c < to; ++c) {
    const std::uint8_t cell = target[static_cast<std::size_t>(c)];
    if (pass.row[static_cast<std::size_t>(c)] == cell) continue;
    MoveTo(pass.cursor, row, c, pass.row, pass.out, true);
    PutCell(pass.cursor, pass.row, row, c, cell, pass.out);
  }
}

// The pass's bytes plus what it then costs to put the cursor back where the model shows it.
std::size_t TtyDisplay::Score(const Pass& pass, int row) const {
  std::size_t bytes = pass.out.size();
  if (screen_.CursorVisible()) {
    int targetRow = 0;
    int targetCol = 0;
    CursorTarget(targetRow, targetCol);
    const Row& cells = targetRow == row ? pass.row : front_[static_cast<std::size_t>(targetRow)];
    bytes += static_cast<std::size_t>(PlanMove(pass.cursor, targetRow, targetCol, cells).size);
  }
  return bytes;
}

// The row as it is to be shown, its cells [from, to), into target_.
void TtyDisplay::BuildTarget(const std::uint8_t* model, int from, int to) {
  for (int c = from; c < to; ++c) {
    const std::uint8_t cell = model[c];
    target_[static_cast<std::size_t>(c)] = cell == 0 ? kBlank : cell;  // 0x00 shows as a blank anyway
  }
}

void TtyDisplay::StartPass(Pass& pass, const Row& front) const {
  pass.row.assign(front.begin(), front.end());
  pass.cursor = cursor_;
  pass.out.clear();
}

// A row is brought up to date by the cheapest of a few passes, each tried on a copy: the changed
// cells written one by one, the same with the tail erased, and text shifted with ICH or DCH.
void TtyDisplay::SyncRow(int row, int width) {
  Row& front = front_[static_cast<std::size_t>(row)];
  const std::uint8_t* model = screen_.RowCells(row + viewTop_) + viewLeft_;
  if (RowShown(front, model, width)) return;
  const int first = FirstDifference(front, model, width);
  if (first == width) return;
  const int end = DifferenceEnd(front, model, first, width);
  target_.resize(static_cast<std::size_t>(width));
  BuildTarget(model, first, end);

  StartPass(best_, front);
  WriteChanges(best_, row, target_, first, end);
  bestScore_ = Score(best_, row);
  // EL, ICH and DCH take three bytes each: no trial beats a plain pass that costs no more.
  if (bestScore_ > 3) {
    BuildTarget(model, 0, first);
    BuildTarget(model, end, width);
    TryErasingTail(row, width, first);
    TryShifting(row, width, first);
  }

  out_ += best_.out;
  front.swap(best_.row);
  cursor_ = best_.cursor;
}

// Most rows are unchanged: compared in place, without copying. Where the terminal lacks
// background-colour erase, a cell still to be painted is 0 in front_, as a 0x00 in the model is.
bool TtyDisplay::RowShown(const Row& front, const std::uint8_t* model, int width) const {
  return std::equal(model, model + width, front.begin()) &&
         (erasesInColour_ ||
          std::find(front.begin(), front.begin() + width, kUnpainted) == front.begin() + width);
}

int TtyDisplay::FirstDifference(const Row& front, const std::uint8_t* model, int width) const {
  int first = 0;
  if (erasesInColour_) {
    while (first + 8 <= width && SameWord(front.data() + first, model + first)) first += 8;
  }
  while (first < width && front[static_cast<std::size_t>(first)] == Shown(model[first])) ++first;
  return first;
}

// One past the last cell that differs, given the first.
int TtyDisplay::DifferenceEnd(const Row& front, const std::uint8_t* model, int first, int width) const {
  int end = width;
  if (erasesInColour_) {
    while (end - 8 > first && SameWord(front.data() + end - 8, model + end - 8)) end -= 8;
  }
  while (end > first + 1 && front[static_cast<std::size_t>(end - 1)] == Shown(model[end - 1])) --end;
  return end;
}

// Keeps the trial pass when it costs less than the best so far.
void TtyDisplay::OfferTrial(int row) {
  const std::size_t score = Score(trial_, row);
  if (score < bestScore_) {
    std::swap(best_, trial_);
    bestScore_ = score;
  }
}

// A row that now ends in blanks: its tail erased in one go.
void TtyDisplay::TryErasingTail(int row, int width, int first) {
  const Row& front = front_[static_cast<std::size_t>(row)];
  int tail = width;
  while (tail > first && target_[static_cast<std::size_t>(tail - 1)] == kBlank) --tail;
  bool tailShown = false;
  for (int c = tail; c < width; ++c) tailShown = tailShown || front[static_cast<std::size_t>(c)] != kBlank;
  if (!tailShown || !erasesInColour_) return;
  StartPass(trial_, front);
  WriteChanges(trial_, row, target_, first, tail);
  MoveTo(trial_.cursor, row, tail, trial_.row, trial_.out);
  trial_.out += "\x1b[K";
  std::fill(trial_.row.begin() + tail, trial_.row.begin() + width, kBlank);
  OfferTrial(row);
}

// Where a shift may begin: the first difference, and where the cursors stand, which is where the
// line editor edits (in a run of equal characters the first difference can lie far from the edit).
int TtyDisplay::ShiftPlaces(int row, int first, int (&places)[3]) const {
  int count = 0;
  places[count++] = first;
  int modelRow = 0;
  int modelCol = 0;
  CursorTarget(modelRow, modelCol);
  if (cursor_.known && cursor_.row == row && cursor_.col < first) places[count++] = cursor_.col;
  if (modelRow == row && modelCol < first && modelCol != cursor_.col) places[count++] = modelCol;
  return count;
}

// Text moved right (an insertion) or left (a deletion) inside the row. The terminal's row must
// end where the model's does, or cells would slide in or out of sight beyond it.
void TtyDisplay::TryShifting(int row, int width, int first) {
  if (termWidth_ != width) return;
  const Row& front = front_[static_cast<std::size_t>(row)];
  int places[3] = {};
  const int placeCount = ShiftPlaces(row, first, places);
  bool restShown = false;
  for (int c = *std::min_element(places, places + placeCount); c < width; ++c) {
    restShown = restShown || front[static_cast<std::size_t>(c)] != kBlank;
  }
  if (!restShown) return;
  for (int i = 0; i < placeCount; ++i) {
    const int place = places[i];
    // Every shift pass moves there and sends ICH or DCH: once that alone costs as much as the
    // best pass so far, no wider shift can win (the count only grows).
    const int move = PlanMove(cursor_, row, place, front).size;
    for (int k = 1; place + k < width; ++k) {
      if (static_cast<std::size_t>(move + CountedSize(k)) >= bestScore_) break;
      TryInserting(row, width, place, k);
      TryDeleting(row, width, place, k);
    }
  }
}

// A shift is only for text that stays on the screen: tmux blanks just the cells that text
// vacates, so an ICH wider than what it moves leaves old cells behind. Tails are erased with EL.
bool TtyDisplay::HoldsText(const Row& cells, int from, int to) {
  for (int c = from; c < to; ++c) {
    if (cells[static_cast<std::size_t>(c)] != kBlank) return true;
  }
  return false;
}

void TtyDisplay::TryInserting(int row, int width, int place, int k) {
  const Row& front = front_[static_cast<std::size_t>(row)];
  if (place + 2 * k > width ||
      target_[static_cast<std::size_t>(place + k)] != front[static_cast<std::size_t>(place)] ||
      !HoldsText(front, place, width - k)) {
    return;
  }
  StartPass(trial_, front);
  MoveTo(trial_.cursor, row, place, trial_.row, trial_.out);
  AppendCounted(trial_.out, k, '@');
  std::copy_backward(trial_.row.begin() + place, trial_.row.begin() + width - k, trial_.row.begin() + width);
  std::fill(trial_.row.begin() + place, trial_.row.begin() + place + k, ErasedCell());
  WriteChanges(trial_, row, target_, place, width);
  OfferTrial(row);
}

void TtyDisplay::TryDeleting(int row, int width, int place, int k) {
  const Row& front = front_[static_cast<std::size_t>(row)];
  if (front[static_cast<std::size_t>(place + k)] != target_[static_cast<std::size_t>(place)] ||
      !HoldsText(front, place + k, width)) {
    return;
  }
  StartPass(trial_, front);
  MoveTo(trial_.cursor, row, place, trial_.row, trial_.out);
  AppendCounted(trial_.out, k, 'P');
  std::copy(trial_.row.begin() + place + k, trial_.row.begin() + width, trial_.row.begin() + place);
  std::fill(trial_.row.begin() + width - k, trial_.row.begin() + width, ErasedCell());
  WriteChanges(trial_, row, target_, place, width);
  OfferTrial(row);
}

// The model may have taken a new size at a clear; true when front_ had to follow.
bool TtyDisplay::FitFront() {
  const auto rows = static_cast<std::size_t>(screen_.Height());
  const auto cols = static_cast<std::size_t>(screen_.Width());
  if (front_.size() == rows && front_[0].size() == cols) return false;
  front_.assign(rows, Row(cols, kBlank));
  allRows_ = true;
  return true;
}

void TtyDisplay::BlankFront() {
  for (Row& row : front_) std::fill(row.begin(), row.end(), ErasedCell());
  allRows_ = true;
}

std::uint8_t TtyDisplay::ErasedCell() const { return erasesInColour_ ? kBlank : kUnpainted; }

// The terminal's modes and colours for the run, with the first clear and on every Redraw.
void TtyDisplay::TakeTerminal(std::string& out) const {
  if (ansiBbs_) {
    out += kAutowrapOff;
  } else {
    out += kNormalCursorKeys;
    out += kCursorColour;
    // The painting of a clear goes on from a row's last cell to the next row by the wrap.
    if (RowMovesOnward()) out += kAutowrapOn;
  }
  out += kLightGreyOnBlack;
}

// GNU screen's types (screen, screen-256color, screen.xterm-256color, ...) have no bce.
bool TtyDisplay::ErasesInColour(std::string_view term) { return !term.starts_with("screen"); }

void TtyDisplay::SyncCells() {
  if (pendingClear_) {
    const bool painted = colorsSet_;  // every cell of the terminal shows front_ in the run's colours
    if (!colorsSet_) {
      TakeTerminal(out_);
      SetRegion(out_);
      colorsSet_ = true;
    }
    const bool resized = FitFront();
    if (resized) SetRegion(out_);
    viewTop_ = 0;
    viewLeft_ = 0;
    pendingClear_ = false;
    // Without background-colour erase, ED would leave every cell to be painted with a blank
    // again: where front_ covers the whole terminal, the cells that change are written instead.
    if (erasesInColour_ || !painted || resized || screen_.Width() != termWidth_ ||
        screen_.Height() != termHeight_) {
      out_ += "\x1b[2J";
      if (ansiBbs_) cursor_.known = false;
      BlankFront();
    }
  }
  FollowCursor();
  const int width = VisibleWidth();
  for (int row = 0, rows = VisibleHeight(); row < rows; ++row) {
    if (allRows_ || screen_.RowChanged(row + viewTop_) > seenChanges_) SyncRow(row, width);
  }
  Seen();
}

void TtyDisplay::Seen() {
  seenChanges_ = screen_.Look();
  allRows_ = false;
}

void TtyDisplay::CursorTarget(int& row, int& col) const {
  row = std::clamp(screen_.CursorRow() - viewTop_, 0, VisibleHeight() - 1);
  col = std::clamp(std::min(screen_.CursorCol(), screen_.Width() - 1) - viewLeft_, 0, VisibleWidth() - 1);
}

void TtyDisplay::PlaceCursor() {
  const bool visible = screen_.CursorVisible();
  if (visible) {
    int row = 0;
    int col = 0;
    CursorTarget(row, col);
    MoveTo(cursor_, row, col, front_[static_cast<std::size_t>(row)], out_);
  }
  if (cursorShown_ != visible) {
    // Hidden before anything is drawn, shown only once it stands where it belongs.
    if (visible) {
      out_ += "\x1b[?25h";
    } else {
      out_.insert(0, "\x1b[?25l");
    }
    cursorShown_ = visible;
  }
}

void TtyDisplay::Flush() {
  if (out_.empty()) return;
  sink_.Write(out_);
  out_.clear();
}

void TtyDisplay::Sync() {
  if (!Owning()) {
    out_.clear();
    return;
  }
  SyncCells();
  PlaceCursor();
  Flush();
}

// Without background-colour erase, every cell that an old screen's text leaves must be painted
// with a blank, and a row that the next steps write again would be painted twice: the steps up
// to the next Sync (every wait, end and flush of the output has one) go out as one diff.
// Nothing the steps change is lost meanwhile: the model marks the rows, a scroll brings the
// terminal up to date before its line feed, and the output is held until the next wait anyway.
void TtyDisplay::SyncStep() {
  if (erasesInColour_) Sync();
}

void TtyDisplay::OnBeforeScroll() {
  if (!Owning()) return;
  // The bottom row's text must be on the terminal before the line feed carries it up.
  SyncCells();
  // No scroll region, or only part of the model shown: the next Sync repaints instead.
  if (regionBottom_ != RegionRows() - 1 || viewTop_ != 0 || viewLeft_ != 0) return;
  const int bottom = regionBottom_;
  if (!cursor_.known || cursor_.row != bottom)
    MoveTo(cursor_, bottom, 0, front_[static_cast<std::size_t>(bottom)], out_);
  out_ += "\r\n";
  cursor_ = {bottom, 0, false, true};
  std::rotate(front_.begin(), front_.begin() + 1, front_.begin() + bottom + 1);
  std::fill(front_[static_cast<std::size_t>(bottom)].begin(), front_[static_cast<std::size_t>(bottom)].end(),
            ErasedCell());
  allRows_ = true;
}

void TtyDisplay::OnBeforeClear() {
  cleared_ = true;
  pendingClear_ = true;
}

void TtyDisplay::SizeForClear(int& width, int& height) {
  width = termWidth_;
  height = termHeight_;
}

void TtyDisplay::Bell() {
  if (Owning()) out_ += '\a';
}

void TtyDisplay::Redraw() {
  if (!cleared_) return;
  released_ = false;
  out_.clear();
  TakeTerminal(out_);
  out_ += "\x1b[2J";
  SetRegion(out_);  // after ED: the cursor is placed afresh on every terminal
  colorsSet_ = true;
  pendingClear_ = false;
  FitFront();
  BlankFront();
  cursorShown_.reset();
  ViewOrigin(viewTop_, viewLeft_);
  const int width = VisibleWidth();
  for (int row = 0, rows = VisibleHeight(); row < rows; ++row) SyncRow(row, width);
  Seen();
  PlaceCursor();
  Flush();
}

void TtyDisplay::Resize(int width, int height) {
  if (width > 0 && height > 0) {
    termWidth_ = width;
    termHeight_ = height;
  }
  Redraw();
}

void TtyDisplay::Restore() {
  if (!Owning()) return;
  SyncCells();
  out_ += "\x1b[r";
  regionBottom_ = termHeight_ - 1;
  cursor_ = {0, 0, false, !ansiBbs_};
  const int row = std::clamp(screen_.CursorRow() - viewTop_, 0, VisibleHeight() - 1);
  Row& cells = front_[static_cast<std::size_t>(row)];
  int col = screen_.CursorCol() - viewLeft_;
  const bool pastEnd = screen_.PastEnd() && termWidth_ == screen_.Width() && viewLeft_ == 0;
  if (col >= termWidth_) {
    col = termWidth_ - 1;
    if (pastEnd && ansiBbs_) {
      // Whatever the shell prints next starts on a fresh row, as after the text itself; a BBS
      // terminal would wrap at once, so the cursor goes there now (scrolling on the last row).
      MoveTo(cursor_, row, 0, cells, out_);
      out_ += "\r\n";
    } else {
      MoveTo(cursor_, row, col, cells, out_);
      // Writing the last cell again leaves the terminal's own pending wrap, so whatever the
      // shell prints next starts on a fresh row, as it would after the text itself.
      if (pastEnd) PutCell(cursor_, cells, row, col, cells[static_cast<std::size_t>(col)], out_);
    }
  } else {
    MoveTo(cursor_, row, col, cells, out_);
  }
  out_ += "\x1b[?25h\x1b[0m";
  out_ += ansiBbs_ ? kAutowrapOn : kCursorColourReset;
  cursorShown_ = true;
  Flush();
  released_ = true;
}

}  // namespace grelm
