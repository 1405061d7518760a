#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/program.h"
#include "console/run.h"
#include "door/door_program.h"
#include "door/options.h"
#include "interview/interview.h"
#include "record/application_record.h"
#include "version.h"

namespace {

constexpr char kUsageStart[] =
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
    "\n";

// --help: what the program does, its keys and every option of the command line's table.
std::string HelpText() {
  return std::string(kUsageStart) + grelm::kPlatformKeysHelp + "\n" + grelm::door::OptionHelp(false) + "\n" +
         "As a BBS door: " + grelm::door::DoorSynopsis() + "\n" + grelm::door::OptionHelp(true);
}

// The questionnaire from start to end on `platform`, the form written through `forms`; `finish`
// turns the run's end into main's status.
// `door`: the form, once the last answer is in, is written whole whatever the caller does, and
// every end waits at the closing prompt, the normal end with `door`'s receipt above it, so the
// caller sees how the call ended before the BBS clears the screen.
template <typename Finish>
int RunProgram(grelm::ProgramPlatform& platform, grelm::FileLayer& forms,
               const grelm::door::DoorProgram* door, Finish finish) {
  using namespace grelm;
  Console console(platform.Screen(), platform.Keys(), ObservedDisplay(platform.Shown(), platform.Screen()));
  Run run(console, platform.RunPlatform());
  if (door) {
    run.HoldEndsWhileTheFormIsWritten();
    run.PromptAtTheNormalEnd([door] { return door->Receipt(); });
  }
  run.AttachTerminalScreen(platform.Terminal());
  try {
    try {
      ApplicationRecord record;
      RunInterview(console, run, record, forms);
      run.EndRun();
    } catch (const std::bad_alloc&) {
      run.FailRun(RunError::OutOfMemory);
    }
  } catch (const RunExit& exit) {
    return finish(exit);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace grelm;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (door::AsksForDoor(args)) {
    // The door reads the command line itself: its messages go where the BBS's log is.
    int status = 0;
    std::unique_ptr<door::DoorProgram> program = door::StartDoor(args, status);
    if (!program) return status;
    return RunProgram(program->Platform(), program->Forms(), program.get(),
                      [&](const RunExit& exit) { return program->Finish(exit); });
  }
  const door::CommandLineResult parsed = door::ParseCommandLine(args);
  if (!parsed.line) {
    // Nothing runs on a command line that is not understood: a mistyped --door must not write
    // the form into whatever directory the program was started in.
    const std::string message = "grelm: " + parsed.error + "\n" + door::UsageLines();
    std::fputs(message.c_str(), stderr);
    std::fflush(stderr);
    return door::kDoorUsageStatus;
  }
  switch (parsed.line->action) {
    case door::CommandLine::Action::Help:
      WriteInfo(HelpText());
      return 0;
    case door::CommandLine::Action::Version:
      WriteInfo("grelm " GRELM_VERSION "\n");
      return 0;
    case door::CommandLine::Action::Questionnaire:
    case door::CommandLine::Action::Door:
      break;
  }
  std::unique_ptr<ProgramPlatform> platform = StartProgram();
  return RunProgram(*platform, SystemFileLayer(), nullptr,
                    [&](const RunExit& exit) { return platform->ExitStatus(exit); });
}
