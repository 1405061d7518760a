#pragma once
// grelm-form's command line, written once: the parser, the usage and --help are made from these
// tables, and so can completions and manuals be.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace grelm::office {

enum class Command { Check, Json, Csv };
enum class OptionId { Help, Version, Ndjson, Spreadsheet, List, ListNul, Summary };

struct OptionRow {
  OptionId id;
  std::string_view name;       // "--ndjson"
  std::string_view shortName;  // "-h"; empty when there is none
  std::string_view valueName;  // the value's name; empty for an option without a value
  std::string_view help;       // one sentence
  bool TakesValue() const { return !valueName.empty(); }
};

struct CommandRow {
  Command id;
  std::string_view name;      // "check"
  std::string_view operands;  // "FILE..."
  std::string_view help;      // one sentence
  std::span<const OptionRow> options;
};

// The options that stand alone, instead of a command.
inline constexpr OptionRow kProgramOptions[] = {
    {OptionId::Help, "--help", "-h", "", "show this text and exit"},
    {OptionId::Version, "--version", "", "", "show the version and exit"},
};
// The options every command takes, after its own.
inline constexpr OptionRow kCommonOptions[] = {
    {OptionId::Summary, "--summary", "", "", "a last line on standard error counting files and forms"},
    {OptionId::Help, "--help", "-h", "", "show this text and exit"},
};
inline constexpr OptionRow kCheckOptions[] = {
    {OptionId::List, "-l", "", "", "only the names of the files rejected or unreadable"},
    {OptionId::ListNul, "-0", "", "", "as -l, each name ended by a NUL byte"},
};
inline constexpr OptionRow kJsonOptions[] = {
    {OptionId::Ndjson, "--ndjson", "", "", "one object a line instead of one JSON array"},
};
inline constexpr OptionRow kCsvOptions[] = {
    {OptionId::Spreadsheet, "--spreadsheet", "", "",
     "every field quoted, a ' before = + - @ (see the manual)"},
};
inline constexpr CommandRow kCommands[] = {
    {Command::Check, "check", "FILE...", "nothing for a whole form, one FILE:LINE line per fault",
     kCheckOptions},
    {Command::Json, "json", "FILE...", "the whole forms as JSON objects", kJsonOptions},
    {Command::Csv, "csv", "FILE...", "the whole forms as CSV rows under a header row", kCsvOptions},
};

struct OfficeLine {
  enum class Action { Help, Version, Run };
  Action action = Action::Run;
  Command command = Command::Check;
  std::vector<OptionId> options;  // the command's options given
  std::vector<std::string> files;
  bool Has(OptionId option) const;
};

struct OfficeLineResult {
  std::optional<OfficeLine> line;
  std::string error;  // what is wrong, when line is empty
};

// The arguments after the program's name; `help`, or --help after a command, asks for the usage. `shown`
// turns an argument into the text a message shows.
OfficeLineResult ParseOfficeLine(const std::vector<std::string>& args,
                                 std::string (*shown)(const std::string&));

// The usage: one synopsis line per command, then what the program does; "\n" line ends.
std::string OfficeUsage();
// --help: the usage, then each command and option with its help.
std::string OfficeHelp();

}  // namespace grelm::office
