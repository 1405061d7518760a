#include "door/options.h"

#include <algorithm>
#include <array>

namespace grelm::door {
namespace {

constexpr std::size_t kOptionCount = std::size(kOptions);
constexpr std::size_t kHelpWidth = 80;

// A whole number of seconds from 0 to a day's worth; nothing else.
std::optional<int> ReadSeconds(const std::string& text) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int value = std::stoi(text);
  if (value > 86400) return std::nullopt;
  return value;
}

// An argument as a message shows it: quoted, cut at 60 bytes, control and 8-bit bytes as "?", so
// that no command line can drive the terminal the message reaches.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text.substr(0, 60)) out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  if (text.size() > 60) out += "...";
  return out + "\"";
}

const OptionRow* Find(std::string_view name) {
  for (const OptionRow& row : kOptions) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

std::size_t IndexOf(const OptionRow& row) { return static_cast<std::size_t>(&row - kOptions); }

bool LooksLikeOption(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

// A value that looks like an option is most likely a forgotten value: `--forms --door d32.sys`.
// No option begins with a digit, so "-5" stays a value (and a wrong one for --idle).
bool ValueIsAnOption(std::string_view value) {
  return LooksLikeOption(value) && !(value[1] >= '0' && value[1] <= '9');
}

std::string Usage(const OptionRow& row) {
  std::string text(row.name);
  if (row.TakesValue()) text += " " + std::string(row.valueName);
  return text;
}

CommandLineResult Fail(std::string message) { return {std::nullopt, std::move(message)}; }

}  // namespace

CommandLineResult ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  std::array<bool, kOptionCount> given{};
  const OptionRow* doorOption = nullptr;  // the first door option given
  const OptionRow* alone = nullptr;       // --help or --version
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!LooksLikeOption(arg)) return Fail("unexpected argument " + Quoted(arg));
    std::string_view name = arg;
    std::optional<std::string> value;
    if (const std::size_t equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = name.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    const OptionRow* row = Find(name);
    if (!row) return Fail("unknown option " + Quoted(name));
    if (given[IndexOf(*row)]) return Fail(std::string(row->name) + " given twice");
    given[IndexOf(*row)] = true;
    if (!row->TakesValue() && value) return Fail(std::string(row->name) + " takes no value");
    if (row->TakesValue() && !value) {
      if (i + 1 >= args.size() || args[i + 1].empty()) return Fail(std::string(row->name) + " needs a value");
      if (ValueIsAnOption(args[i + 1])) {
        return Fail(std::string(row->name) + " needs a value, not the option " + Quoted(args[i + 1]) +
                    " (a value that begins with - is written " + std::string(row->name) + "=VALUE)");
      }
      value = args[++i];
    }
    if (row->TakesValue() && value->empty()) return Fail(std::string(row->name) + " needs a value");
    if (row->door && !doorOption) doorOption = row;
    switch (row->id) {
      case OptionId::Help:
      case OptionId::Version:
        if (!alone) alone = row;
        break;
      case OptionId::Door:
        line.door.dropFile = *value;
        break;
      case OptionId::Stdio:
        line.door.stdio = true;
        break;
      case OptionId::Forms:
        line.door.formsDir = *value;
        break;
      case OptionId::Idle: {
        const std::optional<int> seconds = ReadSeconds(*value);
        if (!seconds) return Fail("--idle takes a number of seconds from 0 to 86400, not " + Quoted(*value));
        line.door.idleSeconds = *seconds;
        break;
      }
      case OptionId::Charset:
        if (*value == "auto") {
          line.door.charset = DoorCharset::Auto;
        } else if (*value == "cp437") {
          line.door.charset = DoorCharset::Cp437;
        } else if (*value == "utf8") {
          line.door.charset = DoorCharset::Utf8;
        } else {
          return Fail("--charset takes auto, cp437 or utf8, not " + Quoted(*value));
        }
        break;
      case OptionId::Utf8:
        break;
      case OptionId::Log:
        line.door.logFile = *value;
        break;
      case OptionId::Node: {
        const std::string& text = *value;
        const bool digits =
            !text.empty() && text.size() <= 5 &&
            std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits) return Fail("--node takes a number from 0 to 99999, not " + Quoted(text));
        line.door.node = std::stol(text);
        break;
      }
    }
  }
  const auto wasGiven = [&given](OptionId id) {
    for (const OptionRow& row : kOptions) {
      if (row.id == id) return given[IndexOf(row)];
    }
    return false;
  };
  const bool utf8 = wasGiven(OptionId::Utf8);
  if (utf8 && wasGiven(OptionId::Charset) && line.door.charset != DoorCharset::Utf8) {
    return Fail("--utf8 means --charset utf8, and --charset says otherwise");
  }
  if (utf8) line.door.charset = DoorCharset::Utf8;
  if (alone) {
    if (args.size() > 1) return Fail(std::string(alone->name) + " takes no other arguments");
    line.action = alone->id == OptionId::Help ? CommandLine::Action::Help : CommandLine::Action::Version;
    return {line, {}};
  }
  if (doorOption) {
    if (line.door.dropFile.empty()) return Fail("--door FILE is missing");
    line.action = CommandLine::Action::Door;
  }
  return {line, {}};
}

bool AsksForDoor(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& arg) { return arg == "--door" || arg.rfind("--door=", 0) == 0; });
}

OptionsResult ParseDoorOptions(const std::vector<std::string>& args) {
  const CommandLineResult parsed = ParseCommandLine(args);
  if (!parsed.line) return {std::nullopt, parsed.error};
  if (parsed.line->action != CommandLine::Action::Door) return {std::nullopt, "--door FILE is missing"};
  return {parsed.line->door, {}};
}

std::string DoorSynopsis() {
  std::string text = "grelm";
  for (const OptionRow& row : kOptions) {
    if (!row.door) continue;
    text += row.id == OptionId::Door ? " " + Usage(row) : " [" + Usage(row) + "]";
  }
  return text;
}

std::string UsageLines() {
  std::string text = "Usage: grelm";
  for (const OptionRow& row : kOptions) {
    if (row.door) continue;
    text += "\n       grelm " + Usage(row);
  }
  return text + "\n       " + DoorSynopsis() + "\n";
}

std::string OptionHelp(bool door) {
  std::size_t column = 0;
  for (const OptionRow& row : kOptions) column = std::max(column, Usage(row).size());
  const std::string indent(2 + column + 1, ' ');
  std::string text;
  for (const OptionRow& row : kOptions) {
    if (row.door != door) continue;
    std::string head = "  " + Usage(row);
    head.resize(indent.size(), ' ');
    std::string words(row.help);
    if (row.door && row.id != OptionId::Door) words = "(door) " + words;
    // Word-wrapped to the width, each further line under the first.
    std::string shown = head;
    bool first = true;
    std::size_t at = 0;
    while (at < words.size()) {
      std::size_t end = words.find(' ', at);
      if (end == std::string::npos) end = words.size();
      const std::string_view word = std::string_view(words).substr(at, end - at);
      if (!first && shown.size() + 1 + word.size() > kHelpWidth) {
        text += shown + "\n";
        shown = indent;
        first = true;
      }
      if (!first) shown += ' ';
      shown += word;
      first = false;
      at = end + 1;
    }
    text += shown + "\n";
  }
  return text;
}

}  // namespace grelm::door
