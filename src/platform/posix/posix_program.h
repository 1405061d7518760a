#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console/program.h"
#include "console/terminal_profile.h"
#include "platform/posix/posix_terminal.h"

namespace grelm::posix {

// How the POSIX program is put together: which descriptors, who is at the other end, and which
// display. A run without --door takes the defaults.
struct ProgramSetup {
  int in = 0;
  int out = 1;
  LinkSetup link;
  enum class Screen {
    ByTerminal,  // as TERM and the descriptors say
    Full,        // the full screen, whatever TERM says
    Dumb,        // the plain display of TERM=dumb
  };
  Screen screen = Screen::ByTerminal;
  // The terminal's kind (its keys, text bytes and screen); none: as TERM and the locale say.
  std::optional<TerminalProfile> profile;
  // The terminal's character set where the profile's text is the locale's; empty: the locale's.
  std::string codeset;
  // The terminal shows ASCII only: every other cell goes out as "?" (its keys are read as the
  // profile and the character set say).
  bool asciiOnly = false;
  // Runs once the terminal is the program's, before anything is drawn.
  std::function<void(PosixTerminal&)> started;
  // How long the first screen waits for the link to report the caller's window size.
  std::chrono::milliseconds sizeWait{0};
  // Runs after that wait, before anything is drawn: may change the terminal's kind and character
  // set (the profile and the codeset above) to what the link has learnt meanwhile.
  std::function<void(PosixTerminal&, TerminalProfile&, std::string&)> learnt;
};

std::unique_ptr<ProgramPlatform> MakePosixProgram(const ProgramSetup& setup);

}  // namespace grelm::posix
