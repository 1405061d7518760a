#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/caller_charset.h"

namespace grelm::door {

// `grelm --door FILE [--stdio] [--forms DIR] [--idle SECONDS] [--charset auto|cp437|utf8] [--utf8]
// [--log FILE] [--node N]`.
struct DoorOptions {
  std::string dropFile;
  bool stdio = false;  // the caller is on standard input and output, whatever the drop file says
  std::string formsDir = ".";
  int idleSeconds = 600;                    // 0: never
  DoorCharset charset = DoorCharset::Auto;  // --utf8 is --charset utf8
  std::string logFile;                      // empty: the log line goes to standard error only
  std::optional<long> node;                 // replaces the drop file's node number
};

enum class OptionId { Help, Version, Door, Stdio, Forms, Idle, Charset, Utf8, Log, Node };

// One option of grelm's command line. This table is the only place the options are written:
// the parser, --help and the usage line are made from it, and so can completions and manuals be.
struct OptionRow {
  OptionId id;
  std::string_view name;       // "--door"
  std::string_view valueName;  // the value's name ("FILE"); empty for an option without a value
  std::string_view help;       // one sentence; --help wraps it
  bool door;                   // given only together with --door (which is itself one)
  bool TakesValue() const { return !valueName.empty(); }
};

inline constexpr OptionRow kOptions[] = {
    {OptionId::Help, "--help", "", "show this text and exit", false},
    {OptionId::Version, "--version", "", "show the version and exit", false},
    {OptionId::Door, "--door", "FILE",
     "run as a BBS door for the caller that the drop file FILE (DOOR32.SYS, DOOR.SYS, DORINFOx.DEF, "
     "CHAIN.TXT, PCBOARD.SYS or CALLINFO.BBS) names",
     true},
    {OptionId::Stdio, "--stdio", "", "the caller is on standard input and output", true},
    {OptionId::Forms, "--forms", "DIR", "each call's form goes in a new directory inside DIR", true},
    {OptionId::Idle, "--idle", "SECONDS", "end the call after that long without a key (600; 0 never)", true},
    {OptionId::Charset, "--charset", "auto|cp437|utf8",
     "the caller's character set; auto (the default) learns it where the BBS passes bytes through, and "
     "takes typed UTF-8 and code page 437 alike",
     true},
    {OptionId::Utf8, "--utf8", "", "the caller's terminal takes UTF-8, not code page 437 (--charset utf8)",
     true},
    {OptionId::Log, "--log", "FILE", "append the line for the BBS's log to FILE as well", true},
    {OptionId::Node, "--node", "N", "the node number (0 to 99999), whatever the drop file says", true},
};

// What the command line asks for.
struct CommandLine {
  enum class Action { Questionnaire, Help, Version, Door };
  Action action = Action::Questionnaire;
  DoorOptions door;  // for Action::Door
};

struct CommandLineResult {
  std::optional<CommandLine> line;
  std::string error;  // what is wrong with the command line, when line is empty
};

// Reads the arguments after the program's name. Every argument must be an option of kOptions
// (`--name value` or `--name=value` for one that takes a value); anything else is an error, and
// so is a value that is itself an option, an option given twice, a door option without --door,
// and --help or --version beside other arguments.
CommandLineResult ParseCommandLine(const std::vector<std::string>& args);

// True when the arguments ask for a door run (one of them is --door or --door=FILE): then the
// door reports what is wrong with them, under its rules for where messages go.
bool AsksForDoor(const std::vector<std::string>& args);

struct OptionsResult {
  std::optional<DoorOptions> options;
  std::string error;  // what is wrong with the command line, when options is empty
};

// The door's options from a command line that asks for a door run.
OptionsResult ParseDoorOptions(const std::vector<std::string>& args);

// The usage lines ("Usage: grelm ..." and the door's synopsis), each ending in "\n", for a usage
// error's message.
std::string UsageLines();
// The door's command line: "grelm --door FILE [--stdio] ...".
std::string DoorSynopsis();
// --help's lines for the options with door == `door`, each "  --name VALUE  help" wrapped to 80
// columns, ending in "\n".
std::string OptionHelp(bool door);

}  // namespace grelm::door
