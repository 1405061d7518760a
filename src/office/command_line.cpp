#include "office/command_line.h"

#include <algorithm>

namespace grelm::office {
namespace {

constexpr std::string_view kAbout =
    "Checks Zorva application forms (APPLY.FRM, UPDATE.FRM) exactly, or writes them as JSON or CSV.\n"
    "A directory stands for every *.FRM file below it; - reads forms from standard input, one after the\n"
    "other, each beginning with header line 1.\n"
    "Exit status: 0 every file is a form, 1 some file is not, 2 a usage error or a file that cannot be "
    "read.\n";

const OptionRow* Find(std::span<const OptionRow> options, std::string_view name) {
  for (const OptionRow& row : options) {
    if (row.name == name || (!row.shortName.empty() && row.shortName == name)) return &row;
  }
  return nullptr;
}

std::string Synopsis(const CommandRow& command) {
  std::string text = "grelm-form " + std::string(command.name);
  for (const OptionRow& option : command.options) {
    text += " [" + std::string(option.name);
    if (option.TakesValue()) text += " " + std::string(option.valueName);
    text += "]";
  }
  return text + " [" + std::string(kCommonOptions[0].name) + "] " + std::string(command.operands);
}

OfficeLineResult Fail(std::string message) { return {std::nullopt, std::move(message)}; }

}  // namespace

bool OfficeLine::Has(OptionId option) const {
  return std::find(options.begin(), options.end(), option) != options.end();
}

OfficeLineResult ParseOfficeLine(const std::vector<std::string>& args,
                                 std::string (*shown)(const std::string&)) {
  OfficeLine line;
  if (args.size() == 1) {
    if (const OptionRow* alone = Find(kProgramOptions, args[0])) {
      line.action = alone->id == OptionId::Help ? OfficeLine::Action::Help : OfficeLine::Action::Version;
      return {line, {}};
    }
  }
  if (args.empty()) return Fail("no command given");
  if (args[0] == "help") {
    line.action = OfficeLine::Action::Help;
    return {line, {}};
  }
  const auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [&](const CommandRow& row) { return row.name == args[0]; });
  if (command == std::end(kCommands)) return Fail("unknown command '" + shown(args[0]) + "'");
  line.command = command->id;
  bool options = true;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options && arg == "--") {
      options = false;
      continue;
    }
    if (!options || arg.size() < 2 || arg[0] != '-') {
      line.files.push_back(arg);
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string> value;
    if (const std::size_t equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = name.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    const OptionRow* row = Find(command->options, name);
    if (!row) row = Find(kCommonOptions, name);
    if (!row) {
      return Fail("unknown option '" + shown(std::string(name)) + "' for " + std::string(command->name));
    }
    if (!row->TakesValue() && value) return Fail(std::string(row->name) + " takes no value");
    if (row->id == OptionId::Help) {
      line.action = OfficeLine::Action::Help;
      return {line, {}};
    }
    line.options.push_back(row->id);
  }
  if (std::count(line.files.begin(), line.files.end(), "-") > 1) {
    return Fail("'-' given twice: standard input is read once");
  }
  if (line.files.empty()) return Fail("no FILE given");
  return {line, {}};
}

std::string OfficeUsage() {
  std::string text;
  for (const CommandRow& command : kCommands) {
    text += (text.empty() ? "Usage: " : "       ") + Synopsis(command) + "\n";
  }
  text += "       grelm-form help\n";
  return text + std::string(kAbout);
}

std::string OfficeHelp() {
  std::string text = OfficeUsage() + "\n";
  auto row = [&](std::string head, std::string_view help) {
    head.resize(std::max<std::size_t>(head.size() + 2, 22), ' ');
    text += head + std::string(help) + "\n";
  };
  for (const CommandRow& command : kCommands) {
    row("  " + std::string(command.name) + " " + std::string(command.operands), command.help);
    for (const OptionRow& option : command.options) row("    " + std::string(option.name), option.help);
  }
  text += "  every command:\n";
  for (const OptionRow& option : kCommonOptions) {
    row("    " + std::string(option.name) +
            (option.shortName.empty() ? "" : ", " + std::string(option.shortName)),
        option.help);
  }
  for (const OptionRow& option : kProgramOptions) {
    row("  " + std::string(option.name) +
            (option.shortName.empty() ? "" : ", " + std::string(option.shortName)),
        option.help);
  }
  return text;
}

}  // namespace grelm::office
