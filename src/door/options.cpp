#include "door/options.h"

#include <algorithm>

namespace grelm::door {

const char* const kDoorUsage =
    "  --door FILE    run as a BBS door for the caller that the drop file FILE\n"
    "                 (DOOR32.SYS or DOOR.SYS) names\n"
    "  --stdio        (door) the caller is on standard input and output\n"
    "  --forms DIR    (door) each call's form goes in a new directory inside DIR\n"
    "  --idle SECONDS (door) end the call after that long without a key (600; 0 never)\n"
    "  --utf8         (door) the caller's terminal takes UTF-8, not code page 437\n";

namespace {

// A whole number of seconds from 0 to a day's worth; nothing else.
std::optional<int> ReadSeconds(const std::string& text) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int value = std::stoi(text);
  if (value > 86400) return std::nullopt;
  return value;
}

}  // namespace

bool AsksForDoor(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--door") != args.end();
}

OptionsResult ParseDoorOptions(const std::vector<std::string>& args) {
  DoorOptions options;
  bool haveDoor = false;
  auto fail = [](std::string message) { return OptionsResult{std::nullopt, std::move(message)}; };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool takesValue = arg == "--door" || arg == "--forms" || arg == "--idle";
    if (takesValue && (i + 1 >= args.size() || args[i + 1].empty())) {
      return fail(arg + " needs a value");
    }
    if (arg == "--door") {
      if (haveDoor) return fail("--door given twice");
      haveDoor = true;
      options.dropFile = args[++i];
    } else if (arg == "--forms") {
      options.formsDir = args[++i];
    } else if (arg == "--idle") {
      const std::optional<int> seconds = ReadSeconds(args[i + 1]);
      if (!seconds)
        return fail("--idle takes a number of seconds from 0 to 86400, not \"" + args[i + 1] + "\"");
      options.idleSeconds = *seconds;
      ++i;
    } else if (arg == "--stdio") {
      options.stdio = true;
    } else if (arg == "--utf8") {
      options.utf8 = true;
    } else {
      return fail("unknown option \"" + arg + "\"");
    }
  }
  if (!haveDoor) return fail("--door FILE is missing");
  return {options, {}};
}

}  // namespace grelm::door
