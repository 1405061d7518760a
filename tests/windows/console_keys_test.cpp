/*
 * Feeds hand-built key event records to a ConsoleKeyReader and compares the Key values that come
 * out, without needing a real console. Record builds one event, and Keys runs a list of them
 * through a single reader, so a case may depend on what came earlier in its own list. One test
 * goes through a table of single records; the other covers characters that arrive as two surrogate
 * halves.
 */
#include "platform/windows/console_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace grelm {
namespace {

// The defaults describe one press with no modifier held, so a case spells out only what differs: a
// release passes FALSE for down, and a held key passes its repeat count.
KEY_EVENT_RECORD Record(WORD vk, wchar_t ch, DWORD state = 0, BOOL down = TRUE, WORD repeat = 1) {
  KEY_EVENT_RECORD r{};
  r.bKeyDown = down;
  r.wRepeatCount = repeat;
  r.wVirtualKeyCode = vk;
  r.uChar.UnicodeChar = ch;
  r.dwControlKeyState = state;
  return r;
}

// The reader is new for each call, so half a character left over from one case cannot reach the
// next. Within a call the records share it, which the surrogate pairs need.
std::vector<Key> Keys(std::initializer_list<KEY_EVENT_RECORD> records) {
  ConsoleKeyReader reader;
  std::vector<Key> out;
  for (const KEY_EVENT_RECORD& r : records) reader.Feed(r, out);
  return out;
}

TEST(ConsoleKeys, RecordsGiveTheSameKeysAsTheTerminal) {
  const Key other = Key::Of(KeyCode::Other);
  struct Case {
    const char* what;
    KEY_EVENT_RECORD record;
    std::vector<Key> keys;
  };
  // An empty list means that the record must give no key at all, which differs from Other, a key
  // that is reported but has no meaning of its own. A repeat count of 3 on X gives three keys from
  // one record. Characters outside ASCII are compared by their CP437 byte: U+00E9 becomes 0x82 and
  // U+2554 becomes 0xC9.
  const Case cases[] = {
      {"Left", Record(VK_LEFT, 0), {Key::Of(KeyCode::Left)}},
      {"Right", Record(VK_RIGHT, 0), {Key::Of(KeyCode::Right)}},
      {"Up", Record(VK_UP, 0), {Key::Of(KeyCode::Up)}},
      {"Down", Record(VK_DOWN, 0), {Key::Of(KeyCode::Down)}},
      {"Home", Record(VK_HOME, 0), {Key::Of(KeyCode::Home)}},
      {"End", Record(VK_END, 0), {Key::Of(KeyCode::End)}},
      {"Ins", Record(VK_INSERT, 0), {Key::Of(KeyCode::Insert)}},
      {"Del", Record(VK_DELETE, 0), {Key::Of(KeyCode::Delete)}},
      {"PgUp", Record(VK_PRIOR, 0), {Key::Of(KeyCode::PageUp)}},
      {"PgDn", Record(VK_NEXT, 0), {Key::Of(KeyCode::PageDown)}},
      {"Ctrl+Left", Record(VK_LEFT, 0, LEFT_CTRL_PRESSED), {Key::Of(KeyCode::CtrlLeft)}},
      {"Ctrl+Right", Record(VK_RIGHT, 0, RIGHT_CTRL_PRESSED), {Key::Of(KeyCode::CtrlRight)}},
      {"Ctrl+End", Record(VK_END, 0, LEFT_CTRL_PRESSED), {Key::Of(KeyCode::CtrlEnd)}},
      {"F1", Record(VK_F1, 0), {Key{KeyCode::Function, 1}}},
      {"F12", Record(VK_F12, 0), {Key{KeyCode::Function, 12}}},
      {"Esc", Record(VK_ESCAPE, 0x1B), {Key::Of(KeyCode::Esc)}},
      {"Tab", Record(VK_TAB, L'\t'), {Key::Of(KeyCode::Tab)}},
      {"Backspace", Record(VK_BACK, 8), {Key::Of(KeyCode::Backspace)}},
      {"Enter", Record(VK_RETURN, L'\r'), {Key::Of(KeyCode::Enter)}},
      {"Ctrl+C", Record('C', 3, LEFT_CTRL_PRESSED), {Key::Of(KeyCode::CtrlC)}},
      {"letter", Record('A', L'a'), {Key::Char('a')}},
      {"repeated letter",
       Record('X', L'X', SHIFT_PRESSED, TRUE, 3),
       {Key::Char('X'), Key::Char('X'), Key::Char('X')}},
      {"accented letter to CP437", Record(0, L'\u00e9'), {Key::Char(0x82)}},
      {"box drawing to CP437", Record(0, L'\u2554'), {Key::Char(0xC9)}},
      {"no CP437 form", Record(0, L'\u20ac'), {Key::Of(KeyCode::Unmappable)}},
      {"AltGr character", Record('Q', L'@', LEFT_CTRL_PRESSED | RIGHT_ALT_PRESSED), {Key::Char('@')}},
      {"Alt+letter", Record('A', L'a', LEFT_ALT_PRESSED), {other}},
      {"Alt+Left", Record(VK_LEFT, 0, LEFT_ALT_PRESSED), {other}},
      {"another control", Record('B', 2, LEFT_CTRL_PRESSED), {other}},
      {"key without a character", Record(VK_PAUSE, 0), {other}},
      {"Shift alone", Record(VK_SHIFT, 0, SHIFT_PRESSED), {}},
      {"virtual key 0 without a character", Record(0, 0), {}},
      {"key release", Record('A', L'a', 0, FALSE), {}},
      {"Alt+number pad character on the release of Alt",
       Record(VK_MENU, L'\u00e4', 0, FALSE),
       {Key::Char(0x84)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Keys({c.record}), c.keys);
  }
}

TEST(ConsoleKeys, CharactersBeyondTheBasicPlaneComeInTwoHalves) {
  // U+1F600: no CP437 form, so one Unmappable key, not two and never a control.
  EXPECT_EQ(Keys({Record(0, 0xD83D), Record(0, 0xDE00)}), std::vector<Key>{Key::Of(KeyCode::Unmappable)});
  // A lone half is refused, and the next character is itself.
  EXPECT_EQ(Keys({Record(0, 0xD83D), Record('A', L'a')}),
            (std::vector<Key>{Key::Of(KeyCode::Unmappable), Key::Char('a')}));
  // A second half with no first half before it still gives one key instead of vanishing.
  EXPECT_EQ(Keys({Record(0, 0xDE00)}), std::vector<Key>{Key::Of(KeyCode::Unmappable)});
}

}  // namespace
}  // namespace grelm
