#include "console/console.h"

#include <algorithm>
#include <new>

#include "console/reply_parser.h"

namespace grelm {
namespace {

// Where the entry stands on the screen: linear positions from the first entry cell.
struct EntryPlace {
  int row;  // may go above the top when the entry scrolled further than the screen holds
  int col;
  int width;
  int RowOf(std::size_t i) const { return row + (col + static_cast<int>(i)) / width; }
  int ColOf(std::size_t i) const { return (col + static_cast<int>(i)) % width; }
};

// Puts the entry on the model: its text, blanks where a longer text stood, the cursor. Scrolls
// the text area whenever the cursor or the last character would fall below it; the cursor moves
// to the next row as soon as the last column is filled.
void RenderEntry(ScreenModel& screen, EntryPlace& place, const EntryState& entry, std::size_t& shown) {
  const int lastRow = screen.TextRows() - 1;
  std::size_t furthest = entry.cursor;
  if (!entry.text.empty()) furthest = std::max(furthest, entry.text.size() - 1);
  const std::size_t cells = std::max(shown, entry.text.size());
  auto put = [&] {
    for (std::size_t i = 0; i < cells; ++i) {
      int row = place.RowOf(i);
      if (row < 0 || row > lastRow) continue;
      screen.SetCell(row, place.ColOf(i),
                     i < entry.text.size() ? static_cast<std::uint8_t>(entry.text[i]) : ' ');
    }
  };
  if (place.RowOf(furthest) > lastRow) {
    // What still fits goes up before the scroll carries it, so the terminal scrolls after it.
    put();
    do {
      screen.ScrollUp();
      --place.row;
    } while (place.RowOf(furthest) > lastRow);
  }
  put();
  shown = entry.text.size();
  screen.MoveCursor(place.RowOf(entry.cursor), place.ColOf(entry.cursor));
}

}  // namespace

Console::Console(ScreenModel& screen, KeySource& keys, Display& display)
    : screen_(screen), keys_(keys), display_(display) {
  screen_.SetObserver(&display_);
}

void Console::WriteFlow(std::string_view text, bool roomCheck) {
  if (roomCheck && screen_.CursorCol() != 0) {
    int room = screen_.PastEnd() ? 0 : screen_.Width() - screen_.CursorCol();
    if (static_cast<int>(text.size()) > room) screen_.EndLine();
  }
  for (char c : text) screen_.Put(static_cast<std::uint8_t>(c));
}

void Console::ShowLine(std::string_view text, Where where) {
  run_->Step(where);
  WriteFlow(text, true);
  screen_.EndLine();
  display_.Sync();
}

void Console::ShowText(std::string_view text, Where where) {
  run_->Step(where);
  WriteFlow(text, true);
  display_.Sync();
}

void Console::ShowBlankLine(Where where) { ShowLine(" ", where); }

void Console::ClearScreen(Where where) {
  run_->Step(where);
  screen_.Clear();
  display_.Sync();
}

void Console::WaitForKey(Where where) {
  run_->Step(where);
  display_.Sync();  // whatever the last step left unshown is shown before the wait
  for (;;) {
    KeyEvent event = keys_.Next();
    if (event.status == KeyEvent::Status::Key) return;
    if (event.status == KeyEvent::Status::EndOfInput) run_->EndRun();
    run_->CheckBreak();
  }
}

void Console::PressAnyKey(Where where) {
  ShowLine("Press any key to continue...", where);
  WaitForKey(where);
}

std::string Console::Entry(std::string_view prompt, bool question) {
  WriteFlow(prompt, false);
  if (question) WriteFlow("? ", false);
  if (screen_.PastEnd()) screen_.EndLine();

  EntryState entry;
  EntryPlace place{screen_.CursorRow(), screen_.CursorCol(), screen_.Width()};
  std::size_t shown = 0;
  screen_.SetCursorVisible(true);
  display_.EntryBegins();
  display_.Sync();

  // Leaves the cursor after the text typed so far, where "*Break*" or a report follows.
  auto abandon = [&] {
    entry.cursor = entry.text.size();
    RenderEntry(screen_, place, entry, shown);
    screen_.SetCursorVisible(false);
    display_.EntryEnds(entry.text);
    display_.Sync();
  };
  closeEntry_ = abandon;
  // However the entry is left, the hook never outlives the entry it refers to.
  struct Forget {
    std::function<void()>& hook;
    ~Forget() { hook = nullptr; }
  } forget{closeEntry_};

  for (;;) {
    run_->CheckBreak();
    KeyEvent event = keys_.Next();
    if (event.status == KeyEvent::Status::Interrupted) continue;
    if (event.status == KeyEvent::Status::EndOfInput) {
      closeEntry_ = nullptr;
      abandon();
      run_->FailRun(RunError::InputPastEndOfFile);
    }
    // Every key already read is applied before the entry is shown again, and a run of refused
    // keys rings once: a paste costs one write per read, not one per character.
    bool bell = false;
    bool changed = false;
    for (;;) {
      EditOutcome outcome = EditOutcome::Ignored;
      try {
        outcome = ApplyKey(entry, event.key);
      } catch (const std::bad_alloc&) {
        closeEntry_ = nullptr;
        abandon();
        run_->FailRun(RunError::OutOfStringSpace);
      }
      switch (outcome) {
        case EditOutcome::Ignored:
          break;
        case EditOutcome::Refused:
          bell = true;
          changed = true;
          break;
        case EditOutcome::Changed:
          changed = true;
          break;
        case EditOutcome::Break:
          closeEntry_ = nullptr;
          if (bell) display_.Bell();
          abandon();
          run_->BreakRun();
          break;
        case EditOutcome::Done: {
          closeEntry_ = nullptr;
          if (bell) display_.Bell();
          RenderEntry(screen_, place, entry, shown);
          screen_.SetCursorVisible(false);
          display_.EntryEnds(entry.text);
          // The line ends below the row the cursor stood on, wherever in the entry that was.
          screen_.MoveCursor(screen_.CursorRow(), 0);
          screen_.EndLine();
          // No Sync here: the next step writes at once, and in the same write the cursor's hiding
          // and showing again for the next prompt cancel out.
          return std::move(entry.text);
        }
      }
      if (!keys_.KeyReady()) break;
      event = keys_.Next();
    }
    if (!changed) continue;
    if (bell) display_.Bell();
    RenderEntry(screen_, place, entry, shown);
    display_.Sync();
  }
}

void Console::Refuse(std::string_view message) {
  screen_.EndLine();
  if (!message.empty()) {
    WriteFlow(message, false);
    screen_.EndLine();
  }
  WriteFlow("Redo from start", false);
  screen_.EndLine();
  display_.Sync();
}

std::string Console::AskReply(std::string_view prompt, Where where) {
  run_->Step(where);
  for (;;) {
    std::optional<std::string> reply = ParseReply(Entry(prompt, true));
    if (reply) return std::move(*reply);
    Refuse({});
  }
}

std::string Console::EnterLine(std::string_view prompt, Where where) {
  run_->Step(where);
  return Entry(prompt, false);
}

float Console::AskNumber(std::string_view prompt, Where where) {
  run_->Step(where);
  for (;;) {
    NumberReading reading = ParseNumber(Entry(prompt, true));
    switch (reading.outcome) {
      case NumberReading::Outcome::Accepted:
        return reading.value;
      case NumberReading::Outcome::Refused:
        Refuse({});
        break;
      case NumberReading::Outcome::Overflow:
        Refuse("Overflow");
        break;
      case NumberReading::Outcome::TypeMismatch:
        Refuse("Type mismatch");
        break;
    }
  }
}

void Console::CloseEntry() {
  // Moved out first: the hook must not be destroyed while it runs.
  if (std::function<void()> close = std::move(closeEntry_)) {
    closeEntry_ = nullptr;
    close();
  }
}

void Console::Write(std::string_view text) {
  CloseEntry();
  WriteFlow(text, false);
  display_.Sync();
}

void Console::LineEnd() {
  CloseEntry();
  screen_.EndLine();
  display_.Sync();
}

}  // namespace grelm
