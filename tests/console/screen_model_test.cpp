#include "console/screen_model.h"

#include <gtest/gtest.h>

#include <string>

#include "support/headless.h"

namespace grelm {
namespace {

using testing::Headless;

TEST(ScreenModel, WrapsCharacterByCharacterAndLeavesTheCursorPastTheEnd) {
  ScreenModel screen;
  for (int i = 0; i < 80; ++i) screen.Put('x');
  EXPECT_EQ(screen.CursorRow(), 0);
  EXPECT_TRUE(screen.PastEnd());
  screen.Put('y');
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorCol(), 1);
  EXPECT_EQ(screen.RowTrimmed(1), "y");
}

TEST(ScreenModel, LineEndOnTheLastTextRowScrollsOnlyTheTextArea) {
  ScreenModel screen(80, 25);
  for (int row = 0; row < 24; ++row) {
    screen.Put(static_cast<std::uint8_t>('A' + row));
    if (row < 23) screen.EndLine();
  }
  screen.EndLine();
  EXPECT_EQ(screen.RowTrimmed(0), "B");
  EXPECT_EQ(screen.RowTrimmed(22), "X");
  EXPECT_EQ(screen.RowTrimmed(23), "");
  EXPECT_EQ(screen.RowTrimmed(24), "");
  EXPECT_EQ(screen.CursorRow(), 23);
  EXPECT_EQ(screen.CursorCol(), 0);
  EXPECT_EQ(screen.Scrolls(), 1u);
}

// A mirror looks only at the rows changed since it last looked: every way a row's cells change
// marks it, and nothing else does (the cursor, its visibility).
TEST(ScreenModel, MarksTheRowsWhoseCellsChanged) {
  ScreenModel screen(10, 4);
  auto changedSince = [&screen](std::uint64_t seen) {
    std::string rows;
    for (int row = 0; row < screen.Height(); ++row) rows += screen.RowChanged(row) > seen ? '#' : '.';
    return rows;
  };
  std::uint64_t seen = screen.Look();
  screen.SetCell(1, 3, 'x');
  screen.SetCell(1, 3, 'x');
  EXPECT_EQ(changedSince(seen), ".#..");
  EXPECT_EQ(changedSince(seen), ".#..");  // until the next look
  seen = screen.Look();
  EXPECT_EQ(changedSince(seen), "....");
  screen.MoveCursor(2, 5);
  screen.SetCursorVisible(false);
  EXPECT_EQ(changedSince(seen), "....");
  screen.MoveCursor(2, 0);
  screen.Put('y');
  EXPECT_EQ(changedSince(seen), "..#.");
  seen = screen.Look();
  screen.ScrollUp();
  EXPECT_EQ(changedSince(seen), "###.");  // the text area; the status row stays
  seen = screen.Look();
  screen.SetCell(3, 9, 's');
  EXPECT_EQ(changedSince(seen), "...#");
  seen = screen.Look();
  screen.Clear();
  EXPECT_EQ(changedSince(seen), "####");
  seen = screen.Look();

  struct NewSize : ScreenObserver {
    void SizeForClear(int& width, int& height) override {
      width = 12;
      height = 6;
    }
  } resize;
  screen.SetObserver(&resize);
  screen.Clear();
  EXPECT_EQ(changedSince(seen), "######");
}

TEST(ScreenModel, ClearBlanksEverythingAndHidesTheCursor) {
  ScreenModel screen;
  screen.Put('a');
  screen.Clear();
  EXPECT_EQ(screen.RowTrimmed(0), "");
  EXPECT_EQ(screen.CursorRow(), 0);
  EXPECT_EQ(screen.CursorCol(), 0);
  EXPECT_FALSE(screen.CursorVisible());
}

// The primitives' line flow, through the console.
struct FlowCase {
  const char* name;
  int firstLength;    // a ShowLine of this many characters from column 1
  const char* label;  // then ShowText of this label
  int valueLength;    // then ShowLine of this many characters
  int labelRow, valueRow, valueCol, nextRow;
};

TEST(ScreenModel, LineFlowOfThePrimitives) {
  const FlowCase cases[] = {
      // An 80-character line fills one row; the next output starts on the row below.
      {"eighty", 80, "", 0, 0, 0, 0, 1},
      // A label and a 60-character name: the name does not fit, so it starts the next row.
      {"roomcheck60", 0, "           BBS Name: ", 60, 0, 1, 0, 2},
      // A 59-character name stands on the same row, ending in column 80.
      {"roomcheck59", 0, "           BBS Name: ", 59, 0, 0, 21, 1},
  };
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.name);
    Headless h;
    h.Drive([&] {
      h.console.ClearScreen();
      if (c.firstLength) h.console.ShowLine(std::string(static_cast<std::size_t>(c.firstLength), 'a'));
      if (*c.label) h.console.ShowText(c.label);
      if (c.valueLength) h.console.ShowLine(std::string(static_cast<std::size_t>(c.valueLength), 'n'));
      h.console.ShowLine("next");
    });
    if (c.firstLength) {
      EXPECT_EQ(h.Row(0), std::string(80, 'a'));
    }
    if (*c.label) {
      EXPECT_EQ(h.screen.Row(c.labelRow).substr(0, 21), c.label);
    }
    if (c.valueLength) {
      EXPECT_EQ(h.screen.Cell(c.valueRow, c.valueCol), 'n');
      EXPECT_EQ(h.screen.Cell(c.valueRow, c.valueCol + c.valueLength - 1), 'n');
    }
    EXPECT_EQ(h.Row(c.nextRow), "next");
  }
}

TEST(ScreenModel, A255CharacterLineFillsThreeRowsAndFifteenColumns) {
  Headless h;
  h.Drive([&] {
    h.console.ClearScreen();
    h.console.ShowLine(std::string(255, 'z'));
    h.console.ShowLine("after");
  });
  for (int row = 0; row < 3; ++row) EXPECT_EQ(h.Row(row), std::string(80, 'z'));
  EXPECT_EQ(h.Row(3), std::string(15, 'z'));
  EXPECT_EQ(h.Row(4), "after");
}

}  // namespace
}  // namespace grelm
