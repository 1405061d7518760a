#include "console/console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "console/plain_display.h"
#include "support/display_rig.h"
#include "support/headless.h"

namespace grelm {
namespace {

using testing::BreakChord;
using testing::Headless;
using testing::Join;
using testing::K;
using testing::OutsideSignal;
using testing::ScriptItem;
using testing::Typed;

TEST(Console, AskReplyRefusesWithAnEmptyRowThenRedoFromStart) {
  Headless h;
  std::string reply;
  RunExit exit = h.Drive([&] {
    h.console.ClearScreen();
    h.keys.Add(Typed("y,n\n \"y\" \n"));
    reply = h.console.AskReply("Ready (Y/N)");
  });
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(reply, "Y");
  EXPECT_EQ(h.Row(0), "Ready (Y/N)? y,n");
  EXPECT_EQ(h.Row(1), "");
  EXPECT_EQ(h.Row(2), "Redo from start");
  EXPECT_EQ(h.Row(3), "Ready (Y/N)?  \"y\"");
  EXPECT_EQ(h.screen.CursorRow(), 4);
}

TEST(Console, AskNumberShowsOverflowAndTypeMismatchOnTheirOwnRows) {
  Headless h;
  float value = -1;
  h.Drive([&] {
    h.console.ClearScreen();
    h.keys.Add(Typed("1E40\n3.5%\n\n"));
    value = h.console.AskNumber("N");
  });
  EXPECT_EQ(value, 0.0f);
  const char* rows[] = {"N? 1E40",         "",  "Overflow", "Redo from start", "N? 3.5%", "", "Type mismatch",
                        "Redo from start", "N?"};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(h.Row(i), rows[i]) << i;
}

TEST(Console, EnterLineReturnsTheEntryExactlyAsTyped) {
  Headless h;
  std::string line;
  h.Drive([&] {
    h.keys.Add(Typed("   \n"));
    line = h.console.EnterLine("Co-Sysop: ");
  });
  EXPECT_EQ(line, "   ");
}

TEST(Console, TheNextPromptStartsInColumnOneWhenAPromptFillsTheRow) {
  Headless h;
  h.Drive([&] {
    h.console.ClearScreen();
    h.keys.Add(Typed("x\n"));
    h.console.EnterLine(std::string(80, 'p'));
  });
  EXPECT_EQ(h.Row(0), std::string(80, 'p'));
  EXPECT_EQ(h.Row(1), "x");
  EXPECT_EQ(h.screen.CursorRow(), 2);
}

TEST(Console, AnEntryEndingInColumn80LeavesTheNextRowEmpty) {
  Headless h;
  h.Drive([&] {
    h.console.ClearScreen();
    h.keys.Add(Typed(std::string(70, 'e')));
    h.keys.Add(K(KeyCode::Enter));
    h.console.EnterLine("0123456789");
    h.console.ShowLine("after");
  });
  EXPECT_EQ(h.Row(0), "0123456789" + std::string(70, 'e'));
  EXPECT_EQ(h.Row(1), "");
  EXPECT_EQ(h.Row(2), "after");
}

TEST(Console, AnEntryThatFillsTheLastRowScrollsAtOnce) {
  Headless h;
  int cursorRowAfterFill = -1;
  h.Drive([&] {
    h.console.ClearScreen();
    for (int i = 0; i < 23; ++i) h.console.ShowLine("row " + std::to_string(i));
    h.keys.Add(Typed(std::string(74, 'e')));
    h.keys.Add(K(KeyCode::Enter));
    h.console.EnterLine("Name: ");
    cursorRowAfterFill = h.screen.CursorRow();
  });
  // The shown cursor moved below the full last row at once, scrolling; Enter scrolled again.
  EXPECT_EQ(h.Row(21), "Name: " + std::string(74, 'e'));
  EXPECT_EQ(h.Row(22), "");
  EXPECT_EQ(h.Row(23), "");
  EXPECT_EQ(h.Row(0), "row 2");
  EXPECT_EQ(cursorRowAfterFill, 23);
  EXPECT_EQ(h.screen.Scrolls(), 2u);
}

TEST(Console, EditingInsideAWrappedEntryRedrawsItsTail) {
  Headless h;
  std::string line;
  h.Drive([&] {
    h.console.ClearScreen();
    h.keys.Add(Typed(std::string(85, 'a')));
    h.keys.Add({K(KeyCode::Home), K(KeyCode::Delete), K(KeyCode::Delete), K(KeyCode::Enter)});
    line = h.console.EnterLine("> ");
  });
  EXPECT_EQ(line, std::string(83, 'a'));
  EXPECT_EQ(h.Row(0), "> " + std::string(78, 'a'));
  EXPECT_EQ(h.Row(1), std::string(5, 'a'));  // the blanks where the text stood are cleared
  // Enter with the cursor at the start: the line ends below the row the cursor stood on.
  EXPECT_EQ(h.screen.CursorRow(), 1);
}

TEST(Console, BeepsAtRefusedKeysAndCountsNoneForIgnoredOnes) {
  Headless h;
  h.Drive([&] {
    h.keys.Add({K(KeyCode::Up), K(KeyCode::Function), K(KeyCode::Unmappable), K(KeyCode::Enter)});
    h.console.EnterLine("");
  });
  EXPECT_EQ(h.display.bells, 2);
}

TEST(Console, CtrlCInAnEntryBreaksAfterTheTypedText) {
  Headless h;
  RunExit exit = h.Drive([&] {
    h.console.ClearScreen();
    h.keys.Add(Typed("abc"));
    h.keys.Add({K(KeyCode::Home), K(KeyCode::CtrlC)});
    h.console.EnterLine("Name: ");
  });
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(h.Row(0), "Name: abc*Break*");
  EXPECT_EQ(h.Row(1), "Hit any key to return to system");
  EXPECT_EQ(h.platform.closingKeys, 1);
  EXPECT_FALSE(h.screen.CursorVisible());
}

// The BREAK chord (SIGINT and SIGQUIT reach the run the same way) and SIGTERM inside an entry:
// "*Break*" stands at the cursor, over the entry from the cursor's cell on, and what was typed
// after those seven cells stays. The closing prompt follows with a line end from that row.
TEST(Console, AnEndFromOutsideAnEntryWritesBreakAtTheCursor) {
  const std::string xs(77, 'x');
  const std::string ys(40, 'y');
  struct Case {
    const char* what;
    std::vector<ScriptItem> typed;
    std::vector<std::string> rows;  // from the entry's row on, without the closing prompt's
  };
  std::vector<ScriptItem> twoRows = Typed(xs + ys);
  twoRows.push_back(K(KeyCode::Home));
  for (int i = 0; i < 10; ++i) twoRows.push_back(K(KeyCode::Right));
  const Case cases[] = {
      {"after Home", Join(Typed("abcdefghij"), {K(KeyCode::Home)}), {"Q? *Break*hij", ""}},
      {"in the middle",
       Join(Typed("abcdefghij"), {K(KeyCode::Home), K(KeyCode::Right)}),
       {"Q? a*Break*ij", ""}},
      {"at the end", Typed("abc"), {"Q? abc*Break*", ""}},
      {"two rows, the cursor on the first",
       twoRows,
       {"Q? " + xs.substr(0, 10) + "*Break*" + xs.substr(17), ys}},
  };
  for (const Case& c : cases) {
    for (bool terminated : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.what << (terminated ? ", SIGTERM" : ", the BREAK chord"));
      Headless h;
      RunExit exit = h.Drive([&] {
        h.console.ClearScreen();
        h.keys.Add(c.typed);
        h.keys.Add(terminated ? OutsideSignal(SIGTERM) : BreakChord());
        h.console.AskReply("Q");
      });
      EXPECT_EQ(exit.signal, terminated ? SIGTERM : 0);
      EXPECT_EQ(h.Row(0), c.rows[0]);
      if (terminated) {
        EXPECT_EQ(h.Row(1), c.rows[1]);
        EXPECT_EQ(h.platform.closingKeys, 0);
      } else {
        // A line end from the row of "*Break*": the prompt stands over whatever was there.
        const std::string prompt = "Hit any key to return to system";
        EXPECT_EQ(h.Row(1),
                  prompt + (c.rows[1].size() > prompt.size() ? c.rows[1].substr(prompt.size()) : ""));
        EXPECT_EQ(h.platform.closingKeys, 1);
      }
    }
  }
}

// Ctrl+C alone moves the cursor behind the typed text first, also from the first of two rows.
TEST(Console, CtrlCBreaksBehindTheWholeEntry) {
  Headless h;
  const std::string text = std::string(77, 'x') + std::string(40, 'y');
  RunExit exit = h.Drive([&] {
    h.console.ClearScreen();
    h.keys.Add(Typed(text));
    h.keys.Add({K(KeyCode::Home), K(KeyCode::Right), K(KeyCode::CtrlC)});
    h.console.AskReply("Q");
  });
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(h.Row(0), "Q? " + text.substr(0, 77));
  EXPECT_EQ(h.Row(1), text.substr(77) + "*Break*");
  EXPECT_EQ(h.Row(2), "Hit any key to return to system");
}

// A stream echoes the entry only once it ends: whatever ended it, "*Break*" follows the typed text.
TEST(Console, OnPlainOutputBreakFollowsTheTypedText) {
  for (ScriptItem end : {BreakChord(), OutsideSignal(SIGTERM), K(KeyCode::CtrlC)}) {
    SCOPED_TRACE(static_cast<int>(end.kind));
    testing::DisplayRig<PlainDisplay> rig(false);
    const std::string out = rig.Run(
        [](Console& c) {
          c.ClearScreen();
          c.AskReply("Q");
        },
        Join(Typed("abcdefghij"), {K(KeyCode::Home), end}));
    EXPECT_EQ(out, "Q? abcdefghij*Break*");
  }
}

TEST(Console, CtrlCEndsAKeyWaitLikeAnyKey) {
  Headless h;
  bool returned = false;
  h.Drive([&] {
    h.keys.Add(K(KeyCode::CtrlC));
    h.console.WaitForKey();
    returned = true;
  });
  EXPECT_TRUE(returned);
}

TEST(Console, TheBreakChordAtAPauseEndsTheRun) {
  Headless h;
  RunExit exit = h.Drive([&] {
    h.console.ClearScreen();
    h.keys.Add(BreakChord());
    h.console.PressAnyKey();
    ADD_FAILURE() << "the pause returned";
  });
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(h.Row(0), "Press any key to continue...");
  EXPECT_EQ(h.Row(1), "*Break*");
  EXPECT_EQ(h.Row(2), "Hit any key to return to system");
  EXPECT_EQ(h.screen.CursorRow(), 3);
  EXPECT_EQ(h.platform.restores, 1);
}

TEST(Console, EndOfInputEndsAKeyWaitQuietlyAndAnEntryWithAReport) {
  {
    Headless h;
    h.platform.stdinConsole = false;
    RunExit exit = h.Drive([&] {
      h.console.ClearScreen();
      h.console.PressAnyKey();
    });
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(h.Row(1), "");
  }
  {
    Headless h;
    h.platform.stdinConsole = false;
    RunExit exit = h.Drive([&] {
      h.console.ClearScreen();
      h.keys.Add(Typed("Jo"));
      h.console.EnterLine("Name: ");
    });
    EXPECT_EQ(exit.status, 62);
    EXPECT_EQ(h.Row(0), "Name: Jo");
    // The report is 85 characters long and wraps like any text.
    std::string report = h.screen.Row(1) + h.Row(2);
    EXPECT_EQ(report.rfind("Input past end of file in line No line number in module GRELM    at address ", 0),
              0u);
    EXPECT_EQ(report.size(), 85u);
    EXPECT_EQ(h.Row(3), "");  // no closing prompt with input redirected
    EXPECT_EQ(h.platform.closingKeys, 0);
  }
}

}  // namespace
}  // namespace grelm
