#include "console/console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/headless.h"

namespace grelm {
namespace {

using testing::BreakChord;
using testing::Headless;
using testing::K;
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
