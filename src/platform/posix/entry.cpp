// The program's POSIX side: standard input and output on the terminal (or pipes), the locale's
// character set, and the display the terminal type asks for.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "console/charset.h"
#include "console/dumb_display.h"
#include "console/plain_display.h"
#include "console/program.h"
#include "console/screen_model.h"
#include "console/terminal_profile.h"
#include "console/tty_display.h"
#include "platform/posix/early_lines.h"
#include "platform/posix/posix_program.h"
#include "platform/posix/posix_terminal.h"

namespace grelm {

namespace {

// The terminal back end as the run hands it back and resizes it.
class TtyScreen : public TerminalScreen {
 public:
  TtyScreen(TtyDisplay& tty, posix::EarlyLines& early) : tty_(tty), early_(early) {}
  void Release() override {
    tty_.Restore();
    early_.Release();
  }
  void Resize(int width, int height) override { tty_.Resize(width, height); }

 private:
  TtyDisplay& tty_;
  posix::EarlyLines& early_;
};

// Members in the order they are built; the terminal comes first and goes last.
class PosixProgram : public ProgramPlatform {
 public:
  explicit PosixProgram(const posix::ProgramSetup& setup) : terminal_(setup.in, setup.out, setup.link) {
    using Screen = posix::ProgramSetup::Screen;
    terminal_.StartRun();
    if (setup.started) setup.started(terminal_);

    // The locale and the terminal's type choose only how glyphs are shown and keys read, never
    // the texts or the form. A character set given by the caller needs no locale at all.
    const char* term = std::getenv("TERM");
    // Built in place (a move would copy its 256 glyphs, a good part of the start-up's work).
    charset_.reset(new Charset(setup.codeset.empty() ? Charset::FromLocale() : Charset(setup.codeset)));
    TerminalProfile profile =
        setup.profile ? *setup.profile : TerminalProfile::Choose(term ? term : "", charset_->Codeset());
    UseCharset(profile);
    // A caller who may get nothing but ASCII keeps it whatever is learnt: no probe is made for one.
    if (setup.asciiOnly) *charset_ = charset_->ShownInAscii();
    terminal_.UseProfile(profile);
    // Keys typed meanwhile are read with the profile's keys, and wait.
    if (setup.sizeWait.count() > 0) terminal_.AwaitLinkSize(setup.sizeWait);
    if (setup.learnt) {
      const TerminalProfile before = profile;
      std::string codeset = setup.codeset;
      setup.learnt(terminal_, profile, codeset);
      if (!(profile == before) || codeset != setup.codeset) {
        charset_.reset(new Charset(codeset.empty() ? Charset::FromLocale() : Charset(codeset)));
        UseCharset(profile);
      }
      // A new decoder only where the keys differ: a key begun meanwhile stays whole.
      if (!profile.SameKeys(before)) terminal_.UseProfile(profile);
    }

    screen_ = std::make_unique<ScreenModel>(terminal_.Width(), terminal_.Height());
    // The terminal holds the output until the program waits for input, then writes it at once.
    OutputSink& sink = terminal_.Output();
    const bool byTerminal = setup.screen == Screen::ByTerminal;
    const bool dumb = byTerminal ? terminal_.StdoutIsConsole() && term && std::strcmp(term, "dumb") == 0
                                 : setup.screen == Screen::Dumb;
    const bool full = byTerminal ? terminal_.StdoutIsConsole() : setup.screen == Screen::Full;
    if (dumb) {
      display_ = std::make_unique<DumbDisplay>(*screen_, sink, *charset_);  // no escape sequences at all
      terminal_.ShowsNoEscapes();
    } else if (full) {
      tty_ = std::make_unique<TtyDisplay>(*screen_, sink, *charset_);
      tty_->UseProfile(profile);
      tty_->Resize(terminal_.Width(), terminal_.Height());  // the window's own size, beyond the model's cap
      tty_->SetErasesInColour(!byTerminal || TtyDisplay::ErasesInColour(term ? term : ""));
      early_ = std::make_unique<posix::EarlyLines>(*tty_, sink, *charset_);
      ttyScreen_ = std::make_unique<TtyScreen>(*tty_, *early_);
    } else {
      display_ = std::make_unique<PlainDisplay>(*screen_, sink, *charset_);
    }
  }

  ScreenModel& Screen() override { return *screen_; }
  KeySource& Keys() override { return terminal_; }
  Platform& RunPlatform() override { return terminal_; }
  Display& Shown() override { return early_ ? static_cast<Display&>(*early_) : *display_; }
  TerminalScreen* Terminal() override { return ttyScreen_.get(); }
  int ExitStatus(const RunExit& exit) override { return terminal_.ExitStatus(exit); }

 private:
  // How the cells are shown and the keys' bytes read, for the terminal's kind.
  // charset_ holds the locale's (or the caller's) character set, which stays for a profile whose text is it.
  void UseCharset(const TerminalProfile& profile) {
    if (profile.text != TerminalProfile::Text::Locale) {
      // Code page 437 is the terminal's own set: its bytes are the record's bytes, both ways.
      charset_.reset(new Charset(Charset::Cp437Bytes(profile.text == TerminalProfile::Text::Cp437)));
    }
    auto converter = std::make_unique<InputConverter>(*charset_);
    const bool converts = profile.text == TerminalProfile::Text::Locale && !charset_->IsUtf8();
    terminal_.AttachInputConverter(converts ? converter.get() : nullptr);
    converter_ = std::move(converter);
  }

  posix::PosixTerminal terminal_;
  std::unique_ptr<Charset> charset_;
  std::unique_ptr<InputConverter> converter_;
  std::unique_ptr<ScreenModel> screen_;
  std::unique_ptr<Display> display_;
  std::unique_ptr<TtyDisplay> tty_;
  std::unique_ptr<posix::EarlyLines> early_;
  std::unique_ptr<TtyScreen> ttyScreen_;
};

}  // namespace

const char* const kPlatformKeysHelp =
    "Ctrl+\\ (BREAK) ends the run at any moment; Ctrl+C ends it inside an entry.\n"
    "Ctrl+Z suspends it. See grelm(1) for the form file and the exit statuses.\n";

void WriteInfo(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::unique_ptr<ProgramPlatform> StartProgram() {
  posix::PosixTerminal::ReopenClosedStandardDescriptors();
  return std::make_unique<PosixProgram>(posix::ProgramSetup{});
}

std::unique_ptr<ProgramPlatform> posix::MakePosixProgram(const ProgramSetup& setup) {
  return std::make_unique<PosixProgram>(setup);
}

}  // namespace grelm
