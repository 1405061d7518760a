/*
 * Drives WindowsConsole by handing it input records through TakeRecord and by calling
 * GrelmControlHandler directly, then checks what Next, Service and the request queries report. The
 * handler is a free function whose flags live outside any console object, so the fixture resets
 * them around each test. Only the last test goes through the system's own event delivery.
 */
#include "platform/windows/windows_console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "console/charset.h"
#include "console/output_sink.h"
#include "console/screen_model.h"
#include "console/tty_display.h"

namespace grelm {
namespace {

// Builds a single key press wrapped as console input; releases and repeats are not needed here.
INPUT_RECORD KeyRecord(WORD vk, wchar_t ch, DWORD state = 0) {
  INPUT_RECORD r{};
  r.EventType = KEY_EVENT;
  r.Event.KeyEvent.bKeyDown = TRUE;
  r.Event.KeyEvent.wRepeatCount = 1;
  r.Event.KeyEvent.wVirtualKeyCode = vk;
  r.Event.KeyEvent.uChar.UnicodeChar = ch;
  r.Event.KeyEvent.dwControlKeyState = state;
  return r;
}

// Resetting on both sides keeps a break or hang-up raised by one test from showing up in another,
// even when a test stops early on a failed assertion.
class WindowsConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetControlFlags(); }
  void TearDown() override { ResetControlFlags(); }
};

TEST_F(WindowsConsoleTest, CtrlBreakRaisesBreakAtAnyMomentAndCtrlCIsAKey) {
  WindowsConsole console;
  console.TakeRecord(KeyRecord('C', 3, LEFT_CTRL_PRESSED));
  KeyEvent event = console.Next();
  EXPECT_EQ(event.status, KeyEvent::Status::Key);
  EXPECT_EQ(event.key, Key::Of(KeyCode::CtrlC));
  EXPECT_FALSE(console.TakeBreakRequest());

  // Called directly on the test's thread, so the request is already recorded when the next line
  // runs. TRUE tells Windows that the event is handled.
  EXPECT_TRUE(GrelmControlHandler(CTRL_BREAK_EVENT));
  // Keys already typed come first; then the wait is interrupted for the request.
  console.TakeRecord(KeyRecord('A', L'a'));
  EXPECT_EQ(console.Next().key, Key::Char('a'));
  EXPECT_EQ(console.Next().status, KeyEvent::Status::Interrupted);
  EXPECT_TRUE(console.TakeBreakRequest());
  // Taking the request clears it, so one Ctrl+Break is acted on once.
  EXPECT_FALSE(console.TakeBreakRequest());
  EXPECT_EQ(console.Termination(), 0);
}

TEST_F(WindowsConsoleTest, ClosingTheConsoleTakesTheHangUpPath) {
  for (DWORD event : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    SCOPED_TRACE(event);
    // SetUp runs once for the whole test, not per pass, so without this the flags of the previous
    // event could satisfy the checks for the next.
    ResetControlFlags();
    WindowsConsole console;
    EXPECT_TRUE(GrelmControlHandler(event));
    EXPECT_EQ(console.Termination(), kHangUpSignal);
    EXPECT_TRUE(console.TerminalGone());
    EXPECT_EQ(console.Next().status, KeyEvent::Status::Interrupted);
    EXPECT_EQ(console.ExitStatus(RunExit{0, kHangUpSignal}), 129);
  }
}

TEST_F(WindowsConsoleTest, AResizeRecordRepaintsTheScreen) {
  ScreenModel screen(80, 25);
  StringOutputSink sink;
  Charset charset("UTF-8");
  TtyDisplay tty(screen, sink, charset);
  tty.OnBeforeClear();
  screen.Put('A');
  tty.Sync();
  WindowsConsole console;
  INPUT_RECORD resize{};
  resize.EventType = WINDOW_BUFFER_SIZE_EVENT;
  resize.Event.WindowBufferSizeEvent.dwSize = {100, 30};
  console.TakeRecord(resize);
  EXPECT_EQ(console.Next().status, KeyEvent::Status::Interrupted);
  // The letter was already sent by the first Sync, so only the text added after this point can
  // prove a repaint.
  const std::string before = sink.text;
  ASSERT_EQ(console.Service(), TerminalEvent::Resized);
  // The resize is reported once; a second call finds nothing pending.
  EXPECT_EQ(console.Service(), TerminalEvent::None);
  int width = 0;
  int height = 0;
  ASSERT_TRUE(console.TerminalSize(width, height));
  EXPECT_EQ(width, 100);
  EXPECT_EQ(height, 30);
  tty.Resize(width, height);
  // The whole screen again, the letter with it; then the wait goes on for keys.
  ASSERT_GT(sink.text.size(), before.size());
  EXPECT_NE(sink.text.substr(before.size()).find('A'), std::string::npos);
  console.TakeRecord(KeyRecord(VK_RETURN, L'\r'));
  EXPECT_EQ(console.Next().key, Key::Of(KeyCode::Enter));
}

// The real event, where the console allows it: GenerateConsoleCtrlEvent reaches the handler on
// a thread of its own.
TEST_F(WindowsConsoleTest, GeneratedCtrlBreakReachesTheHandler) {
  if (GetConsoleWindow() == nullptr && !AllocConsole()) GTEST_SKIP() << "no console to send events in";
  // Installed before the event is generated, because the default handling of Ctrl+Break ends the
  // process.
  ASSERT_TRUE(SetConsoleCtrlHandler(GrelmControlHandler, TRUE));
  if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
    SetConsoleCtrlHandler(GrelmControlHandler, FALSE);
    GTEST_SKIP() << "this console sends no control events";
  }
  WindowsConsole console;
  bool seen = false;
  // The handler runs on another thread at an unknown moment, so the request is polled every 10 ms
  // for up to five seconds instead of being expected at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    seen = console.TakeBreakRequest();
    if (!seen) Sleep(10);
  }
  // Removed before the result is checked, so the handler does not stay registered for later tests.
  SetConsoleCtrlHandler(GrelmControlHandler, FALSE);
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace grelm
