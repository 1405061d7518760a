#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace grelm::door {

// How the BBS hands the caller over.
enum class CommType {
  Local,   // the sysop at the console: the process's own terminal
  Serial,  // a serial line on an inherited descriptor
  Telnet,  // a connected telnet socket on an inherited descriptor
  Stdio,   // the caller on standard input and output
};

enum class Emulation { Ascii, Ansi };

// What a drop file tells the door. DOOR32.SYS: line 1 comm type, 2 handle, 3 the serial line's
// rate, 9 minutes left, 10 emulation, 11 node. DOOR.SYS: line 1 COMn:, 2 the line's rate, 4 node,
// 18 seconds left, 19 minutes left, 20 GR/NG/7E. Every other line is ignored.
struct DropFile {
  enum class Format { Door32, DoorSys };
  Format format = Format::Door32;
  CommType comm = CommType::Local;
  int handle = -1;  // the descriptor of Serial and Telnet
  int handleLine = 0;
  long node = 0;
  // The caller's line speed in bits per second, for a serial line only (a telnet call's rate means
  // nothing); 0: not given, or no number the door can use.
  long lineRate = 0;
  std::optional<int> secondsLeft;  // none: no limit
  Emulation emulation = Emulation::Ansi;
};

struct DropFileResult {
  std::optional<DropFile> drop;
  int line = 0;  // the line at fault (0: the file as a whole)
  std::string fault;
};

// Takes a drop file's text apart, CR LF or LF lines; which of the two formats it is shows in its
// first line. With `stdio` (the caller is on standard input and output whatever the file says) a
// DOOR32.SYS's handle is not read: a BBS that starts its doors on a pseudo-terminal writes one that
// means nothing, or none.
DropFileResult ParseDropFile(std::string_view text, bool stdio = false);

// The message for standard error: "grelm: FILE: line N: FAULT" (no line for the whole file).
std::string DropFileMessage(std::string_view file, int line, std::string_view fault);

}  // namespace grelm::door
