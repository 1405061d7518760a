#include "console/run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "console/plain_display.h"
#include "support/headless.h"

namespace grelm {
namespace {

using testing::BreakChord;
using testing::FakePlatform;
using testing::Headless;
using testing::OutsideSignal;
using testing::ScriptItem;
using testing::ScriptKeys;
using testing::TranscriptDisplay;
using testing::Typed;

TEST(Run, MessagesOfTheErrorCodes) {
  // The last two entries pin the fallback: 1 and 255 share the text for codes without a message of
  // their own.
  const std::pair<int, const char*> codes[] = {
      {7, "Out of memory"},     {14, "Out of string space"}, {25, "Device fault"},
      {57, "Device I/O error"}, {61, "Disk full"},           {62, "Input past end of file"},
      {67, "Too many files"},   {68, "Device unavailable"},  {70, "Permission denied"},
      {71, "Disk not ready"},   {72, "Disk-media error"},    {75, "Path/File access error"},
      {76, "Path not found"},   {1, "Unprintable error"},    {255, "Unprintable error"},
  };
  for (auto [code, message] : codes)
    EXPECT_STREQ(RunErrorMessage(static_cast<RunError>(code)), message) << code;
}

TEST(Run, TheReportLineHasItsFixedLayout) {
  // The second member of Where becomes the four hex digits after the colon, so 0x42 must come out
  // as 0042.
  std::string line = ErrorReportLine(RunError::DiskFull, Where{"src/form/form_file.cpp", 0x42});
  const std::string prefix = "Disk full in line No line number in module GRELM    at address ";
  ASSERT_EQ(line.rfind(prefix, 0), 0u);
  std::string location = line.substr(prefix.size());
  ASSERT_EQ(location.size(), 9u);
  EXPECT_EQ(location.substr(4), ":0042");
  // These four digits must be upper-case hex; isxdigit alone would also accept a to f.
  for (char c : location.substr(0, 4))
    EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::islower(c));
  // The same step in another build directory reports the same place; another file differs.
  EXPECT_EQ(line, ErrorReportLine(RunError::DiskFull, Where{"/elsewhere/form_file.cpp", 0x42}));
  // The step is the same 0x42, so the difference has to come from the four digits in front of the
  // colon.
  EXPECT_NE(line, ErrorReportLine(RunError::DiskFull, Where{"src/interview/bbs.cpp", 0x42}));
}

TEST(Run, AFatalErrorReportsClosesFilesPromptsAndExitsWithItsCode) {
  Headless h;
  int closes = 0;
  RunExit exit = h.Drive([&] {
    h.console.ClearScreen();
    h.console.ShowLine("text");
    // The token has to be held in a variable: its callback is registered only as long as the token
    // exists.
    auto open = h.run.KeepOpen([&] {
      ++closes;
      return RunError::None;
    });
    h.run.FailRun(RunError::PathFileAccessError);
  });
  EXPECT_EQ(exit.status, 75);
  // One call also shows that destroying the token on the way out does not close the file a second
  // time.
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(h.Row(1), "");                          // the report's own line end leaves an empty row
  std::string report = h.screen.Row(2) + h.Row(3);  // 85 characters: it wraps
  EXPECT_EQ(report.rfind("Path/File access error in line No line number in module GRELM    at address ", 0),
            0u);
  EXPECT_EQ(h.Row(4), "");
  // "text" is on row 0, the report on rows 2 and 3, with an empty row on either side of it.
  EXPECT_EQ(h.Row(5), "Hit any key to return to system");
  EXPECT_EQ(h.platform.closingKeys, 1);
}

TEST(Run, AnEndClosesTheFilesWhoseTokensAreStillThere) {
  Headless h;
  std::string closed;
  RunExit exit = h.Drive([&] {
    {
      // This token dies with its block, before EndRun, so its callback is dropped without being
      // called.
      auto gone = h.run.KeepOpen([&] {
        closed += 'g';
        return RunError::DiskFull;
      });
    }
    auto kept = h.run.KeepOpen([&] {
      closed += 'k';
      return RunError::None;
    });
    // The registration follows the move: 'k' must appear once, although two token variables now
    // exist.
    OpenFiles::Token moved = std::move(kept);
    auto replaced = h.run.KeepOpen([&] {
      closed += 'r';
      return RunError::DiskFull;
    });
    // Assigning over a live token drops the old callback, so 'r' never appears and 'n' takes its
    // place.
    replaced = h.run.KeepOpen([&] {
      closed += 'n';
      return RunError::None;
    });
    h.run.EndRun();
  });
  // The dropped callbacks return DiskFull, so a status of 0 is further proof that neither ran.
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(closed, "kn");
}

TEST(Run, TheClosingPromptOnlyWhenBothStreamsAreTheConsole) {
  const std::pair<bool, bool> flags[] = {{true, true}, {false, true}, {true, false}, {false, false}};
  for (auto [in, out] : flags) {
    Headless h;
    h.platform.stdinConsole = in;
    h.platform.stdoutConsole = out;
    // A pending break ends the run with status 0 whatever the flags are, which leaves the prompt
    // as the only thing that varies.
    h.platform.breakRequested = true;
    RunExit exit = h.Drive([&] { h.console.ClearScreen(); });
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(h.platform.closingKeys, in && out ? 1 : 0) << in << out;
  }
}

TEST(Run, TheCallersTimeUpEndsWithTimeoutAndNoPrompt) {
  // In an entry "*Timeout*" follows the typed text, as "*Break*" does; at a key wait it stands at
  // the cursor. A file open at that moment is closed as on every end.
  for (bool inEntry : {true, false}) {
    Headless h;
    h.keys.Add(Typed("Mar"));
    h.keys.Add(testing::CallersTimeUp());
    bool closed = false;
    RunExit exit = h.Drive([&] {
      h.console.ClearScreen();
      auto open = h.run.KeepOpen([&] {
        closed = true;
        return RunError::None;
      });
      if (inEntry) {
        h.console.EnterLine("Primary Sysop Name: ");
      } else {
        for (int key = 0; key < 4; ++key) h.console.WaitForKey();
      }
      h.console.ShowLine("never shown");
    });
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.end, RunExit::End::Timeout);
    EXPECT_TRUE(exit.cutFiles);
    EXPECT_TRUE(closed);
    EXPECT_EQ(h.Row(0), inEntry ? "Primary Sysop Name: Mar*Timeout*" : "*Timeout*");
    EXPECT_EQ(h.platform.closingKeys, 0);
  }
}

TEST(Run, TheCallersTimeUpAtTheClosingPromptWritesTimeout) {
  Headless h;
  h.platform.waitClosingKey = [&] { h.platform.timeUp = true; };
  RunExit exit = h.Drive([&] {
    h.console.ClearScreen();
    h.platform.breakRequested = true;
    h.console.ShowLine("never shown");
  });
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(exit.end, RunExit::End::Break);
  EXPECT_FALSE(exit.cutFiles);
  EXPECT_EQ(h.Row(0), "*Break*");
  EXPECT_EQ(h.Row(1), "Hit any key to return to system*Timeout*");
}

// A door's normal end waits at the closing prompt too, with the note (the form's receipt) on the
// line just above it; a run without that choice ends as it always did.
TEST(Run, TheNormalEndPromptsOnlyWhenAskedToWithItsNoteAboveThePrompt) {
  const struct {
    bool door;
    const char* note;
    std::vector<std::string> rows;  // from row 1 on
  } cases[] = {
      {false, "", {}},
      {true, "", {"Hit any key to return to system"}},
      {true,
       "Your form has been received (receipt 20270104-105130-7).",
       {"Your form has been received (receipt 20270104-105130-7).", "Hit any key to return to system"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    Headless h;
    int asked = 0;
    if (c.door) {
      h.run.PromptAtTheNormalEnd([&] {
        ++asked;
        return std::string(c.note);
      });
    }
    RunExit exit = h.Drive([&] {
      h.console.ClearScreen();
      h.console.ShowText("Vandrel, Zorva Admissions Administrator");
    });
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.signal, 0);
    EXPECT_EQ(exit.end, RunExit::End::Normal);
    EXPECT_EQ(h.Row(0), "Vandrel, Zorva Admissions Administrator");
    std::vector<std::string> rows;
    for (int row = 1; row <= 3; ++row) rows.push_back(h.Row(row));
    std::vector<std::string> want = c.rows;
    want.resize(3);
    EXPECT_EQ(rows, want);
    EXPECT_EQ(h.platform.closingKeys, c.door ? 1 : 0);
    EXPECT_EQ(asked, c.door ? 1 : 0);
    // The key's line end: the cursor below the prompt.
    if (c.door) {
      EXPECT_EQ(h.screen.CursorRow(), static_cast<int>(c.rows.size()) + 1);
    }
  }
}

// At a door's normal-end prompt a hang-up ends at once, the BBS's SIGTERM as always, and the
// caller's time that runs out writes "*Timeout*"; the end stays the normal one, so its status and
// the form stay.
TEST(Run, WhatEndsTheNormalEndsPrompt) {
  const struct {
    const char* what;
    int signal;
    bool gone;
    bool timeUp;
    const char* promptRow;
  } cases[] = {
      {"a hang-up", SIGHUP, true, false, "Hit any key to return to system"},
      {"SIGTERM", SIGTERM, false, false, "Hit any key to return to system"},
      {"the time up", 0, false, true, "Hit any key to return to system*Timeout*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Headless h;
    h.run.PromptAtTheNormalEnd([] { return std::string("Your form has been received (receipt r)."); });
    h.platform.waitClosingKey = [&] {
      h.platform.termination = c.signal;
      h.platform.gone = c.gone;
      h.platform.timeUp = c.timeUp;
    };
    RunExit exit = h.Drive([&] { h.console.ClearScreen(); });
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.signal, c.signal);
    EXPECT_EQ(exit.end, c.signal ? RunExit::End::Signal : RunExit::End::Normal);
    EXPECT_FALSE(exit.cutFiles);
    EXPECT_EQ(h.Row(1), "Your form has been received (receipt r).");
    EXPECT_EQ(h.Row(2), c.promptRow);
    EXPECT_EQ(h.Row(3), "");
    EXPECT_EQ(h.platform.restores, 1);
  }
}

// The ends that have nobody to show the prompt to leave it out in a door as well: the caller's
// time up during the dialogue ("*Timeout*"), a hang-up, a signal.
TEST(Run, ADoorShowsNoPromptWhenNobodyIsThere) {
  const struct {
    const char* what;
    ScriptItem item;
  } cases[] = {
      {"the time up", testing::CallersTimeUp()},
      {"a hang-up", OutsideSignal(SIGHUP)},
      {"SIGTERM", OutsideSignal(SIGTERM)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Headless h;
    int asked = 0;
    h.run.PromptAtTheNormalEnd([&] {
      ++asked;
      return std::string("note");
    });
    h.keys.Add(c.item);
    h.Drive([&] {
      h.console.ClearScreen();
      h.console.WaitForKey();
    });
    EXPECT_EQ(h.platform.closingKeys, 0);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(h.Row(1), "");
  }
}

TEST(Run, AFailingCloseOnTheWayOutOfABreakReportsOnceWithItsStatus) {
  Headless h;
  RunExit exit = h.Drive([&] {
    h.console.ClearScreen();
    // The break itself would exit with 0; this failing close turns the status into 61.
    auto open = h.run.KeepOpen([] { return RunError::DiskFull; });
    h.platform.breakRequested = true;
    h.console.ShowLine("never shown");
  });
  EXPECT_EQ(exit.status, 61);
  EXPECT_EQ(h.Row(0), "*Break*");
  EXPECT_EQ(h.Row(1).rfind("Disk full in ", 0), 0u);
  // The report is 72 characters long and fits on row 1; row 2 stays empty before the prompt.
  EXPECT_EQ(h.Row(3), "Hit any key to return to system");
  EXPECT_EQ(h.platform.closingKeys, 1);
}

TEST(Run, TerminationSignalsEndWithoutAPromptAndAreRaisedAgain) {
  for (int signal : {SIGTERM, SIGHUP}) {
    Headless h;
    int closes = 0;
    RunExit exit = h.Drive([&] {
      h.console.ClearScreen();
      auto open = h.run.KeepOpen([&] {
        ++closes;
        return RunError::None;
      });
      h.keys.Add(Typed("ab"));
      // The signal arrives while the entry is still open, behind the two typed letters.
      h.keys.Add(OutsideSignal(signal));
      h.console.EnterLine("Name: ");
    });
    EXPECT_EQ(exit.signal, signal);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(h.platform.closingKeys, 0);
    // "*Break*" while the terminal is live; nothing is written after a hang-up.
    EXPECT_EQ(h.Row(0), signal == SIGTERM ? "Name: ab*Break*" : "Name: ab");
    EXPECT_EQ(h.platform.restores, 1);
  }
}

TEST(Run, AFailedCloseAfterATerminationSignalExitsWithTheErrorCode) {
  Headless h;
  RunExit exit = h.Drive([&] {
    auto open = h.run.KeepOpen([] { return RunError::DiskFull; });
    h.keys.Add(OutsideSignal(SIGTERM));
    h.console.WaitForKey();
  });
  // The error wins over the signal: with signal at 0, the process exits normally with 61 instead
  // of raising SIGTERM again.
  EXPECT_EQ(exit.signal, 0);
  EXPECT_EQ(exit.status, 61);
}

TEST(Run, ASignalDuringTheClosingPromptEndsItAtOnce) {
  Headless h;
  // The hook runs while the prompt waits for its key, so the signal arrives after the break has
  // already begun to end the run.
  h.platform.waitClosingKey = [&] { h.platform.termination = SIGTERM; };
  h.platform.breakRequested = true;
  RunExit exit = h.Drive([&] { h.console.ClearScreen(); });
  EXPECT_EQ(exit.signal, SIGTERM);
}

// With output to a file or a pipe, an entry shows only when it ends; a BREAK of any kind ends it
// there, so the typed text and "*Break*" both reach the output.
TEST(Run, EveryBreakInsideAnEntryOnPlainOutputWritesTheTypedTextThenBreak) {
  const struct {
    const char* what;
    ScriptItem item;
    // 0 means an ordinary break, which ends the run without a signal to raise again.
    int signal;
  } cases[] = {
      {"the BREAK key or SIGINT or SIGQUIT", BreakChord(), 0},
      {"Ctrl+C", testing::K(KeyCode::CtrlC), 0},
      {"SIGTERM", OutsideSignal(SIGTERM), SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform platform;
    platform.stdoutConsole = false;
    ScreenModel screen;
    ScriptKeys keys(platform);
    StringOutputSink sink;
    Charset charset{"UTF-8"};
    PlainDisplay display(screen, sink, charset);
    Console console(screen, keys, display);
    // The qualification is needed: inside a test body, plain Run finds the member function of the
    // GoogleTest base class.
    grelm::Run run(console, platform);
    keys.Add(Typed("ab"));
    keys.Add(c.item);
    RunExit exit;
    try {
      // There is no Headless here, so the test itself catches the RunExit that the break throws.
      console.EnterLine("Name: ");
    } catch (const RunExit& e) {
      exit = e;
    }
    EXPECT_EQ(sink.text, "Name: ab*Break*");
    EXPECT_EQ(exit.signal, c.signal);
  }
}

TEST(Run, ASignalDuringAnErrorsClosingPromptKeepsTheErrorsStatusAndWritesNothingMore) {
  for (int signal : {SIGTERM, SIGHUP}) {
    Headless h;
    h.platform.waitClosingKey = [&] { h.platform.termination = signal; };
    RunExit exit = h.Drive([&] {
      h.console.ClearScreen();
      h.run.FailRun(RunError::DiskFull);
    });
    EXPECT_EQ(exit.status, 61);
    EXPECT_EQ(exit.signal, 0);
    // No line end after the cut prompt, no "*Break*": the cursor stays behind the prompt.
    EXPECT_EQ(h.Row(h.screen.CursorRow()), "Hit any key to return to system");
    // The prompt has 31 characters, columns 0 to 30, so the cursor stands right behind it.
    EXPECT_EQ(h.screen.CursorCol(), 31);
    EXPECT_EQ(h.platform.restores, 1);
  }
}

// A terminal back end and a display that write what the run asks of them into one log.
struct LoggedTerminal : TerminalScreen {
  std::vector<std::string>* log;
  void Release() override { log->push_back("release"); }
  void Resize(int w, int h) override {
    log->push_back("resize " + std::to_string(w) + "x" + std::to_string(h));
  }
};
struct LoggedDisplay : Display {
  std::vector<std::string>* log;
  void Redraw() override { log->push_back("redraw"); }
};

// The terminal's events reach the run, which hands the screen back before a stop and paints it
// again afterwards.
TEST(Run, AStopHandsTheScreenBackThenRepaintsAndAResizeResizes) {
  struct EventPlatform : FakePlatform {
    std::vector<TerminalEvent> events;
    std::vector<std::string> log;
    TerminalEvent Service() override {
      if (events.empty()) return TerminalEvent::None;
      TerminalEvent e = events.front();
      events.erase(events.begin());
      return e;
    }
    void Stop() override { log.push_back("stop"); }
    bool TerminalSize(int& w, int& h) const override {
      w = 100;
      h = 30;
      return true;
    }
  };
  EventPlatform platform;
  ScreenModel screen;
  ScriptKeys keys(platform);
  LoggedDisplay display;
  display.log = &platform.log;
  Console console(screen, keys, display);
  grelm::Run run(console, platform);
  LoggedTerminal terminal;
  terminal.log = &platform.log;
  run.AttachTerminalScreen(&terminal);
  platform.events = {TerminalEvent::Stop, TerminalEvent::Resumed, TerminalEvent::Resized};
  run.CheckBreak();
  const std::vector<std::string> want = {"release", "stop", "redraw", "redraw", "resize 100x30"};
  EXPECT_EQ(platform.log, want);
}

// Stopped, then ended from the shell (`kill %1`: the signal, then SIGCONT): back in the
// background the run neither paints nor waits on the terminal, and ends at once.
TEST(Run, AnEndInTheBackgroundLeavesTheTerminalAlone) {
  struct Background : FakePlatform {
    std::vector<std::string> log;
    bool stopPending = true;
    TerminalEvent Service() override {
      return std::exchange(stopPending, false) ? TerminalEvent::Stop : TerminalEvent::None;
    }
    void Stop() override {
      log.push_back("stop");
      termination = SIGTERM;
    }
    bool InBackground() const override { return termination != 0; }
  };
  Background platform;
  ScreenModel screen;
  ScriptKeys keys(platform);
  LoggedDisplay display;
  display.log = &platform.log;
  Console console(screen, keys, display);
  grelm::Run run(console, platform);
  LoggedTerminal terminal;
  terminal.log = &platform.log;
  run.AttachTerminalScreen(&terminal);
  RunExit exit;
  try {
    run.CheckBreak();
  } catch (const RunExit& e) {
    exit = e;
  }
  EXPECT_EQ(exit.signal, SIGTERM);
  // The screen was handed back before the stop, and nothing after it.
  const std::vector<std::string> want = {"release", "stop"};
  EXPECT_EQ(platform.log, want);
  EXPECT_EQ(platform.closingKeys, 0);
  EXPECT_EQ(platform.restores, 1);
}

// A BREAK signal that comes while the run is in the background: no closing prompt to wait on.
TEST(Run, ABreakInTheBackgroundShowsNoClosingPrompt) {
  struct Background : FakePlatform {
    bool InBackground() const override { return true; }
  };
  Background platform;
  ScreenModel screen;
  ScriptKeys keys(platform);
  TranscriptDisplay display(screen);
  Console console(screen, keys, display);
  grelm::Run run(console, platform);
  platform.breakRequested = true;
  RunExit exit;
  try {
    run.CheckBreak();
  } catch (const RunExit& e) {
    exit = e;
  }
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(exit.signal, 0);
  EXPECT_EQ(platform.closingKeys, 0);
  EXPECT_EQ(platform.restores, 1);
}

}  // namespace
}  // namespace grelm
