#pragma once
#include <optional>
#include <string>
#include <vector>

namespace grelm::door {

// `grelm --door FILE [--stdio] [--forms DIR] [--idle SECONDS] [--utf8]`.
struct DoorOptions {
  std::string dropFile;
  bool stdio = false;  // the caller is on standard input and output, whatever the drop file says
  std::string formsDir = ".";
  int idleSeconds = 600;  // 0: never
  bool utf8 = false;
};

struct OptionsResult {
  std::optional<DoorOptions> options;
  std::string error;  // what is wrong with the command line, when options is empty
};

// True when the arguments ask for a door run (one of them is --door); otherwise the command line
// is none of the door's business.
bool AsksForDoor(const std::vector<std::string>& args);

// Reads the arguments after the program's name.
OptionsResult ParseDoorOptions(const std::vector<std::string>& args);

// The usage text's lines for the door's options, each ending in "\n".
extern const char* const kDoorUsage;
// The door's command line, for --help and for a usage error's message.
inline constexpr char kDoorSynopsis[] = "grelm --door FILE [--stdio] [--forms DIR] [--idle SECONDS] [--utf8]";

}  // namespace grelm::door
