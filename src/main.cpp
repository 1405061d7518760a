#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "console/charset.h"
#include "console/console.h"
#include "console/dumb_display.h"
#include "console/output_sink.h"
#include "console/plain_display.h"
#include "console/run.h"
#include "console/screen_model.h"
#include "console/tty_display.h"
#include "interview/application_record.h"
#include "interview/interview.h"
#include "platform/posix/early_lines.h"
#include "platform/posix/posix_terminal.h"
#include "version.h"

#ifdef GRELM_TEST_HOOKS
#include <cstdlib>
#include <string>

namespace {

// Test builds only: after every update the model's rows and cursor go to the file named by
// GRELM_TEST_MODEL_DUMP, so a terminal test can compare what the terminal shows with the model.
class ModelDump : public grelm::Display {
 public:
  ModelDump(grelm::Display& inner, const grelm::ScreenModel& screen, std::string path)
      : inner_(inner), screen_(screen), path_(std::move(path)) {}
  void OnPut(std::uint8_t ch) override { inner_.OnPut(ch); }
  void OnLineBreak() override { inner_.OnLineBreak(); }
  void OnBeforeScroll() override { inner_.OnBeforeScroll(); }
  void OnBeforeClear() override { inner_.OnBeforeClear(); }
  void SizeForClear(int& width, int& height) override { inner_.SizeForClear(width, height); }
  void Bell() override { inner_.Bell(); }
  void EntryBegins() override { inner_.EntryBegins(); }
  void EntryEnds(std::string_view text) override { inner_.EntryEnds(text); }
  void Redraw() override { inner_.Redraw(); }
  void Sync() override {
    inner_.Sync();
    std::string temp = path_ + ".tmp";
    if (FILE* f = std::fopen(temp.c_str(), "wb")) {
      std::fprintf(f, "%d %d %d\n", screen_.CursorRow(), screen_.CursorCol(), screen_.CursorVisible() ? 1 : 0);
      for (int r = 0; r < screen_.Height(); ++r) std::fprintf(f, "%s\n", screen_.Row(r).c_str());
      std::fclose(f);
      std::rename(temp.c_str(), path_.c_str());
    }
  }

 private:
  grelm::Display& inner_;
  const grelm::ScreenModel& screen_;
  std::string path_;
};

}  // namespace
#endif

namespace {

// The terminal back end as the run hands it back and resizes it.
class TtyScreen : public grelm::TerminalScreen {
 public:
  TtyScreen(grelm::TtyDisplay& tty, grelm::posix::EarlyLines& early) : tty_(tty), early_(early) {}
  void Release() override {
    tty_.Restore();
    early_.Release();
  }
  void Resize(int width, int height) override { tty_.Resize(width, height); }

 private:
  grelm::TtyDisplay& tty_;
  grelm::posix::EarlyLines& early_;
};

}  // namespace

namespace {

constexpr char kUsage[] =
    "Usage: grelm\n"
    "\n"
    "Asks the questions of the Zorva network's membership application (new member,\n"
    "vendor or member update) on an 80-column text screen and writes the answers to\n"
    "APPLY.FRM or UPDATE.FRM in the current directory, with instructions for\n"
    "submitting the form. Replies may also be piped in, one line per entry.\n"
    "\n"
    "Keys in an entry: Enter ends it; characters overtype (Ins toggles insert);\n"
    "Backspace, Del, Left, Right, Home, End, Ctrl+Left, Ctrl+Right move and delete;\n"
    "Ctrl+End erases to the end, Esc erases the entry, Tab puts blanks to the next\n"
    "multiple of 8. An entry holds at most 255 characters.\n"
    "\n"
    "Ctrl+\\ (BREAK) ends the run at any moment; Ctrl+C ends it inside an entry.\n"
    "Ctrl+Z suspends it. See grelm(1) for the form file and the exit statuses.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

// Returns true when the sole argument asked for the usage or the version, which is then printed.
// Any other command line is ignored: the questionnaire takes none.
bool AnswerInfoRequest(int argc, char** argv) {
  if (argc != 2) return false;
  const char* text = nullptr;
  if (std::strcmp(argv[1], "--help") == 0) text = kUsage;
  if (std::strcmp(argv[1], "--version") == 0) text = "grelm " GRELM_VERSION "\n";
  if (text == nullptr) return false;
  std::fputs(text, stdout);
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace grelm;
  if (AnswerInfoRequest(argc, argv)) return 0;
  posix::PosixTerminal::ReopenClosedStandardDescriptors();
  posix::PosixTerminal terminal(0, 1);
  terminal.StartRun();

  // The locale chooses only how glyphs are shown and keys read, never the texts or the form.
  std::setlocale(LC_CTYPE, "");
  Charset charset = Charset::FromLocale();
  InputConverter converter(charset);
  if (!charset.IsUtf8()) terminal.AttachInputConverter(&converter);

  ScreenModel screen(terminal.Width(), terminal.Height());
  OutputSink& sink = terminal.Output();
  std::unique_ptr<Display> display;
  std::unique_ptr<TtyDisplay> ttyDisplay;
  std::unique_ptr<posix::EarlyLines> early;
  std::unique_ptr<TtyScreen> ttyScreen;
  const char* term = std::getenv("TERM");
  if (terminal.StdoutIsConsole() && term && std::strcmp(term, "dumb") == 0) {
    display = std::make_unique<DumbDisplay>(screen, sink, charset);  // no escape sequences at all
    terminal.ShowsNoEscapes();
  } else if (terminal.StdoutIsConsole()) {
    ttyDisplay = std::make_unique<TtyDisplay>(screen, sink, charset);
    ttyDisplay->Resize(terminal.Width(), terminal.Height());  // the window's own size, beyond the model's cap
    ttyDisplay->SetErasesInColour(TtyDisplay::ErasesInColour(term ? term : ""));
    early = std::make_unique<posix::EarlyLines>(*ttyDisplay, sink, charset);
    ttyScreen = std::make_unique<TtyScreen>(*ttyDisplay, *early);
  } else {
    display = std::make_unique<PlainDisplay>(screen, sink, charset);
  }
  Display* shown = early ? static_cast<Display*>(early.get()) : display.get();
#ifdef GRELM_TEST_HOOKS
  std::unique_ptr<Display> dump;
  if (const char* dumpPath = std::getenv("GRELM_TEST_MODEL_DUMP")) {
    dump = std::make_unique<ModelDump>(*shown, screen, dumpPath);
    shown = dump.get();
  }
#endif

  Console console(screen, terminal, *shown);
  Run run(console, terminal);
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
