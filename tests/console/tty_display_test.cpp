#include "console/tty_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "console/charset.h"
#include "console/console.h"
#include "console/output_sink.h"
#include "console/run.h"
#include "console/screen_model.h"
#include "console/vt_screen.h"
#include "platform/posix/fd_output_sink.h"
#include "support/checked_keys.h"
#include "support/headless.h"

namespace grelm {
namespace {

using testing::CheckedKeys;
using testing::FakePlatform;
using testing::VtScreen;

// Applies every write to the interpreter as it arrives, and keeps the bytes.
class VtSink : public OutputSink {
 public:
  // Keeps only a reference, so the interpreter must outlive the sink.
  explicit VtSink(VtScreen& vt) : vt_(vt) {}
  void Write(std::string_view bytes) override {
    vt_.Feed(bytes);
    text.append(bytes);
    last.assign(bytes);
    ++writes;
  }
  std::string text;
  // The latest write alone, for tests that pin the exact bytes of one step.
  std::string last;
  // Counts calls, not bytes, to show that a step's output goes out in one piece.
  int writes = 0;

 private:
  VtScreen& vt_;
};

// Where the terminal differs from the model, as a readable list. A terminal smaller than the
// model shows the part that ends at the cursor.
std::string Mismatch(const ScreenModel& model, const VtScreen& vt) {
  std::string report;
  // The first model row that is visible. With the cursor on row 12 and a terminal of 10 rows this
  // is 12 - 10 + 1 = 3, so rows 3 to 12 show.
  const int top = std::max(0, model.CursorRow() - vt.Height() + 1);
  // After a full row the cursor column equals the width, one past the last cell, so it is brought
  // back to the last column first.
  const int left = std::max(0, std::min(model.CursorCol(), model.Width() - 1) - vt.Width() + 1);
  const int rows = std::min(model.Height() - top, vt.Height());
  const int cols = std::min(model.Width() - left, vt.Width());
  for (int r = 0; r < vt.Height(); ++r) {
    std::string expected;
    for (int c = 0; c < vt.Width(); ++c) {
      // Terminal cells beyond the model's part are expected to be blank.
      std::uint8_t cell = r < rows && c < cols ? model.Cell(r + top, c + left) : ' ';
      // A cell of 0x00 looks like a blank on the terminal.
      expected.push_back(static_cast<char>(cell == 0 ? ' ' : cell));
    }
    if (vt.Row(r) != expected) {
      report += "row " + std::to_string(r) + ": model [" + expected + "] terminal [" + vt.Row(r) + "]\n";
    }
  }
  if (model.CursorVisible() != vt.CursorVisible()) report += "cursor visibility differs\n";
  // The position of a hidden cursor cannot be seen, so the display may leave it anywhere.
  if (model.CursorVisible()) {
    const int row = std::min(model.CursorRow() - top, rows - 1);
    const int col = std::min(std::min(model.CursorCol(), model.Width() - 1) - left, cols - 1);
    if (vt.CursorRow() != row || vt.CursorCol() != col) {
      report += "cursor: model " + std::to_string(row) + "," + std::to_string(col) + " terminal " +
                std::to_string(vt.CursorRow()) + "," + std::to_string(vt.CursorCol()) + "\n";
    }
  }
  // Complaints of the interpreter count as differences even when the picture is right.
  for (const std::string& error : vt.errors) report += "terminal: " + error + "\n";
  // Black behind the text, also where the terminal does not erase in colour (outside the model's
  // part, a larger window keeps its own colours until the next clear).
  int notBlack = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) notBlack += vt.Black(r, c) ? 0 : 1;
  }
  if (notBlack != 0) report += std::to_string(notBlack) + " cells not black\n";
  return report;
}

// A model, the display under test, and the terminal it drives.
struct Rig {
  explicit Rig(int width = 80, int height = 25, bool erasesInColour = true)
      : screen(width, height), vt(width, height), sink(vt) {
    // The observer has to be in place before the first change, or the display would miss it. The
    // colour-erase setting goes to both sides, so that the display's assumption matches what the
    // terminal does.
    screen.SetObserver(&display);
    vt.backgroundColourErase = erasesInColour;
    display.SetErasesInColour(erasesInColour);
  }
  ScreenModel screen;
  VtScreen vt;
  VtSink sink;
  Charset charset{"UTF-8"};
  // Declared last because it is built from the screen, the sink and the charset above it.
  TtyDisplay display{screen, sink, charset};
};

// Weighted by tenths: one of control codes, two of the upper half, one of blanks, and six of 0x20
// to 0x7E. 0x7F is not produced.
std::uint8_t RandomCell(std::mt19937& rng) {
  switch (rng() % 10) {
    case 0:
      return static_cast<std::uint8_t>(rng() % 0x20);  // controls, 0x00 included
    case 1:
    case 2:
      return static_cast<std::uint8_t>(0x80 + rng() % 0x80);
    case 3:
      return ' ';
    default:
      return static_cast<std::uint8_t>(0x20 + rng() % 0x5F);
  }
}

TEST(TtyDisplayMirror, RandomModelChangesLeaveTheTerminalEqualToTheModel) {
  const struct {
    int width, height;          // the model
    int termWidth, termHeight;  // the terminal it is shown on
  } sizes[] = {{80, 25, 80, 25}, {13, 6, 13, 6}, {5, 3, 5, 3}, {20, 8, 15, 5}, {20, 8, 31, 12}};
  for (const auto& size : sizes)
    for (bool bce : {true, false}) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " on " +
                   std::to_string(size.termWidth) + "x" + std::to_string(size.termHeight) +
                   (bce ? "" : ", no background-colour erase"));
      Rig rig(size.width, size.height, bce);
      ScreenModel& m = rig.screen;
      rig.vt.Resize(size.termWidth, size.termHeight);
      rig.display.Resize(size.termWidth, size.termHeight);
      // The fixed seed makes a build repeat the same steps, so the step number in a failure
      // message can be reached again.
      std::mt19937 rng(20240611);
      m.Clear();
      rig.display.Sync();
      for (int step = 0; step < 4000; ++step) {
        // One to three changes go between two Syncs, so the display also has to merge changes that
        // overlap or cancel out.
        const int ops = 1 + static_cast<int>(rng() % 3);
        for (int op = 0; op < ops; ++op) {
          const int row = static_cast<int>(rng() % static_cast<unsigned>(m.TextRows()));
          const int col = static_cast<int>(rng() % static_cast<unsigned>(m.Width()));
          // A percentage: each branch below takes the range from the previous limit up to its own,
          // for example 35 to 44 for a line end.
          const unsigned pick = rng() % 100;
          if (pick < 35) {
            for (unsigned n = 1 + rng() % 20; n > 0; --n) m.Put(RandomCell(rng));
          } else if (pick < 45) {
            m.EndLine();
          } else if (pick < 47) {
            m.Clear();
          } else if (pick < 58) {
            // The row is drawn from the full height here, not from the text rows, so cells below
            // the scrolling area change too.
            m.SetCell(static_cast<int>(rng() % static_cast<unsigned>(m.Height())), col, RandomCell(rng));
          } else if (pick < 65) {
            // The column may equal the width, which is the position past the end of a full row.
            m.MoveCursor(row, static_cast<int>(rng() % static_cast<unsigned>(m.Width() + 1)));
          } else if (pick < 70) {
            m.ScrollUp();
          } else if (pick < 76) {
            m.SetCursorVisible(rng() % 3 != 0);
          } else if (pick < 86) {  // an insertion as the line editor renders it
            // Runs from right to left, so that each cell is read before it is overwritten.
            for (int c = m.Width() - 1; c > col; --c) m.SetCell(row, c, m.Cell(row, c - 1));
            m.SetCell(row, col, RandomCell(rng));
            m.MoveCursor(row, col + 1);
          } else if (pick < 96) {  // a deletion
            // Runs from left to right for the same reason, then blanks the last cell.
            for (int c = col; c + 1 < m.Width(); ++c) m.SetCell(row, c, m.Cell(row, c + 1));
            m.SetCell(row, m.Width() - 1, ' ');
            m.MoveCursor(row, col);
          } else if (pick < 97) {
            rig.display.Bell();
          } else if (pick < 98) {  // the window changes size; the model keeps its own until a clear
            // For the 80x25 terminal this gives widths of 1 to 90 and heights of 2 to 36, so the
            // window may become smaller or larger than the model.
            const int w = 1 + static_cast<int>(rng() % static_cast<unsigned>(size.termWidth + 10));
            const int h = 2 + static_cast<int>(rng() % static_cast<unsigned>(size.termHeight + 10));
            rig.vt.Resize(w, h);
            rig.display.Resize(w, h);
          } else {
            // Spoils the terminal without the display's knowledge; Redraw may not rely on what it
            // believes is on the screen.
            rig.vt.Scribble('#');
            rig.display.Redraw();
          }
        }
        // Taken after the changes, so that writes made directly by Resize or Redraw do not count
        // against the Sync.
        const int writes = rig.sink.writes;
        rig.display.Sync();
        // No write at all is fine when nothing visible changed.
        ASSERT_LE(rig.sink.writes - writes, 1) << "step " << step;
        ASSERT_EQ(Mismatch(m, rig.vt), "") << "step " << step << ", last write: " << rig.sink.last;
      }
    }
}

// Keys for a real Console that first check the terminal against the model: every request for a
// key comes right after a Sync.
void Type(std::deque<Key>& keys, std::string_view text) {
  for (char c : text) keys.push_back(Key::Char(static_cast<std::uint8_t>(c)));
}

struct ConsoleRig : Rig {
  explicit ConsoleRig(int width = 80, int height = 25, bool erasesInColour = true)
      : Rig(width, height, erasesInColour) {
    keys.beforeEachKey = [this] { marks.push_back(sink.text.size()); };
  }
  // Runs the dialogue until it returns or the keys run out.
  void Drive(const std::function<void()>& body) {
    try {
      body();
    } catch (const RunExit&) {
    }
  }
  FakePlatform platform;
  CheckedKeys keys;
  std::vector<std::size_t> marks;  // the bytes written so far, at each request for a key
  Console console{screen, keys, display};
  Run run{console, platform};
};

TEST(TtyDisplayMirror, RandomEntriesThroughTheConsoleLeaveTheTerminalEqualToTheModel) {
  const Key editing[] = {Key::Of(KeyCode::Backspace), Key::Of(KeyCode::Delete),   Key::Of(KeyCode::Left),
                         Key::Of(KeyCode::Right),     Key::Of(KeyCode::Home),     Key::Of(KeyCode::End),
                         Key::Of(KeyCode::Insert),    Key::Of(KeyCode::CtrlLeft), Key::Of(KeyCode::CtrlRight),
                         Key::Of(KeyCode::CtrlEnd),   Key::Of(KeyCode::Esc),      Key::Of(KeyCode::Tab),
                         Key::Of(KeyCode::Up)};
  const struct { int width, height; } sizes[] = {{80, 25}, {20, 6}};
  for (const auto& size : sizes)
    for (bool bce : {true, false}) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                   (bce ? "" : ", no background-colour erase"));
      ConsoleRig rig(size.width, size.height, bce);
      int checks = 0;
      // Replaces the rig's own hook, so no marks are recorded in this test.
      rig.keys.beforeEachKey = [&] {
        ++checks;
        // A failed ASSERT leaves only this lambda, not the test.
        ASSERT_EQ(Mismatch(rig.screen, rig.vt), "")
            << "check " << checks << ", last write: " << rig.sink.last;
      };
      std::mt19937 rng(7);
      // Makes 0 to longest characters, about one in eight from the upper half and the others from
      // 0x21 to 0x7E, so without blanks or control codes.
      auto text = [&rng](unsigned longest) {
        std::string s(rng() % (longest + 1), ' ');
        for (char& c : s) c = static_cast<char>(rng() % 8 == 0 ? 0x80 + rng() % 0x80 : 0x21 + rng() % 0x5E);
        return s;
      };
      rig.Drive([&] {
        rig.console.ClearScreen();
        // Ends the loop after a failed check in the hook. The leading :: is needed because grelm
        // has a testing namespace of its own.
        for (int round = 0; round < 300 && !::testing::Test::HasFatalFailure(); ++round) {
          switch (rng() % 4) {
            case 0:
              rig.console.ShowLine(text(100));
              break;
            case 1:
              rig.console.ShowText(text(30));
              break;
            // Two of the four draws land here, so about half of the rounds are entries.
            default: {
              for (unsigned n = rng() % 120; n > 0; --n) {
                if (rng() % 3 == 0) {
                  rig.keys.keys.push_back(editing[rng() % std::size(editing)]);
                } else {
                  // Few distinct letters, so that shifted text often matches itself.
                  rig.keys.keys.push_back(Key::Char(static_cast<std::uint8_t>("ab  c"[rng() % 5])));
                }
              }
              // Enter is not among the editing keys, so each entry ends at this key and takes
              // exactly the keys queued for it.
              rig.keys.keys.push_back(Key::Of(KeyCode::Enter));
              rig.console.EnterLine(text(20));
              break;
            }
          }
          if (rng() % 40 == 0) rig.console.ClearScreen();
        }
      });
      // Guards against a test that passes because the hook hardly ever ran.
      EXPECT_GT(checks, 1000);
      // The changes since the last key request have not been compared yet.
      rig.console.Sync();  // as the next step would
      EXPECT_EQ(Mismatch(rig.screen, rig.vt), "");
    }
}

TEST(TtyDisplayCost, EditingAnEntrySendsLittle) {
  const std::string forty(40, 'n');
  const struct {
    const char* what;
    std::string typedBefore;
    std::vector<Key> measured;
    std::size_t most;
    const char* exactly;  // when the bytes themselves are known
  } cases[] = {
      {"a letter at the end", "abc", {Key::Char('d')}, 1, "d"},
      {"an accented letter at the end", "abc", {Key::Char(0x82)}, 2, "\xC3\xA9"},
      {"Backspace at the end", forty, {Key::Of(KeyCode::Backspace)}, 3, nullptr},
      {"Home, Ins and a letter at the start",
       forty,
       {Key::Of(KeyCode::Home), Key::Of(KeyCode::Insert), Key::Char('X')},
       16,
       nullptr},
      {"Home and Del at the start", forty, {Key::Of(KeyCode::Home), Key::Of(KeyCode::Delete)}, 8, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleRig rig;
    Type(rig.keys.keys, c.typedBefore);
    rig.keys.keys.insert(rig.keys.keys.end(), c.measured.begin(), c.measured.end());
    rig.keys.keys.push_back(Key::Of(KeyCode::Enter));
    rig.Drive([&] {
      rig.console.ClearScreen();
      rig.console.ShowLine("Tell us about the board.");
      rig.console.EnterLine("BBS Name: ");
    });
    const std::size_t from = rig.marks.at(c.typedBefore.size());
    const std::size_t to = rig.marks.at(c.typedBefore.size() + c.measured.size());
    const std::string sent = rig.sink.text.substr(from, to - from);
    EXPECT_LE(sent.size(), c.most) << "sent: " << sent;
    if (c.exactly) {
      EXPECT_EQ(sent, c.exactly);
    }
    rig.console.Sync();  // as the next step would
    EXPECT_EQ(Mismatch(rig.screen, rig.vt), "");
  }
}

// Erasing keys blank a row's tail with EL: an ICH wider than the text it moves is done only
// partly by tmux, which left the old name on the screen.
TEST(TtyDisplayWire, ErasedTailsGoByEraseLineNotByInsertion) {
  const std::string name(74, 'n');
  const struct {
    const char* what;
    std::vector<Key> keys;
  } cases[] = {
      {"Esc after a name that wraps", {Key::Of(KeyCode::Esc)}},
      {"Home, Ctrl+End", {Key::Of(KeyCode::Home), Key::Of(KeyCode::CtrlEnd)}},
      {"Home, Ctrl+Right, Ctrl+End",
       {Key::Of(KeyCode::Home), Key::Of(KeyCode::CtrlRight), Key::Of(KeyCode::CtrlEnd)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleRig rig;
    Type(rig.keys.keys, "   " + name);
    rig.keys.keys.insert(rig.keys.keys.end(), c.keys.begin(), c.keys.end());
    rig.keys.keys.push_back(Key::Of(KeyCode::Enter));
    rig.Drive([&] {
      rig.console.ClearScreen();
      rig.console.EnterLine("Primary Sysop Name: ");
    });
    const std::string erase = rig.sink.text.substr(rig.marks.at(3 + name.size()));
    EXPECT_EQ(erase.find('@'), std::string::npos) << erase;
    EXPECT_NE(erase.find("\x1b[K"), std::string::npos) << erase;
    rig.console.Sync();  // as the next step would
    EXPECT_EQ(Mismatch(rig.screen, rig.vt), "");
  }
}

TEST(TtyDisplayCost, ALineEndOnTheLastRowIsALineFeedAndTheNewText) {
  ConsoleRig rig;
  rig.Drive([&] {
    rig.console.ClearScreen();
    for (int i = 0; i < 30; ++i) rig.console.ShowLine("line " + std::to_string(i));
    rig.console.ShowLine("the last line");
  });
  // The line feed at the bottom of the scrolling region makes the terminal scroll by itself, so no
  // older row has to be sent again.
  EXPECT_EQ(rig.sink.last, "the last line\r\n");
  EXPECT_EQ(Mismatch(rig.screen, rig.vt), "");
  EXPECT_EQ(rig.vt.Row(0).substr(0, 8), "line 8  ");
}

// Without background-colour erase, every erased cell must be painted with a blank again; a clear
// of a screen that is already painted sends only the cells that change, as the diff does
// elsewhere, and the next screen's text is written over the old text rather than after blanks.
TEST(TtyDisplayCost, WithoutColourEraseAClearSendsOnlyTheCellsThatChange) {
  const std::vector<std::string> first = {"Thank you for your interest in Zorva, the oldest echomail network",
                                          "of bulletin board systems.  The following section asks for some",
                                          "personal data about you and your system.", " "};
  const std::vector<std::string> second = {"The following section asks for some information about your BBS.",
                                           " ", "Is the above information correct?"};
  std::size_t secondBytes[2] = {};
  for (bool bce : {true, false}) {
    SCOPED_TRACE(bce ? "erase in colour" : "no background-colour erase");
    ConsoleRig rig(80, 25, bce);
    rig.Drive([&] {
      rig.console.ClearScreen();
      for (const std::string& line : first) rig.console.ShowLine(line);
      rig.console.Sync();
      const std::size_t before = rig.sink.text.size();
      rig.console.ClearScreen();
      for (const std::string& line : second) rig.console.ShowLine(line);
      rig.console.Sync();
      secondBytes[bce ? 0 : 1] = rig.sink.text.size() - before;
      EXPECT_EQ(Mismatch(rig.screen, rig.vt), "");

      // The same screen again costs nothing but what the cursor needs.
      const std::size_t again = rig.sink.text.size();
      rig.console.ClearScreen();
      for (const std::string& line : second) rig.console.ShowLine(line);
      rig.console.Sync();
      if (!bce) {
        EXPECT_EQ(rig.sink.text.size() - again, 0u) << rig.sink.text.substr(again);
      }
      EXPECT_EQ(Mismatch(rig.screen, rig.vt), "");
    });
  }
  // At most the old text's cells more than ED and the new text: 172 cells of the first screen.
  EXPECT_LE(secondBytes[1], secondBytes[0] + 172) << secondBytes[0];
}

// Without background-colour erase, the old text's cells are painted with blanks: the steps that
// show a new screen go out as one diff at the wait, each changed cell once, row after row, and
// no row is gone over again for the blanks after its text.
TEST(TtyDisplayCost, WithoutColourEraseTheStepsBeforeAWaitGoOutAsOneDiff) {
  const struct {
    const char* name;
    std::vector<std::string> before, after;
  } cases[] = {
      {"shorter lines",
       {std::string(70, 'o'), std::string(66, 'o'), std::string(75, 'o'), std::string(60, 'o')},
       {"Sysop Name: Marta Kessler", "City: Harrow Falls", "State: OH", "Zip: 44012"}},
      {"blank rows between", {std::string(79, '-'), "", std::string(79, '-'), ""}, {"", "two", "", "four"}},
      {"longer lines", {"a", "b", "c"}, {std::string(50, 'A'), std::string(50, 'B'), std::string(50, 'C')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleRig rig(80, 25, false);
    rig.Drive([&] {
      rig.console.ClearScreen();
      for (const std::string& line : c.before) rig.console.ShowLine(line);
      rig.console.Sync();
      std::vector<std::string> shown;
      for (int r = 0; r < rig.vt.Height(); ++r) shown.push_back(rig.vt.Row(r));
      const std::size_t from = rig.sink.text.size();
      rig.console.ClearScreen();
      for (const std::string& line : c.after) rig.console.ShowLine(line);
      rig.console.Sync();
      ASSERT_EQ(Mismatch(rig.screen, rig.vt), "");
      int cells = 0;
      int rows = 0;
      for (int r = 0; r < rig.vt.Height(); ++r) {
        int changed = 0;
        for (int col = 0; col < rig.vt.Width(); ++col) changed += shown[r][col] != rig.vt.Row(r)[col];
        cells += changed;
        rows += changed > 0;
      }
      // Each changed cell once, and a line end or a cursor position of up to 6 bytes a row.
      EXPECT_LE(rig.sink.text.size() - from, static_cast<std::size_t>(cells + 6 * rows))
          << cells << " cells on " << rows << " rows: " << rig.sink.text.substr(from);
    });
  }
}

// Without background-colour erase a clear is painted row after row, so the way to the next row
// counts: LF keeps the column there, and a character written from the pending wrap goes to the
// next row's first cell. Never from the scroll region's last row, where either would scroll.
TEST(TtyDisplayCost, WithoutColourEraseTheNextRowIsReachedByLineFeedOrTheWrap) {
  struct Change {
    int row, col;
    char cell;
  };
  const struct {
    const char* name;
    std::vector<Change> changes;
    std::string painted, erased;  // the bytes without and with background-colour erase
  } cases[] = {
      {"the cell below", {{3, 40, 'a'}, {4, 40, 'b'}}, "\x1b[4;41Ha\n\bb", "\x1b[4;41Ha\x1b[5;41Hb"},
      {"further along the next row",
       {{7, 10, 'e'}, {8, 30, 'f'}},
       "\x1b[8;11He\n\x1b[31Gf",
       "\x1b[8;11He\x1b[9;31Hf"},
      {"over the end of a row", {{5, 79, 'c'}, {6, 0, 'd'}}, "\x1b[6;80Hcd", "\x1b[6;80Hc\r\nd"},
      {"from the region's last row",
       {{23, 79, 'g'}, {24, 0, 'h'}},
       "\x1b[24;80Hg\x1b[25Hh",
       "\x1b[24;80Hg\x1b[25Hh"},
  };
  for (const auto& c : cases)
    for (bool bce : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (bce ? "" : ", no background-colour erase"));
      Rig rig(80, 25, bce);
      rig.screen.Clear();  // the cursor stays hidden: no move for it
      rig.display.Sync();
      const std::size_t from = rig.sink.text.size();
      for (const Change& change : c.changes) rig.screen.SetCell(change.row, change.col, change.cell);
      rig.display.Sync();
      EXPECT_EQ(rig.sink.text.substr(from), bce ? c.erased : c.painted);
      EXPECT_EQ(Mismatch(rig.screen, rig.vt), "");
    }
}

TEST(TtyDisplayWire, NothingIsWrittenBeforeTheFirstClear) {
  ConsoleRig rig;
  // None of these calls may touch a terminal that the display has not taken over, and Restore has
  // nothing to undo.
  rig.Drive([&] {
    rig.console.ShowLine("before");
    rig.display.Bell();
    rig.display.Sync();
    rig.display.Redraw();
    rig.display.Restore();
  });
  EXPECT_EQ(rig.sink.writes, 0);
}

TEST(TtyDisplayWire, TheFirstClearSetsColoursAndTheRegionInOneWrite) {
  ConsoleRig rig;
  rig.Drive([&] {
    rig.console.ClearScreen();
    EXPECT_EQ(rig.sink.writes, 1);
    // The colours are set before the erase, so that a terminal that erases in colour fills the
    // screen with black. The region 1 to 24 leaves the bottom row out of the scrolling.
    EXPECT_EQ(rig.sink.last, "\x1b[?25l\x1b[?1l\x1b]12;#aaaaaa\a\x1b[0;37;40m\x1b[1;24r\x1b[2J");
    rig.console.ShowText("abc");
    rig.console.ClearScreen();
    // The colours and the region still hold, so a later clear needs only the erase.
    EXPECT_EQ(rig.sink.last, "\x1b[2J");
  });
  EXPECT_EQ(rig.vt.RegionTop(), 0);
  EXPECT_EQ(rig.vt.RegionBottom(), 23);
  EXPECT_EQ(rig.vt.lastSgr, "0;37;40");
  EXPECT_EQ(rig.vt.applicationCursorKeys, false);
  EXPECT_EQ(rig.vt.oscs, std::vector<std::string>{"12;#aaaaaa"});
  EXPECT_EQ(rig.vt.CellsNotBlack(), 0);
}

TEST(TtyDisplayWire, TheBellGoesOutWithTheNextSync) {
  Rig rig;
  rig.screen.Clear();
  rig.display.Sync();
  const int writes = rig.sink.writes;
  rig.display.Bell();
  rig.display.Sync();
  // Bell and Sync together make one write; with nothing else changed it holds the BEL alone.
  EXPECT_EQ(rig.sink.writes, writes + 1);
  EXPECT_EQ(rig.sink.last, "\a");
  EXPECT_EQ(rig.vt.Bells(), 1);
}

TEST(TtyDisplayWire, CellsGoOutInTheTerminalsCharset) {
  ScreenModel screen(10, 3);
  StringOutputSink sink;
  Charset latin1("ISO-8859-1");
  TtyDisplay display(screen, sink, latin1);
  screen.SetObserver(&display);
  screen.Clear();
  // 0x82 is an accented e, which Latin-1 has as 0xE9. The line-drawing 0xC4 is not in Latin-1, and
  // the two control codes would ring the bell or start an escape sequence if sent raw, so all
  // three become '?'.
  for (std::uint8_t cell : {0x82, 0xC4, 0x07, 0x1B}) screen.Put(cell);
  display.Sync();
  EXPECT_NE(sink.text.find("\xE9???"), std::string::npos);
}

TEST(TtyDisplayWire, RestoreHandsTheTerminalBackWhereTheTextEnded) {
  const struct {
    const char* what;
    std::string lastText;
    // After "Done." on row 0, ten characters leave the shell at row 1, column 10; a full row of 80
    // moves it to the start of row 2.
    int row, col;  // where the shell's next output starts
  } cases[] = {
      {"mid-row", "Thank you.", 1, 10},
      {"a full row", std::string(80, '='), 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleRig rig;
    rig.Drive([&] {
      rig.console.ClearScreen();
      rig.console.ShowLine("Done.");
      rig.console.ShowText(c.lastText);
    });
    rig.display.Restore();
    // The region is reset first; the end shows the cursor and resets the text attributes and the
    // cursor colour.
    EXPECT_TRUE(rig.sink.last.starts_with("\x1b[r")) << rig.sink.last;
    EXPECT_TRUE(rig.sink.last.ends_with("\x1b[?25h\x1b[0m\x1b]112\a")) << rig.sink.last;
    EXPECT_EQ(rig.vt.oscs.back(), "112");
    EXPECT_EQ(rig.vt.RegionBottom(), 24);
    EXPECT_TRUE(rig.vt.CursorVisible());
    // Stands for the shell's first output, which shows where the cursor was really left.
    rig.vt.Feed("$");
    EXPECT_EQ(rig.vt.Cell(c.row, c.col), '$');
    EXPECT_EQ(rig.vt.Row(0).substr(0, 6), "Done. ");
    EXPECT_TRUE(rig.vt.errors.empty());

    // The terminal belongs to the shell until a Redraw takes it back.
    const int writes = rig.sink.writes;
    rig.console.ShowLine("after");
    rig.display.Restore();
    // While the terminal is handed back, new text changes only the model, and a second Restore
    // does nothing.
    EXPECT_EQ(rig.sink.writes, writes);
    rig.vt.applicationCursorKeys = true;  // what a program run during the stop may leave
    rig.display.Redraw();
    EXPECT_EQ(rig.vt.oscs.back(), "12;#aaaaaa");
    // The redraw also brings the line that was shown in the meantime.
    EXPECT_EQ(Mismatch(rig.screen, rig.vt), "");
    EXPECT_EQ(rig.vt.RegionBottom(), 23);
    EXPECT_EQ(rig.vt.applicationCursorKeys, false);
  }
}

TEST(TtyDisplayWire, ASmallerWindowShowsTheRowsThatEndAtTheCursor) {
  Rig rig;
  ScreenModel& m = rig.screen;
  m.Clear();
  for (int i = 0; i < 12; ++i) {
    for (int c = 0; c < 70; ++c) m.Put(static_cast<std::uint8_t>('a' + i));
    m.EndLine();
  }
  for (char c : "Primary Sysop Name: " + std::string(30, 'y')) m.Put(static_cast<std::uint8_t>(c));
  m.SetCursorVisible(true);  // an entry in progress
  rig.display.Sync();
  ASSERT_EQ(m.CursorRow(), 12);
  // The terminal changes first, since the display's Resize repaints without waiting for a Sync.
  rig.vt.Resize(40, 10);
  rig.display.Resize(40, 10);
  EXPECT_EQ(Mismatch(rig.screen, rig.vt), "");
  // Row 12 less the ten visible rows plus one is 3, and row 3 was filled with 'a' + 3.
  EXPECT_EQ(rig.vt.Row(0), std::string(40, 'd'));                      // model rows 3 to 12
  EXPECT_EQ(rig.vt.Row(9), "op Name: " + std::string(30, 'y') + " ");  // model columns 11 to 50
  EXPECT_EQ(rig.vt.CursorRow(), 9);
  // The cursor is at model column 20 + 30 = 50, so the view starts at column 11 and the cursor
  // lands in the last one, 39.
  EXPECT_EQ(rig.vt.CursorCol(), 39);
  // Growing back before the next clear shows the whole model again.
  rig.vt.Resize(80, 25);
  rig.display.Resize(80, 25);
  EXPECT_EQ(Mismatch(rig.screen, rig.vt), "");
  EXPECT_EQ(rig.vt.Row(0).substr(0, 3), "aaa");
  EXPECT_EQ(rig.vt.RegionBottom(), 23);
}

TEST(TtyDisplayWire, TheModelTakesTheWindowsSizeAtTheNextClear) {
  ConsoleRig rig;
  rig.Drive([&] {
    rig.console.ClearScreen();
    rig.console.ShowLine(std::string(70, 'a'));
    rig.vt.Resize(40, 10);
    rig.display.Resize(40, 10);
    // The rows already laid out for 80 columns keep their width until a clear empties them.
    EXPECT_EQ(rig.screen.Width(), 80);
    rig.console.ClearScreen();
    EXPECT_EQ(rig.screen.Width(), 40);
    EXPECT_EQ(rig.screen.Height(), 10);
    rig.console.ShowLine(std::string(50, 'b'));  // wraps at the window's edge now
    for (int i = 0; i < 12; ++i) rig.console.ShowLine("line " + std::to_string(i));
    EXPECT_EQ(Mismatch(rig.screen, rig.vt), "");
    // Ten rows again leave the bottom one out of the region, so it ends at row 8, counted from 0.
    EXPECT_EQ(rig.vt.RegionBottom(), 8);
    // The 50 letters take two rows and the twelve lines twelve more; the cursor waits on the empty
    // row 8, with the last line just above it.
    EXPECT_EQ(rig.vt.Row(7).substr(0, 8), "line 11 ");
  });
}

TEST(TtyDisplayWire, GnuScreensTypesAreTakenToLackBackgroundColourErase) {
  const struct {
    const char* term;
    bool erases;
  } cases[] = {
      {"screen", false},        {"screen-256color", false}, {"screen.xterm-256color", false}, {"xterm", true},
      {"xterm-256color", true}, {"tmux-256color", true},    {"rxvt-unicode", true},           {"", true},
      {"linux", true}};
  // An empty terminal type counts as one that erases in colour, and so does tmux.
  for (const auto& c : cases) EXPECT_EQ(TtyDisplay::ErasesInColour(c.term), c.erases) << c.term;
}

TEST(TtyDisplayWire, AbsurdWindowSizesAreCut) {
  // 46341 is the smallest side whose square no longer fits a 32-bit int, and 65535 is the largest
  // value of a 16-bit size field. 1x1 is the opposite extreme.
  const struct { int width, height; } sizes[] = {{46341, 46341}, {65535, 2}, {1, 1}, {2, 65535}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    ScreenModel screen(size.width, size.height);
    EXPECT_LE(screen.Width(), ScreenModel::kMaxSide);
    EXPECT_LE(screen.Height(), ScreenModel::kMaxSide);
    StringOutputSink sink;
    Charset charset{"UTF-8"};
    TtyDisplay display(screen, sink, charset);
    screen.SetObserver(&display);
    // The display gets the uncut size too and has to limit it on its own account.
    display.Resize(size.width, size.height);
    screen.Clear();
    for (char c : std::string(300, 'x')) screen.Put(static_cast<std::uint8_t>(c));
    screen.EndLine();
    display.Sync();
    EXPECT_LE(screen.Width(), ScreenModel::kMaxSide);
    EXPECT_LE(screen.Height(), ScreenModel::kMaxSide);
    // The output has to grow with the 300 characters, not with the area of the window.
    EXPECT_LT(sink.text.size(), 2000u);
  }
}

TEST(TtyDisplaySink, EverythingReachesAPipeThatDrainsSlowly) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);  // short writes and EAGAIN on a full pipe
  // One mebibyte is far more than a pipe usually holds, so the sink has to go on after partial
  // writes while the reader drains it.
  const std::string bytes(1 << 20, 'x');
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
      received.append(buffer, static_cast<std::size_t>(n));
  });
  FdOutputSink sink(fds[1]);
  sink.Write(bytes);
  // The reader's loop ends only when the write end is closed; joining before this would wait
  // forever.
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_EQ(received.size(), bytes.size());
  EXPECT_FALSE(sink.Gone());
}

TEST(TtyDisplaySink, AClosedPipeLosesTheTextAndAHungUpTerminalIsGone) {
  // Without this, writing to a pipe with no reader would kill the test process instead of
  // returning an error. The old handling is put back below.
  auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  FdOutputSink toPipe(fds[1]);
  toPipe.Write("lost");
  EXPECT_FALSE(toPipe.Gone());  // not a terminal: the run goes on
  close(fds[1]);
  std::signal(SIGPIPE, oldPipe);

  // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal, so its
  // hang-up does not signal the test process.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal";
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  FdOutputSink toTerminal(slave);
  toTerminal.Write("seen");
  EXPECT_FALSE(toTerminal.Gone());
  // With the master closed, a write to the other side fails, and because that side is a terminal
  // the sink reports it as gone.
  close(master);  // the hang-up
  toTerminal.Write("never");
  EXPECT_TRUE(toTerminal.Gone());
  close(slave);
}

TEST(TtyDisplaySink, HeldOutputGoesOutInOneWriteAtTheFlushOrAtItsLimit) {
  StringOutputSink target;
  HeldOutputSink held(target);
  held.Flush();
  // Flushing with nothing held must not cause an empty write.
  EXPECT_EQ(target.writes, 0);
  held.Write("\x1b[2J");
  held.Write("Zorva");
  EXPECT_TRUE(held.Holding());
  EXPECT_EQ(target.writes, 0);
  held.Flush();
  EXPECT_EQ(target.writes, 1);
  EXPECT_EQ(target.last, "\x1b[2JZorva");
  EXPECT_FALSE(held.Holding());

  // A run that never waits does not pile up more than the limit.
  const std::string line(1000, 'x');
  while (target.writes == 1) held.Write(line);
  EXPECT_GE(target.last.size(), HeldOutputSink::kLimit);
  // The write that reaches the limit sends all the held text, so the excess is less than one line
  // of 1000.
  EXPECT_LT(target.last.size(), HeldOutputSink::kLimit + line.size());
  EXPECT_FALSE(held.Holding());
}

// With a waiter, a pipe or a terminal takes small pieces, each after a wait for room; a regular
// file never blocks for room and takes the whole text in one write.
TEST(TtyDisplaySink, AWaiterCutsWritesIntoPiecesExceptForARegularFile) {
  struct CountingWaiter : OutputWaiter {
    int waits = 0;
    // Reports room at once, so the number of calls equals the number of pieces the sink wants to
    // send.
    bool AwaitWritable(int) override {
      ++waits;
      return true;
    }
  };
  const std::string bytes(5000, 'x');

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  CountingWaiter pipeWaits;
  FdOutputSink(fds[1], &pipeWaits).Write(bytes);
  // Five waits for 5000 bytes, one for each piece; with a single write there would be one.
  EXPECT_EQ(pipeWaits.waits, 5);
  close(fds[0]);
  close(fds[1]);

  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  CountingWaiter fileWaits;
  FdOutputSink(fileno(file), &fileWaits).Write(bytes);
  // One wait covers the whole text, however long it is.
  EXPECT_EQ(fileWaits.waits, 1);
  // The offset of the file's end is its size, so this shows that all the bytes arrived.
  EXPECT_EQ(lseek(fileno(file), 0, SEEK_END), static_cast<off_t>(bytes.size()));
  std::fclose(file);
}

}  // namespace
}  // namespace grelm
