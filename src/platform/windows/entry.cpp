// The program's Windows side: the console's own input records, output modes and control events,
// or plain bytes when a handle is redirected.
#include <memory>
#include <string>

#include "console/charset.h"
#include "console/plain_display.h"
#include "console/program.h"
#include "console/screen_model.h"
#include "console/tty_display.h"
#include "platform/windows/handle_output_sink.h"
#include "platform/windows/windows_console.h"

namespace grelm {

namespace {

// The terminal back end as the run hands it back and resizes it.
class TtyScreen : public TerminalScreen {
 public:
  explicit TtyScreen(TtyDisplay& tty) : tty_(tty) {}
  void Release() override { tty_.Restore(); }
  void Resize(int width, int height) override { tty_.Resize(width, height); }

 private:
  TtyDisplay& tty_;
};

// Members in the order they are built; the console comes first and goes last.
class WindowsProgram : public ProgramPlatform {
 public:
  explicit WindowsProgram(KeyClock* clock = nullptr) {
    terminal_.UseKeyClock(clock);
    terminal_.StartRun();
    charset_ = std::make_unique<Charset>(Charset::FromLocale());
    screen_ = std::make_unique<ScreenModel>(terminal_.Width(), terminal_.Height());
    sink_ = std::make_unique<HandleOutputSink>(terminal_.Output(), terminal_.StdoutIsConsole());
    terminal_.AttachOutput(sink_.get());
    TtyDisplay* tty = nullptr;
    if (terminal_.StdoutIsConsole() && terminal_.VirtualTerminal()) {
      auto ttyDisplay = std::make_unique<TtyDisplay>(*screen_, *sink_, *charset_);
      tty = ttyDisplay.get();
      display_ = std::move(ttyDisplay);
    } else {
      display_ = std::make_unique<PlainDisplay>(*screen_, *sink_, *charset_);
    }
    if (tty) ttyScreen_ = std::make_unique<TtyScreen>(*tty);
  }

  ScreenModel& Screen() override { return *screen_; }
  KeySource& Keys() override { return terminal_; }
  Platform& RunPlatform() override { return terminal_; }
  Display& Shown() override { return *display_; }
  TerminalScreen* Terminal() override { return ttyScreen_.get(); }
  int ExitStatus(const RunExit& exit) override { return terminal_.ExitStatus(exit); }

 private:
  WindowsConsole terminal_;
  std::unique_ptr<Charset> charset_;
  std::unique_ptr<ScreenModel> screen_;
  std::unique_ptr<HandleOutputSink> sink_;
  std::unique_ptr<Display> display_;
  std::unique_ptr<TtyScreen> ttyScreen_;
};

}  // namespace

const char* const kPlatformKeysHelp =
    "Ctrl+Break (BREAK) ends the run at any moment; Ctrl+C ends it inside an entry.\n";

// Written with WriteFile as the run's own output is, so the C runtime's text mode adds no CR: the
// lines end in LF as in the piped transcript, which a console shows as new lines as well.
void WriteInfo(std::string_view text) {
  HandleOutputSink out(GetStdHandle(STD_OUTPUT_HANDLE), false);
  out.Write(text);
}

std::unique_ptr<ProgramPlatform> StartProgram() { return std::make_unique<WindowsProgram>(); }

std::unique_ptr<ProgramPlatform> StartConsoleProgram(KeyClock* clock) {
  return std::make_unique<WindowsProgram>(clock);
}

}  // namespace grelm
