/*
 * Runs short console programs against PlainDisplay and compares the exact bytes that reach the
 * output sink. Each case gives a body that calls the Console and, where it asks for input, the
 * keys to feed it; the rig plays both and returns the output. The expected strings show a screen
 * turned into a plain stream: rows end in a newline, clearing sends no control codes, and an entry
 * appears only in its final form. The last test counts writes rather than bytes.
 */
#include "console/plain_display.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/charset.h"
#include "console/console.h"
#include "console/output_sink.h"
#include "console/run.h"
#include "console/screen_model.h"
#include "support/display_rig.h"
#include "support/headless.h"

namespace grelm {
namespace {

using testing::Join;
using testing::K;
using testing::ScriptItem;
using testing::ScriptKeys;
using testing::Typed;

// Standard output is no terminal here, as where this back end serves.
struct PlainRig : testing::DisplayRig<PlainDisplay> {
  PlainRig() : DisplayRig(false) {}
};

TEST(PlainDisplay, TextFlowsAsLines) {
  // Exactly one row wide, so the line fills its row without passing it; the wrap into the next row
  // must not add a second newline.
  const std::string eighty(80, 'x');
  const struct {
    const char* what;
    std::function<void(Console&)> body;
    std::string out;
  } cases[] = {
      {"a full row ends once",
       [&](Console& c) {
         c.ShowLine(eighty);
         c.ShowLine("next");
       },
       eighty + "\nnext\n"},
      {"a longer line wraps at the width", [&](Console& c) { c.ShowLine(eighty + "yz"); }, eighty + "\nyz\n"},
      {"a text too long for the rest of the row starts on the next",
       [](Console& c) {
         // 11 blanks and the 10 characters of the prompt take 21 columns; 60 more would make 81,
         // one too many for the row of 80, so the name moves down whole instead of being split.
         c.ShowText("           BBS Name: ");
         c.ShowLine(std::string(60, 'N'));
       },
       "           BBS Name: \n" + std::string(60, 'N') + "\n"},
      {"a clear after a line end adds nothing",
       [](Console& c) {
         c.ShowLine("one");
         c.ClearScreen();
         c.ShowLine("two");
       },
       "one\ntwo\n"},
      {"a clear in mid-row ends the row",
       [](Console& c) {
         c.ShowText("one");
         c.ClearScreen();
         c.ShowText("two");
       },
       "one\ntwo"},
      {"a blank line is a row holding a blank", [](Console& c) { c.ShowBlankLine(); }, " \n"},
      {"stored bytes leave as their glyphs", [](Console& c) { c.ShowLine("caf\x82 \x01\xC4"); }, "café ☺─\n"},
  };
  for (const auto& c : cases) {
    // A new rig for each case, so no row position or output is carried over.
    PlainRig rig;
    EXPECT_EQ(rig.Run(c.body, {}), c.out) << c.what;
  }
}

TEST(PlainDisplay, AnEntryShowsOnlyItsFinalText) {
  auto enter = [](Console& c) { c.EnterLine("Name: "); };
  // Ten characters long, which leaves 70 columns: an entry of 70 ends in the last column, and one
  // of 75 puts 5 characters on the next row.
  const std::string prompt = "BBS Name: ";
  // In the first case Backspace cuts "abcd" to "abc", then Home, Insert and X give "Xabc". None of
  // the steps in between shows, nor does the Up that the editor refuses.
  const struct {
    const char* what;
    std::function<void(Console&)> body;
    std::vector<ScriptItem> keys;
    std::string out;
  } cases[] = {
      {"edited", enter,
       Join(Typed("abcd"),
            {K(KeyCode::Backspace), K(KeyCode::Home), K(KeyCode::Insert),
             ScriptItem{ScriptItem::Kind::Key, Key::Char('X'), 0}, K(KeyCode::Up), K(KeyCode::Enter)}),
       "Name: Xabc\n"},
      {"ending exactly in the last column leaves an empty row",
       [&](Console& c) {
         c.EnterLine(prompt);
         c.ShowLine("after");
       },
       Typed(std::string(70, 'e') + "\n"), prompt + std::string(70, 'e') + "\n\nafter\n"},
      {"longer than the row wraps", [&](Console& c) { c.EnterLine(prompt); },
       Typed(std::string(75, 'e') + "\n"), prompt + std::string(70, 'e') + "\n" + std::string(5, 'e') + "\n"},
      {"a refused reply is asked again", [](Console& c) { c.AskReply("More"); }, Typed("y,n\ny\n"),
       "More? y,n\n\nRedo from start\nMore? y\n"},
      {"cut short by BREAK", enter, Join(Typed("ab"), {K(KeyCode::CtrlC)}), "Name: ab*Break*"},
  };
  for (const auto& c : cases) {
    PlainRig rig;
    EXPECT_EQ(rig.Run(c.body, c.keys), c.out) << c.what;
  }
}

TEST(PlainDisplay, OneWritePerSyncAndNoneWhileTyping) {
  // Used directly instead of through a table, because the checks inside the body read the sink's
  // counter while the program is still running.
  PlainRig rig;
  rig.Run(
      [&](Console& c) {
        c.ShowText("Name: ");
        EXPECT_EQ(rig.sink.writes, 1);
        c.EnterLine("");
        EXPECT_EQ(rig.sink.writes, 1);  // the entry's end goes out with the next step
      },
      Typed("abc\n"));
  // One write for the prompt and one for the finished entry; the three typed letters caused none
  // of their own.
  EXPECT_EQ(rig.sink.writes, 2);
  EXPECT_EQ(rig.sink.last, "abc\n");
}

}  // namespace
}  // namespace grelm
