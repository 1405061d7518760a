/*
 * Drives ApplyKey with lists of keys and checks what it leaves in an EntryState: the text, the
 * cursor and the insert switch. The returned EditOutcome matters as much as the state, because
 * Refused is what the tests count as a beep, while Break and Done end an entry. Script turns a
 * compact string into keys, so that a whole editing session fits in one table row. The remaining
 * tests work at the limit of 255 characters and on the ways an entry ends.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace grelm {
namespace {

// A script: printable characters are typed; the letters in braces name keys.
std::vector<Key> Script(const std::string& text) {
  std::vector<Key> keys;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '{') {
      keys.push_back(Key::Char(static_cast<std::uint8_t>(text[i])));
      continue;
    }
    // Each '{' in a script needs its '}': both the name and the place where reading goes on are
    // taken from it.
    std::size_t close = text.find('}', i);
    std::string name = text.substr(i + 1, close - i - 1);
    // Leaves i on the closing brace; the loop's own increment then steps past it.
    i = close;
    static const std::pair<const char*, KeyCode> names[] = {
        {"bs", KeyCode::Backspace}, {"del", KeyCode::Delete},     {"left", KeyCode::Left},
        {"right", KeyCode::Right},  {"home", KeyCode::Home},      {"end", KeyCode::End},
        {"cl", KeyCode::CtrlLeft},  {"cr", KeyCode::CtrlRight},   {"ce", KeyCode::CtrlEnd},
        {"esc", KeyCode::Esc},      {"ins", KeyCode::Insert},     {"tab", KeyCode::Tab},
        {"up", KeyCode::Up},        {"f1", KeyCode::Function},    {"pgdn", KeyCode::PageDown},
        {"alt", KeyCode::Other},    {"uni", KeyCode::Unmappable},
    };
    bool found = false;
    for (auto& [keyName, code] : names) {
      if (name == keyName) {
        // A function key needs its number, here 1 for F1; for the other named keys ch stays 0.
        keys.push_back(Key{code, static_cast<std::uint8_t>(code == KeyCode::Function ? 1 : 0)});
        found = true;
      }
    }
    // Reports a misspelt name, which would otherwise just drop a key from the script.
    EXPECT_TRUE(found) << name;
  }
  return keys;
}

// The state expected after the last key. The cursor counts from 0 and may equal the length of the
// text, which is the place after the last character; beeps counts the refused keys.
struct EditCase {
  const char* script;
  const char* text;
  std::size_t cursor;
  bool insert;
  int beeps;
};

TEST(LineEditor, KeysOfTheEditingTable) {
  // A Tab types 8 - cursor % 8 blanks: after "ab" the cursor is at 2, so 6 blanks bring it to 8.
  // Those blanks obey the current mode, which is why they replace the first eight letters of
  // "abcdefghij".
  const EditCase cases[] = {
      {"abc", "abc", 3, false, 0},
      {"abc{home}x", "xbc", 1, false, 0},              // overtype is the default
      {"abc{home}{ins}x", "xabc", 1, true, 0},         // Ins switches insert on
      {"abc{home}{ins}{ins}x", "xbc", 1, false, 0},    // and off again
      {"abc{home}{ins}{right}x", "axc", 2, false, 0},  // a cursor key switches insert off
      {"abc{bs}", "ab", 2, false, 0},
      {"abc{home}{bs}", "bc", 0, false, 0},  // at the start: the character under the cursor
      {"abc{left}{bs}", "ac", 1, false, 0},
      {"{bs}", "", 0, false, 0},
      {"abc{left}{left}{del}", "ac", 1, false, 0},
      {"abc{del}", "abc", 3, false, 0},
      {"{right}", " ", 1, false, 0},  // Right at the end adds a blank
      {"ab{home}{right}{right}{right}", "ab ", 3, false, 0},
      {"abc{left}{left}{end}", "abc", 3, false, 0},
      {"abc{esc}", "", 0, false, 0},
      {"abc{ins}{esc}", "", 0, false, 0},
      {"abc{left}{ce}", "ab", 2, false, 0},
      {"one two{cl}", "one two", 4, false, 0},
      {"one two{cl}{cl}", "one two", 0, false, 0},
      {"one, two{home}{cr}", "one, two", 5, false, 0},
      {"one two{home}{cr}{cr}", "one two", 7, false, 0},     // no next word: to the end
      {"ab{tab}", "ab      ", 8, false, 0},                  // Tab at position 2 (3rd column) puts 6
      {"abc{tab}", "abc     ", 8, false, 0},                 // at entry position 3: 5 blanks
      {"{tab}", "        ", 8, false, 0},                    // at a multiple of 8: 8 blanks
      {"abcdefghij{home}{tab}", "        ij", 8, false, 0},  // typed blanks overtype
      {"a{up}", "a", 1, false, 1},
      {"a{pgdn}{alt}{uni}", "a", 1, false, 3},
      {"a{f1}", "a", 1, false, 0},  // function keys are ignored
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.script);
    EntryState entry;
    int beeps = 0;
    for (Key key : Script(c.script)) {
      if (ApplyKey(entry, key) == EditOutcome::Refused) ++beeps;
    }
    EXPECT_EQ(entry.text, c.text);
    EXPECT_EQ(entry.cursor, c.cursor);
    EXPECT_EQ(entry.insert, c.insert);
    EXPECT_EQ(beeps, c.beeps);
  }
}

TEST(LineEditor, HoldsAt255Characters) {
  EntryState entry;
  // The checks that follow rely on an entry that is exactly full, so the test stops at the first
  // key that fails.
  for (int i = 0; i < 255; ++i) ASSERT_EQ(ApplyKey(entry, Key::Char('x')), EditOutcome::Changed);
  EXPECT_EQ(ApplyKey(entry, Key::Char('y')), EditOutcome::Refused);
  EXPECT_EQ(ApplyKey(entry, Key::Of(KeyCode::Right)), EditOutcome::Refused);
  EXPECT_EQ(ApplyKey(entry, Key::Of(KeyCode::Tab)), EditOutcome::Refused);
  EXPECT_EQ(entry.text, std::string(255, 'x'));
  // Overtyping inside a full entry is still allowed; inserting is not.
  ApplyKey(entry, Key::Of(KeyCode::Home));
  EXPECT_EQ(ApplyKey(entry, Key::Char('a')), EditOutcome::Changed);
  ApplyKey(entry, Key::Of(KeyCode::Insert));
  // Inserting would need a 256th character, whereas the overtyped 'a' above left the length alone.
  EXPECT_EQ(ApplyKey(entry, Key::Char('b')), EditOutcome::Refused);
  EXPECT_EQ(entry.text.size(), 255u);
  EXPECT_EQ(entry.text[0], 'a');
}

TEST(LineEditor, TabCutShortByTheLimitKeepsItsBlanksAndBeeps) {
  EntryState entry;
  // 252 % 8 is 4, so Tab wants 4 blanks but only 3 fit below 255. Refused therefore does not
  // always mean that the text is unchanged.
  entry.text = std::string(252, 'x');
  entry.cursor = 252;
  EXPECT_EQ(ApplyKey(entry, Key::Of(KeyCode::Tab)), EditOutcome::Refused);
  EXPECT_EQ(entry.text, std::string(252, 'x') + "   ");
}

TEST(LineEditor, CtrlCMovesTheCursorToTheEndAndBreaks) {
  EntryState entry;
  // Ends with the cursor at 0, so that the jump to the end made by Ctrl+C can be seen.
  for (Key key : Script("abc{home}")) ApplyKey(entry, key);
  EXPECT_EQ(ApplyKey(entry, Key::Of(KeyCode::CtrlC)), EditOutcome::Break);
  EXPECT_EQ(entry.cursor, 3u);
  // A break leaves the entry usable: the same state still takes Enter.
  EXPECT_EQ(ApplyKey(entry, Key::Of(KeyCode::Enter)), EditOutcome::Done);
}

}  // namespace
}  // namespace grelm
