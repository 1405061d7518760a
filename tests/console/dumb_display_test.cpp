#include "console/dumb_display.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/charset.h"
#include "console/console.h"
#include "console/output_sink.h"
#include "console/plain_display.h"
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

template <typename D>
using Rig = testing::DisplayRig<D>;

ScriptItem Ch(char c) { return {ScriptItem::Kind::Key, Key::Char(static_cast<std::uint8_t>(c)), 0}; }

// What a dumb terminal shows for those bytes: CR, BS and LF acted on, as lines.
std::vector<std::string> Shown(const std::string& bytes) {
  std::vector<std::string> lines(1);
  std::size_t col = 0;
  for (char b : bytes) {
    std::string& line = lines.back();
    if (b == '\r') {
      col = 0;
    } else if (b == '\n') {
      lines.emplace_back();
      col = 0;
    } else if (b == '\b') {
      if (col > 0) --col;
    } else if (b != '\a') {
      if (line.size() <= col) line.resize(col + 1, ' ');
      line[col++] = b;
    }
  }
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  return lines;
}

std::string Plain(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(DumbDisplay, AnEntryIsEchoedAsItIsEdited) {
  auto ask = [](Console& c) {
    c.ShowLine("Tell us about the board.");
    c.EnterLine("BBS Name: ");
    c.ShowLine("after");
  };
  const struct {
    const char* what;
    std::vector<ScriptItem> keys;
    std::string sentForTheKeys;  // the bytes after the prompt, Enter's line end included
  } cases[] = {
      {"typed", Typed("abc\n"), "abc\r\n"},
      {"Backspace at the end", Join(Typed("abc"), {K(KeyCode::Backspace), K(KeyCode::Enter)}),
       "abc\b \b\r\n"},
      {"Left, then a character over the text",
       Join(Typed("abc"), {K(KeyCode::Left), K(KeyCode::Left), Ch('X'), K(KeyCode::Enter)}),
       "abc\b\b\rBBS Name: aXc\b\r\n"},
      {"Home, Ins and a character",
       Join(Typed("abc"), {K(KeyCode::Home), K(KeyCode::Insert), Ch('X'), K(KeyCode::Enter)}),
       "abc\b\b\b\rBBS Name: Xabc\b\b\b\r\n"},
      {"Esc", Join(Typed("abc"), {K(KeyCode::Esc), K(KeyCode::Enter)}), "abc\rBBS Name:    \b\b\b\r\n"},
      {"Right past the end adds a blank", Join(Typed("ab"), {K(KeyCode::Right), K(KeyCode::Enter)}),
       "ab \r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig<DumbDisplay> rig;
    const std::string out = rig.Run(ask, c.keys);
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    const std::string head = "Tell us about the board.\r\nBBS Name: ";
    ASSERT_TRUE(out.starts_with(head)) << out;
    EXPECT_EQ(out.substr(head.size()), c.sentForTheKeys + "after\r\n");
    // The screen shows the lines of the plain transcript.
    Rig<PlainDisplay> plain;
    plain.Run(ask, c.keys);
    EXPECT_EQ(Shown(out), Shown(Plain(plain.sink.text)));
  }
}

TEST(DumbDisplay, LongEntriesWrapAsInTheTranscript) {
  auto ask = [](Console& c) {
    c.ClearScreen();
    for (int i = 0; i < 22; ++i) c.ShowLine("line " + std::to_string(i));
    c.EnterLine("BBS Name: ");
    c.ShowLine("after");
  };
  const std::vector<std::vector<ScriptItem>> scripts = {
      Typed(std::string(70, 'e') + "\n"),   // ends in the last column
      Typed(std::string(200, 'f') + "\n"),  // wraps and scrolls
      Join(Typed(std::string(150, 'g')), {K(KeyCode::Backspace), K(KeyCode::Backspace), K(KeyCode::Enter)}),
      Join(Typed(std::string(100, 'h')),
           {K(KeyCode::Home), Ch('X'), K(KeyCode::End), Ch('Y'), K(KeyCode::Enter)}),
  };
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    SCOPED_TRACE(i);
    Rig<DumbDisplay> rig;
    const std::string out = rig.Run(ask, scripts[i]);
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    Rig<PlainDisplay> plain;
    plain.Run(ask, scripts[i]);
    std::vector<std::string> shown = Shown(out);
    std::vector<std::string> transcript = Shown(Plain(plain.sink.text));
    if (i == 3) {
      // Home went up a row, which a dumb terminal cannot: that row was written again below.
      EXPECT_EQ(shown.size(), transcript.size() + 2);
      continue;
    }
    EXPECT_EQ(shown, transcript);
  }
}

// On a dumb terminal too the BREAK chord's "*Break*" stands at the cursor, over the entry.
TEST(DumbDisplay, BreakStandsAtTheCursor) {
  Rig<DumbDisplay> rig;
  const std::string out = rig.Run(
      [](Console& c) {
        c.ClearScreen();
        c.AskReply("Q");
      },
      Join(Typed("abcdefghij"), {K(KeyCode::Home), testing::BreakChord()}));
  const std::vector<std::string> want = {"Q? *Break*hij", "Hit any key to return to system", ""};
  EXPECT_EQ(Shown(out), want);
}

}  // namespace
}  // namespace grelm
