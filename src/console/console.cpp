#include "console/console.h"

#include <algorithm>
#include <new>
#include <optional>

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
  display_.SyncStep();
}

void Console::ShowText(std::string_view text, Where where) {
  run_->Step(where);
  WriteFlow(text, true);
  display_.SyncStep();
}

void Console::ShowBlankLine(Where where) { ShowLine(" ", where); }

void Console::ClearScreen(Where where) {
  run_->Step(where);
  screen_.Clear();
  display_.SyncStep();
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

// One line entry on the screen: what was typed, where it stands, and the steps of taking it.
struct Console::LineEntry {
  Console& console;
  EntryState entry;
  EntryPlace place;
  std::size_t shown = 0;

  // The prompt, then an empty entry with its cursor shown.
  LineEntry(Console& c, std::string_view prompt, bool question) : console(c), place{0, 0, c.screen_.Width()} {
    ScreenModel& screen = console.screen_;
    console.WriteFlow(prompt, false);
    if (question) console.WriteFlow("? ", false);
    if (screen.PastEnd()) screen.EndLine();
    place.row = screen.CursorRow();
    place.col = screen.CursorCol();
    screen.SetCursorVisible(true);
    console.display_.EntryBegins();
    console.display_.Sync();
  }

  void Show() { RenderEntry(console.screen_, place, entry, shown); }

  // The entry ends without Enter. `toEnd`: the cursor goes behind the text typed so far first, as
  // for Ctrl+C and the reports; else it stays where it stood, so that an end's "*Break*" stands at
  // the cursor, over the entry. A stream that echoes the entry only once it ends puts what follows
  // behind the typed text in any case.
  void Leave(bool toEnd) {
    console.closeEntry_ = nullptr;
    if (toEnd || !console.display_.ShowsEditing()) entry.cursor = entry.text.size();
    Show();
    console.screen_.SetCursorVisible(false);
    console.display_.EntryEnds(entry.text);
    console.display_.Sync();
  }

  // Does not return: the run ends.
  void Fail(RunError error) {
    Leave(true);
    console.run_->FailRun(error);
  }

  // Enter: the line ends below the row the cursor stood on, wherever in the entry that was.
  std::string Finish() {
    console.closeEntry_ = nullptr;
    ScreenModel& screen = console.screen_;
    Show();
    screen.SetCursorVisible(false);
    console.display_.EntryEnds(entry.text);
    screen.MoveCursor(screen.CursorRow(), 0);
    screen.EndLine();
    // No Sync here: the next step writes at once, and in the same write the cursor's hiding and
    // showing again for the next prompt cancel out.
    return std::move(entry.text);
  }

  // Applies `event` and every key already read after it before the entry is shown again, and a
  // run of refused keys rings once: a paste costs one write per read, not one per character.
  // Gives the finished text at Enter.
  std::optional<std::string> TakeKeys(KeyEvent event) {
    bool bell = false;
    bool changed = false;
    for (;;) {
      EditOutcome outcome = EditOutcome::Ignored;
      try {
        outcome = ApplyKey(entry, event.key);
      } catch (const std::bad_alloc&) {
        Fail(RunError::OutOfStringSpace);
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
          if (bell) console.display_.Bell();
          Leave(true);
          console.run_->BreakRun();
          break;
        case EditOutcome::Done:
          if (bell) console.display_.Bell();
          return Finish();
      }
      if (!console.keys_.KeyReady()) break;
      event = console.keys_.Next();
    }
    if (changed) {
      if (bell) console.display_.Bell();
      Show();
      console.display_.Sync();
    }
    return std::nullopt;
  }
};

std::string Console::Entry(std::string_view prompt, bool question) {
  LineEntry line(*this, prompt, question);
  // An end that comes from outside the entry (the BREAK chord, a signal) writes its message at
  // the cursor.
  closeEntry_ = [&line] { line.Leave(false); };
  // However the entry is left, the hook never outlives the entry it refers to.
  struct Forget {
    std::function<void()>& hook;
    ~Forget() { hook = nullptr; }
  } forget{closeEntry_};

  for (;;) {
    run_->CheckBreak();
    KeyEvent event = keys_.Next();
    if (event.status == KeyEvent::Status::Interrupted) continue;
    if (event.status == KeyEvent::Status::EndOfInput) line.Fail(RunError::InputPastEndOfFile);
    if (std::optional<std::string> text = line.TakeKeys(event)) return std::move(*text);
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
