#include <clocale>
#include <memory>
#include <new>

#include "console/charset.h"
#include "console/console.h"
#include "console/output_sink.h"
#include "console/plain_display.h"
#include "console/posix_terminal.h"
#include "console/run.h"
#include "console/screen_model.h"
#include "console/tty_display.h"
#include "interview/application_record.h"
#include "interview/interview.h"

int main() {
  using namespace grelm;
  PosixTerminal terminal(0, 1);
  terminal.StartRun();

  // The locale chooses only how glyphs are shown and keys read, never the texts or the form.
  std::setlocale(LC_CTYPE, "");
  Charset charset = Charset::FromLocale();
  InputConverter converter(charset);
  if (!charset.IsUtf8()) terminal.AttachInputConverter(&converter);

  ScreenModel screen(terminal.Width(), terminal.Height());
  FdOutputSink sink(1);
  std::unique_ptr<Display> display;
  TtyDisplay* tty = nullptr;
  if (terminal.StdoutIsConsole()) {
    auto ttyDisplay = std::make_unique<TtyDisplay>(screen, sink, charset);
    tty = ttyDisplay.get();
    display = std::move(ttyDisplay);
  } else {
    display = std::make_unique<PlainDisplay>(screen, sink, charset);
  }
  terminal.AttachDisplay(display.get(), tty);

  Console console(screen, terminal, *display);
  Run run(console, terminal);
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
