#pragma once
#include <memory>
#include <string_view>

#include "console/display.h"
#include "console/key_source.h"
#include "console/run.h"
#include "console/screen_model.h"

namespace grelm {

// One run's platform side, set up before the questionnaire starts: the terminal (its keys, its
// signals), the screen model at the terminal's size, and the display that shows the model.
class ProgramPlatform {
 public:
  virtual ~ProgramPlatform() = default;
  virtual ScreenModel& Screen() = 0;
  virtual KeySource& Keys() = 0;
  virtual Platform& RunPlatform() = 0;
  virtual Display& Shown() = 0;
  // The terminal back end when the screen is a terminal that takes escape sequences; else null.
  virtual TerminalScreen* Terminal() = 0;
  // After the run: the status for main to return, or it raises the run's signal and does not
  // return.
  virtual int ExitStatus(const RunExit& exit) = 0;
};

// Each platform folder defines these three.
// The usage text's lines about the keys that end or suspend the run, each ending in "\n".
extern const char* const kPlatformKeysHelp;
// Writes --help's or --version's text ("\n" line ends) to standard output as the platform ends
// lines.
void WriteInfo(std::string_view text);
// Takes the terminal into the program's mode and builds the display; writes nothing.
std::unique_ptr<ProgramPlatform> StartProgram();

// Defined beside the program at link time: the display the console draws on. The program as
// shipped uses `shown` itself; the terminal tests' build also records every update of `screen`.
Display& ObservedDisplay(Display& shown, const ScreenModel& screen);

}  // namespace grelm
