#include "console/line_editor.h"

#include <cctype>

namespace grelm {
namespace {

bool IsWordChar(unsigned char c) { return std::isalnum(c) != 0 && c < 0x80; }

// Every character typed goes through here, so the length limit lives in one place (deletions only
// shorten the text).
EditOutcome TypeChar(EntryState& e, char c) {
  bool appends = e.cursor == e.text.size();
  if ((appends || e.insert) && e.text.size() >= kMaxEntry) return EditOutcome::Refused;
  if (appends) {
    e.text.push_back(c);
  } else if (e.insert) {
    e.text.insert(e.cursor, 1, c);
  } else {
    e.text[e.cursor] = c;
  }
  ++e.cursor;
  return EditOutcome::Changed;
}

std::size_t PreviousWordStart(const EntryState& e) {
  std::size_t i = e.cursor;
  while (i > 0 && !IsWordChar(static_cast<unsigned char>(e.text[i - 1]))) --i;
  while (i > 0 && IsWordChar(static_cast<unsigned char>(e.text[i - 1]))) --i;
  return i;
}

std::size_t NextWordStart(const EntryState& e) {
  std::size_t i = e.cursor;
  const std::size_t n = e.text.size();
  while (i < n && IsWordChar(static_cast<unsigned char>(e.text[i]))) ++i;
  while (i < n && !IsWordChar(static_cast<unsigned char>(e.text[i]))) ++i;
  return i;  // the end when there is no next word
}

}  // namespace

EditOutcome ApplyKey(EntryState& e, Key key) {
  switch (key.code) {
    case KeyCode::Enter:
      return EditOutcome::Done;
    case KeyCode::CtrlC:
      e.cursor = e.text.size();
      return EditOutcome::Break;
    case KeyCode::Char:
      return TypeChar(e, static_cast<char>(key.ch));
    case KeyCode::Backspace:
      if (e.text.empty()) return EditOutcome::Changed;
      if (e.cursor == 0) {
        e.text.erase(0, 1);  // at the start it deletes the character under the cursor
      } else {
        e.text.erase(--e.cursor, 1);
      }
      return EditOutcome::Changed;
    case KeyCode::Delete:
      if (e.cursor < e.text.size()) e.text.erase(e.cursor, 1);
      return EditOutcome::Changed;
    case KeyCode::Tab: {
      // Blanks up to the next multiple of 8; cut short by the length limit it keeps what it put
      // and beeps.
      EditOutcome result = TypeChar(e, ' ');
      while (result == EditOutcome::Changed && e.cursor % 8 != 0) result = TypeChar(e, ' ');
      return result;
    }
    case KeyCode::Insert:
      e.insert = !e.insert;
      return EditOutcome::Changed;
    case KeyCode::Function:
      return EditOutcome::Ignored;
    case KeyCode::Left:
    case KeyCode::Right:
    case KeyCode::Home:
    case KeyCode::End:
    case KeyCode::CtrlLeft:
    case KeyCode::CtrlRight:
    case KeyCode::CtrlEnd:
    case KeyCode::Esc:
      break;  // the cursor keys below also switch insert mode off
    default:
      return EditOutcome::Refused;
  }

  e.insert = false;
  switch (key.code) {
    case KeyCode::Left:
      if (e.cursor > 0) --e.cursor;
      break;
    case KeyCode::Right:
      if (e.cursor == e.text.size()) return TypeChar(e, ' ');
      ++e.cursor;
      break;
    case KeyCode::Home:
      e.cursor = 0;
      break;
    case KeyCode::End:
      e.cursor = e.text.size();
      break;
    case KeyCode::CtrlLeft:
      e.cursor = PreviousWordStart(e);
      break;
    case KeyCode::CtrlRight:
      e.cursor = NextWordStart(e);
      break;
    case KeyCode::CtrlEnd:
      e.text.erase(e.cursor);
      break;
    case KeyCode::Esc:
      e.text.clear();
      e.cursor = 0;
      break;
    default:
      break;
  }
  return EditOutcome::Changed;
}

}  // namespace grelm
