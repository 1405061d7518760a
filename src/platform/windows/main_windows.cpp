// The entry point of the Windows console build: the same run as on POSIX, on the console's
// own input records, output modes and control events.
#include <cstring>
#include <memory>
#include <new>

#include "console/charset.h"
#include "console/console.h"
#include "console/plain_display.h"
#include "console/run.h"
#include "console/screen_model.h"
#include "console/tty_display.h"
#include "interview/application_record.h"
#include "interview/interview.h"
#include "platform/windows/handle_output_sink.h"
#include "platform/windows/windows_console.h"

namespace {

constexpr char kUsage[] =
    "Usage: grelm\r\n"
    "\r\n"
    "Asks the questions of the Zorva network's membership application (new member,\r\n"
    "vendor or member update) on an 80-column text screen and writes the answers to\r\n"
    "APPLY.FRM or UPDATE.FRM in the current directory, with instructions for\r\n"
    "submitting the form. Replies may also be piped in, one line per entry.\r\n"
    "\r\n"
    "Keys in an entry: Enter ends it; characters overtype (Ins toggles insert);\r\n"
    "Backspace, Del, Left, Right, Home, End, Ctrl+Left, Ctrl+Right move and delete;\r\n"
    "Ctrl+End erases to the end, Esc erases the entry, Tab puts blanks to the next\r\n"
    "multiple of 8. An entry holds at most 255 characters.\r\n"
    "\r\n"
    "Ctrl+Break (BREAK) ends the run at any moment; Ctrl+C ends it inside an entry.\r\n"
    "\r\n"
    "  --help     show this text and exit\r\n"
    "  --version  show the version and exit\r\n";

// True when the sole argument asked for the usage or the version, which is then written out.
bool AnswerInfoRequest(int argc, char** argv, grelm::OutputSink& out) {
  if (argc != 2) return false;
  const char* text = nullptr;
  if (std::strcmp(argv[1], "--help") == 0) text = kUsage;
  if (std::strcmp(argv[1], "--version") == 0) text = "grelm 2.5\r\n";
  if (text == nullptr) return false;
  out.Write(text);
  return true;
}

// The terminal back end as the run hands it back and resizes it.
class TtyScreen : public grelm::TerminalScreen {
 public:
  explicit TtyScreen(grelm::TtyDisplay& tty) : tty_(tty) {}
  void Release() override { tty_.Restore(); }
  void Resize(int width, int height) override { tty_.Resize(width, height); }

 private:
  grelm::TtyDisplay& tty_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace grelm;
  WindowsConsole terminal;
  {
    HandleOutputSink info(terminal.Output(), false);
    if (AnswerInfoRequest(argc, argv, info)) return 0;
  }
  terminal.StartRun();

  Charset charset = Charset::FromLocale();
  ScreenModel screen(terminal.Width(), terminal.Height());
  HandleOutputSink sink(terminal.Output(), terminal.StdoutIsConsole());
  terminal.AttachOutput(&sink);
  std::unique_ptr<Display> display;
  TtyDisplay* tty = nullptr;
  if (terminal.StdoutIsConsole() && terminal.VirtualTerminal()) {
    auto ttyDisplay = std::make_unique<TtyDisplay>(screen, sink, charset);
    tty = ttyDisplay.get();
    display = std::move(ttyDisplay);
  } else {
    display = std::make_unique<PlainDisplay>(screen, sink, charset);
  }
  terminal.AttachDisplay(display.get(), tty);

  Console console(screen, terminal, *display);
  Run run(console, terminal);
  std::unique_ptr<TtyScreen> ttyScreen;
  if (tty) ttyScreen = std::make_unique<TtyScreen>(*tty);
  run.AttachTerminalScreen(ttyScreen.get());
  try {
    try {
      ApplicationRecord record;
      RunInterview(console, run, record);
      run.EndRun();
    } catch (const std::bad_alloc&) {
      run.FailRun(7);
    }
  } catch (const RunExit& exit) {
    return terminal.ExitStatus(exit);
  }
}
