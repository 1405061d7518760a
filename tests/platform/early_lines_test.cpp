#include "platform/posix/early_lines.h"

#include <gtest/gtest.h>

#include "console/screen_model.h"

namespace grelm::posix {
namespace {

// Stands for the terminal back end, which writes nothing before the first clear.
struct Silent : Display {
  int puts = 0;
  int clears = 0;
  void OnPut(std::uint8_t) override { ++puts; }
  void OnBeforeClear() override { ++clears; }
  // The window's size as the terminal back end last heard it.
  int width = 80;
  int height = 25;
  void SizeForClear(int& w, int& h) override {
    w = width;
    h = height;
  }
};

void Write(ScreenModel& screen, std::string_view text) {
  for (char c : text) screen.Put(static_cast<std::uint8_t>(c));
}

// The early lines between the model and a silent back end, writing to a string.
struct Rig {
  Rig() { screen.SetObserver(&early); }
  ScreenModel screen;
  StringOutputSink sink;
  Charset charset{"UTF-8"};
  Silent inner;
  EarlyLines early{inner, sink, charset};
};

TEST(EarlyLines, BeforeTheFirstClearAnEndsLinesGoOutWithRelativeMovesOnly) {
  Rig rig;
  auto& [screen, sink, charset, inner, early] = rig;
  Write(screen, "*Break*");
  screen.EndLine();
  Write(screen, "Hit any key to return to system");
  early.Sync();
  // A line end first (the cursor's place is unknown), the cursor hidden, then CR LF between lines.
  EXPECT_EQ(sink.text, "\r\n\x1b[?25l*Break*\r\nHit any key to return to system");
  screen.EndLine();
  early.Release();
  EXPECT_EQ(sink.text.substr(sink.text.size() - 8), "\r\n\x1b[?25h");
  for (char c : sink.text) {
    if (c == '\x1b') continue;
    EXPECT_TRUE(c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7f));
  }
  EXPECT_EQ(inner.puts, 38);  // the back end's model follows all the same
}

// The model takes the window's size at a clear from the back end behind the early lines.
TEST(EarlyLines, AClearTakesTheSizeTheBackEndGives) {
  Rig rig;
  auto& [screen, sink, charset, inner, early] = rig;
  inner.width = 50;
  inner.height = 20;
  screen.Clear();
  EXPECT_EQ(screen.Width(), 50);
  EXPECT_EQ(screen.Height(), 20);
  inner.width = 100;
  inner.height = 30;
  screen.Clear();
  EXPECT_EQ(screen.Width(), 100);
  EXPECT_EQ(screen.Height(), 30);
}

TEST(EarlyLines, FromTheFirstClearOnNothingOfItsOwn) {
  Rig rig;
  auto& [screen, sink, charset, inner, early] = rig;
  screen.Clear();
  Write(screen, "Welcome");
  screen.EndLine();
  early.Sync();
  early.Release();
  EXPECT_EQ(sink.text, "");
  EXPECT_EQ(inner.clears, 1);
}

}  // namespace
}  // namespace grelm::posix
