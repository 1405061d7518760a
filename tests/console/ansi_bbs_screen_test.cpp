// The terminal back end under the ANSI-BBS profile, shown on a VT and on a BBS terminal that
// wraps the CTerm way: both must show the screen model, cell for cell and cursor, at every key.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/charset.h"
#include "console/console.h"
#include "console/cterm_screen.h"
#include "console/output_sink.h"
#include "console/run.h"
#include "console/screen_model.h"
#include "console/terminal_profile.h"
#include "console/tty_display.h"
#include "console/vt_screen.h"
#include "interview/interview.h"
#include "record/application_record.h"
#include "support/checked_keys.h"
#include "support/files.h"
#include "support/headless.h"
#include "support/scratch_dir.h"

namespace grelm {
namespace {

using testing::VtScreen;

// Every write goes to both terminals.
class TwoTerminals : public OutputSink {
 public:
  TwoTerminals(VtScreen& vt, VtScreen& cterm) : vt_(vt), cterm_(cterm) {}
  void Write(std::string_view bytes) override {
    vt_.Feed(bytes);
    cterm_.Feed(bytes);
    text.append(bytes);
    last.assign(bytes);
  }
  std::string text;
  std::string last;

 private:
  VtScreen& vt_;
  VtScreen& cterm_;
};

// Where a terminal differs from the model (both 80x25), as a readable list.
std::string Mismatch(const ScreenModel& model, const VtScreen& term) {
  std::string report;
  for (int r = 0; r < term.Height(); ++r) {
    std::string expected;
    for (int c = 0; c < term.Width(); ++c) {
      const std::uint8_t cell = model.Cell(r, c);
      expected.push_back(static_cast<char>(cell == 0 ? ' ' : cell));
    }
    if (term.Row(r) != expected) {
      report +=
          "row " + std::to_string(r + 1) + ": model [" + expected + "] terminal [" + term.Row(r) + "]\n";
    }
  }
  if (model.CursorVisible() != term.CursorVisible()) report += "cursor visibility differs\n";
  const int col = std::min(model.CursorCol(), model.Width() - 1);
  if (model.CursorVisible() && (term.CursorRow() != model.CursorRow() || term.CursorCol() != col)) {
    report += "cursor: model " + std::to_string(model.CursorRow()) + "," + std::to_string(col) +
              " terminal " + std::to_string(term.CursorRow()) + "," + std::to_string(term.CursorCol()) + "\n";
  }
  for (const std::string& error : term.errors) report += "terminal: " + error + "\n";
  return report;
}

// The two terminals against the model and against each other: screen, cursor, wrap state. Once
// the terminal is handed back, the model no longer decides where the cursor stands or whether it
// shows (`handedBack`).
std::string Disagreement(const ScreenModel& model, const VtScreen& vt, const VtScreen& cterm,
                         bool handedBack = false) {
  std::string report;
  if (!handedBack) {
    if (std::string m = Mismatch(model, vt); !m.empty()) report += "VT:\n" + m;
    if (std::string m = Mismatch(model, cterm); !m.empty()) report += "BBS terminal:\n" + m;
  } else {
    for (int r = 0; r < vt.Height(); ++r) {
      if (vt.Row(r) !=
          model.RowTrimmed(r) + std::string(static_cast<std::size_t>(80) - model.RowTrimmed(r).size(), ' '))
        report += "row " + std::to_string(r + 1) + " differs from the model\n";
    }
    for (const std::string& error : vt.errors) report += "VT: " + error + "\n";
    for (const std::string& error : cterm.errors) report += "BBS terminal: " + error + "\n";
    if (vt.CursorVisible() != cterm.CursorVisible()) report += "the terminals' cursor visibility differs\n";
  }
  for (int r = 0; r < vt.Height(); ++r) {
    if (vt.Row(r) != cterm.Row(r)) report += "the terminals differ on row " + std::to_string(r + 1) + "\n";
  }
  if (vt.CursorRow() != cterm.CursorRow() || vt.CursorCol() != cterm.CursorCol() ||
      vt.PendingWrap() != cterm.PendingWrap()) {
    report += "the terminals' cursors differ: VT " + std::to_string(vt.CursorRow()) + "," +
              std::to_string(vt.CursorCol()) + (vt.PendingWrap() ? " (pending wrap)" : "") +
              ", BBS terminal " + std::to_string(cterm.CursorRow()) + "," +
              std::to_string(cterm.CursorCol()) + "\n";
  }
  return report;
}

// The controls sent that an ANSI-BBS terminal does not know: everything but CUP, CUU, CUD, CUF,
// CUB, ED, EL, ICH, DCH, SGR, DECSTBM, CSI ? 25 h/l, CSI ? 7 h/l, CSI s/u, CR, LF, BS and BEL.
std::vector<std::string> ForeignControls(std::string_view bytes) {
  std::vector<std::string> foreign;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == '\r' || b == '\n' || b == '\b' || b == '\a' || (b >= 0x20 && b != 0x7F && b != 0x1B)) continue;
    if (b != 0x1B) {
      foreign.push_back("control byte " + std::to_string(b));
      continue;
    }
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      foreign.push_back("ESC " + std::string(bytes.substr(i + 1, 1)));
      continue;
    }
    std::size_t end = i + 2;
    while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x20 &&
           static_cast<unsigned char>(bytes[end]) <= 0x3F)
      ++end;
    const std::string params(bytes.substr(i + 2, end - i - 2));
    const char final = end < bytes.size() ? bytes[end] : '\0';
    bool known = false;
    if (params.starts_with("?")) {
      known = (params == "?25" || params == "?7") && (final == 'h' || final == 'l');
    } else if (params.find_first_not_of("0123456789;") == std::string::npos) {
      known = std::string_view("HABCDJK@PmrsuA").find(final) != std::string_view::npos && final != '\0';
    }
    if (!known) foreign.push_back("CSI " + params + final);
    i = end;
  }
  return foreign;
}

struct Rig {
  Rig() {
    screen.SetObserver(&display);
    display.UseProfile(TerminalProfile::AnsiBbs());
    keys.beforeEachKey = [this] {
      ++checks;
      if (screen.CursorCol() == 79) ++atColumn80;
      ASSERT_EQ(Disagreement(screen, vt, cterm), "")
          << "check " << checks << ", last write: " << ::testing::PrintToString(sink.last);
    };
  }
  void Drive(const std::function<void()>& body) {
    try {
      body();
    } catch (const RunExit&) {
    }
  }
  void Type(std::string_view text) {
    for (char c : text)
      keys.keys.push_back(c == '\n' ? Key::Of(KeyCode::Enter) : Key::Char(static_cast<std::uint8_t>(c)));
  }
  void Press(KeyCode code, int times = 1) {
    for (int i = 0; i < times; ++i) keys.keys.push_back(Key::Of(code));
  }
  // The end of the run hands the terminal back: both still agree, autowrap is on again.
  void Restore() {
    display.Restore();
    EXPECT_EQ(Disagreement(screen, vt, cterm, true), "") << ::testing::PrintToString(sink.last);
    EXPECT_TRUE(vt.CursorVisible());
    EXPECT_TRUE(vt.Autowrap());
    EXPECT_TRUE(cterm.Autowrap());
    EXPECT_EQ(ForeignControls(sink.text), std::vector<std::string>{});
  }

  ScreenModel screen{80, 25};
  VtScreen vt{80, 25};
  VtScreen cterm = testing::CtermScreen(80, 25);
  TwoTerminals sink{vt, cterm};
  Charset charset = Charset::Cp437Bytes(true);
  TtyDisplay display{screen, sink, charset};
  testing::FakePlatform platform;
  testing::CheckedKeys keys;
  Console console{screen, keys, display};
  Run run{console, platform};
  int checks = 0;
  int atColumn80 = 0;  // checks with the cursor in column 80
};

TEST(AnsiBbsScreen, TheTypicalRunLooksTheSameOnBothTerminals) {
  // Read before the scratch directory is entered: on Windows the data's path names no drive.
  const std::string answers = testing::ReadBytes(std::filesystem::path(GRELM_TEST_DATA) / ".." / ".." /
                                                 "docs" / "answers-example.txt");
  testing::ScratchDir dir;
  Rig rig;
  rig.Type(answers);
  ApplicationRecord record;
  rig.Drive([&] {
    RunInterview(rig.console, rig.run, record);
    rig.console.Sync();
  });
  EXPECT_TRUE(rig.keys.keys.empty());
  EXPECT_GT(rig.checks, 40);
  EXPECT_TRUE(std::filesystem::exists("APPLY.FRM"));
  rig.Restore();
}

// The sysop's name of 255 characters from column 21 crosses column 80 on three rows; it is
// edited there and erased. `startRow` is the row the prompt stands on (1-based).
void LongNameEdited(int startRow) {
  Rig rig;
  std::string name;
  for (int i = 0; i < 255; ++i) name.push_back(static_cast<char>('a' + i % 26));
  rig.Type(name);
  rig.Press(KeyCode::Home);
  rig.Press(KeyCode::Delete, 2);  // room for two insertions
  rig.Press(KeyCode::Insert);
  rig.Type("X");                  // inserted at the start: every row shifts, across the wraps
  rig.Press(KeyCode::Right, 58);  // entry position 59: column 80 of the first row
  rig.Type("Y");                  // inserted in column 80
  rig.Press(KeyCode::Left);       // back onto column 80
  rig.Press(KeyCode::Delete);     // deleted in column 80
  rig.Press(KeyCode::Backspace);  // the character before column 80
  rig.Press(KeyCode::Right, 81);  // entry position 139: column 80 of the second row
  rig.Press(KeyCode::Backspace);  // from column 80: deletes column 79's character
  rig.Press(KeyCode::Insert);     // overtype again
  rig.Type("Z");                  // typed over column 79, the cursor to column 80
  rig.Press(KeyCode::End);
  rig.Type("12");           // the end again, full or not
  rig.Press(KeyCode::Esc);  // erased
  rig.Type("Marta Kessler\n");
  std::string entered;
  rig.Drive([&] {
    rig.console.ClearScreen();
    for (int r = 1; r < startRow; ++r) rig.console.ShowLine("line " + std::to_string(r));
    entered = rig.console.EnterLine("Primary Sysop Name: ");
    rig.console.ShowLine("Thank you.");
    rig.console.Sync();
  });
  EXPECT_EQ(entered, "Marta Kessler");
  EXPECT_GT(rig.checks, 400);
  EXPECT_GE(rig.atColumn80, 8);
  EXPECT_EQ(Disagreement(rig.screen, rig.vt, rig.cterm), "");
  rig.Restore();
}

TEST(AnsiBbsScreen, ALongNameEditedAcrossColumn80) { LongNameEdited(3); }

TEST(AnsiBbsScreen, ALongNameEditedAcrossColumn80OnTheLastRowWhereEveryWrapScrolls) { LongNameEdited(24); }

// Entries of 60 and 140 characters from column 21, and lines of 80 from column 1, all ending in
// column 80, from the top down to row 24 and on (scrolling), and one left so at the end.
TEST(AnsiBbsScreen, EntriesEndingInColumn80DownToTheLastRow) {
  Rig rig;
  for (int i = 0; i < 30; ++i)
    rig.Type(std::string(i % 3 == 0 ? 140 : 60, static_cast<char>('A' + i % 26)) + "\n");
  rig.Drive([&] {
    rig.console.ClearScreen();
    for (int i = 0; i < 30; ++i) {
      rig.console.EnterLine("Primary Sysop Name: ");
      if (i % 4 == 0) rig.console.ShowLine(std::string(80, '='));
    }
    rig.console.ShowText(std::string(80, '-'));  // the run's last text, ending in column 80
    rig.console.Sync();
  });
  EXPECT_GT(rig.checks, 2000);
  EXPECT_TRUE(rig.screen.PastEnd());
  rig.Restore();
  // Whatever the shell writes next starts in column 1 of a fresh row on both.
  rig.vt.Feed("$");
  rig.cterm.Feed("$");
  EXPECT_EQ(rig.vt.Row(24)[0], '$');
  EXPECT_EQ(rig.vt.Row(23), std::string(80, '-'));
  EXPECT_EQ(rig.vt.Row(24), rig.cterm.Row(24));
  EXPECT_EQ(rig.vt.Row(23), rig.cterm.Row(23));
}

TEST(AnsiBbsScreen, OnlyTheControlsTheseTerminalsKnow) {
  // The crash restore included; the usual ones for the other terminals still hold their OSC.
  EXPECT_EQ(ForeignControls(TtyDisplay::EmergencyRestoreBytes(TerminalProfile::AnsiBbs())),
            std::vector<std::string>{});
  EXPECT_TRUE(TtyDisplay::EmergencyRestoreBytes(TerminalProfile::AnsiBbs()).ends_with("\x1b[?7h"));
  EXPECT_EQ(ForeignControls(TtyDisplay::EmergencyRestoreBytes()),
            (std::vector<std::string>{"ESC 7", "ESC 8", "ESC ]"}));
  // Moves of every kind within a row and between rows, a Redraw, a scroll, the bell.
  Rig rig;
  rig.Type("abcdef");
  rig.Press(KeyCode::Home);
  rig.Type("Q");
  rig.Press(KeyCode::End);
  rig.Press(KeyCode::Left, 3);
  rig.Press(KeyCode::Up);
  rig.Press(KeyCode::Right, 40);
  rig.Press(KeyCode::Home);
  rig.Press(KeyCode::CtrlEnd);
  rig.Type(std::string(200, 'w') + "\n");
  rig.Drive([&] {
    rig.console.ClearScreen();
    for (int i = 0; i < 30; ++i) rig.console.ShowLine(std::string(static_cast<std::size_t>(i * 7 % 90), 'x'));
    rig.display.Redraw();
    rig.console.EnterLine(std::string(70, '>'));
    rig.console.Sync();
  });
  EXPECT_EQ(ForeignControls(rig.sink.text), std::vector<std::string>{});
  EXPECT_EQ(rig.sink.text.find("\x1b[?7l"), rig.sink.text.find("\x1b[0;37;40m") - 5);
  rig.Restore();
  EXPECT_TRUE(rig.sink.last.ends_with("\x1b[?7h"));
}

// The display as before for every other terminal: DECCKM, the cursor's colour and CHA.
TEST(AnsiBbsScreen, OtherTerminalsKeepTheirControls) {
  Rig rig;
  rig.display.UseProfile(TerminalProfile{});
  rig.vt.ansiBbsControlsOnly = false;
  rig.cterm.ansiBbsControlsOnly = false;
  rig.Drive([&] {
    rig.console.ClearScreen();
    rig.console.ShowText("abc");
    rig.console.Sync();
  });
  rig.display.Restore();
  EXPECT_NE(rig.sink.text.find("\x1b[?1l"), std::string::npos);
  EXPECT_NE(rig.sink.text.find("\x1b]12;"), std::string::npos);
  EXPECT_EQ(rig.sink.text.find("\x1b[?7"), std::string::npos);
}

}  // namespace
}  // namespace grelm
