#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/charset.h"
#include "console/display.h"
#include "console/output_sink.h"
#include "console/screen_model.h"
#include "console/terminal_profile.h"

namespace grelm {

// Mirrors the screen model onto an ECMA-48 terminal, sending only what changed since the last
// Sync. Writes nothing until the first clear, so the shell's screen stays until the run takes it.
class TtyDisplay : public Display {
 public:
  TtyDisplay(const ScreenModel& screen, OutputSink& sink, const Charset& charset);

  void OnBeforeScroll() override;
  void OnBeforeClear() override;
  void SizeForClear(int& width, int& height) override;
  void Sync() override;
  void SyncStep() override;
  void Bell() override;
  void Redraw() override;

  // The terminal now has this size. The model keeps its own until the next clear; until then a
  // smaller window shows the part of it that ends at the cursor.
  void Resize(int width, int height);
  // Hands the terminal back at the end of the run (or before a stop): nothing is cleared.
  // Until the next Redraw the display writes nothing.
  void Restore();
  // The terminal's kind: under the ANSI-BBS screen, autowrap is off for the run and only the
  // controls those terminals know are sent.
  void UseProfile(const TerminalProfile& profile) { ansiBbs_ = profile.ansiBbsScreen; }

  // What a fatal signal handler writes when there is no time for anything else.
  // The cursor is saved around the scroll region's reset, which would home it.
  static constexpr std::string_view EmergencyRestoreBytes(const TerminalProfile& profile = {}) {
    if (profile.ansiBbsScreen) return "\x1b[s\x1b[r\x1b[u\x1b[?25h\x1b[0m\x1b[?7h";
    return "\x1b"
           "7\x1b[r\x1b"
           "8\x1b[?25h\x1b[0m\x1b]112\x07";
  }

  // Whether the terminal fills what it erases or scrolls in with the colours set by SGR
  // (background-colour erase). GNU screen does not by default.
  static bool ErasesInColour(std::string_view term);
  // Without it, erased cells are painted with blanks instead, so the whole screen stays black.
  void SetErasesInColour(bool erases) { erasesInColour_ = erases; }

 private:
  using Row = std::vector<std::uint8_t>;
  struct Cursor {
    int row = 0;
    int col = 0;
    bool pendingWrap = false;  // the last column was just written; the next character wraps first
    bool known = false;
  };
  // One way of bringing a row up to date, tried on copies so the shortest can be kept.
  struct Pass {
    Row row;
    Cursor cursor;
    std::string out;
  };

  bool Owning() const { return cleared_ && !released_; }
  int VisibleWidth() const;
  int VisibleHeight() const;
  void ViewOrigin(int& top, int& left) const;
  void FollowCursor();
  int RegionRows() const;
  void SetRegion(std::string& out);
  bool CanLineFeedFrom(int row) const;
  bool RowMovesOnward() const { return !erasesInColour_ && !ansiBbs_; }

  // A cursor move as planned: which of the ways, and its bytes' number.
  struct Move {
    enum Kind : std::uint8_t {
      kNone,        // already there
      kPosition,    // CUP
      kReturn,      // CR
      kColumn,      // CHA
      kRewrite,     // CR and the row's cells up to the column again
      kBackspaces,  // BS, up to four
      kLeft,        // CUB
      kRight,       // CUF
      kResend,      // the cells up to the column again
      kLineFeed,    // CR LF, then along the row (only to column 1 where the row moves are plain)
      kDown,        // LF, which keeps the column, then along the row
      kWrap,        // nothing: the character written next wraps there from the pending wrap
    };
    Kind kind;
    int size;
  };
  // `printing`: a character is written at the cell next, so a pending wrap may carry it there.
  Move PlanMove(const Cursor& from, int row, int col, const Row& cells, bool printing = false) const;
  Move PlanOnward(const Cursor& from, int col, const Row& cells, bool printing, Move best) const;
  void MoveTo(Cursor& cursor, int row, int col, const Row& cells, std::string& out,
              bool printing = false) const;
  void PutCell(Cursor& cursor, Row& cells, int row, int col, std::uint8_t cell, std::string& out) const;
  void WriteChanges(Pass& pass, int row, const Row& target, int from, int to) const;
  std::size_t Score(const Pass& pass, int row) const;

  void BuildTarget(const std::uint8_t* model, int from, int to);
  void StartPass(Pass& pass, const Row& front) const;
  void SyncRow(int row, int width);
  bool RowShown(const Row& front, const std::uint8_t* model, int width) const;
  static std::uint8_t Shown(std::uint8_t cell) { return cell == 0 ? ' ' : cell; }
  int FirstDifference(const Row& front, const std::uint8_t* model, int width) const;
  int DifferenceEnd(const Row& front, const std::uint8_t* model, int first, int width) const;
  void OfferTrial(int row);
  void TryErasingTail(int row, int width, int first);
  int ShiftPlaces(int row, int first, int (&places)[3]) const;
  void TryShifting(int row, int width, int first);
  static bool HoldsText(const Row& cells, int from, int to);
  void TryInserting(int row, int width, int place, int k);
  void TryDeleting(int row, int width, int place, int k);
  void SyncCells();
  void Seen();
  void CursorTarget(int& row, int& col) const;
  void PlaceCursor();
  bool FitFront();
  void BlankFront();
  std::uint8_t ErasedCell() const;
  void TakeTerminal(std::string& out) const;
  void Flush();

  const ScreenModel& screen_;
  OutputSink& sink_;
  const Charset& charset_;
  int termWidth_;
  int termHeight_;
  std::vector<Row> front_;  // what the terminal shows, in its own coordinates
  int viewTop_ = 0;         // the model's row and column shown in the terminal's top left cell
  int viewLeft_ = 0;
  Cursor cursor_;
  std::optional<bool> cursorShown_;
  int regionBottom_ = 0;  // the row on which a line feed scrolls
  bool cleared_ = false;  // a clear happened: the screen is ours
  bool pendingClear_ = false;
  bool colorsSet_ = false;
  bool released_ = false;  // Restore ran and no Redraw since
  bool erasesInColour_ = true;
  bool ansiBbs_ = false;
  std::string out_;
  // The model's count of looks when the rows were last brought up to date; front_ changed
  // otherwise (an erase, a scroll, a new size) or rows were left for later: every row is looked at.
  std::uint64_t seenChanges_ = 0;
  bool allRows_ = true;
  // Scratch for SyncRow, kept between calls so a key costs no allocation.
  Row target_;
  Pass best_;
  Pass trial_;
  std::size_t bestScore_ = 0;
};

}  // namespace grelm
