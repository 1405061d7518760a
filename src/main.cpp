#include <cstring>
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
constexpr char kUsageEnd[] =
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n";

// Returns true when the sole argument asked for the usage or the version, which is then printed.
// Any other command line without --door is ignored: the questionnaire takes none.
bool AnswerInfoRequest(int argc, char** argv) {
  if (argc != 2) return false;
  if (std::strcmp(argv[1], "--help") == 0) {
    grelm::WriteInfo(std::string(kUsageStart) + grelm::kPlatformKeysHelp + kUsageEnd +
                     "As a BBS door: " + grelm::door::kDoorSynopsis + "\n" + grelm::door::kDoorUsage);
    return true;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    grelm::WriteInfo("grelm " GRELM_VERSION "\n");
    return true;
  }
  return false;
}

// The questionnaire from start to end on `platform`, the form written through `forms`; `finish`
// turns the run's end into main's status.
// `door`: the form, once the last answer is in, is written whole whatever the caller does.
template <typename Finish>
int RunProgram(grelm::ProgramPlatform& platform, grelm::FileLayer& forms, bool door, Finish finish) {
  using namespace grelm;
  Console console(platform.Screen(), platform.Keys(), ObservedDisplay(platform.Shown(), platform.Screen()));
  Run run(console, platform.RunPlatform());
  if (door) run.HoldEndsWhileTheFormIsWritten();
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
  if (AnswerInfoRequest(argc, argv)) return 0;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (door::AsksForDoor(args)) {
    int status = 0;
    std::unique_ptr<door::DoorProgram> program = door::StartDoor(args, status);
    if (!program) return status;
    return RunProgram(program->Platform(), program->Forms(), true,
                      [&](const RunExit& exit) { return program->Finish(exit); });
  }
  std::unique_ptr<ProgramPlatform> platform = StartProgram();
  return RunProgram(*platform, SystemFileLayer(), false,
                    [&](const RunExit& exit) { return platform->ExitStatus(exit); });
}
