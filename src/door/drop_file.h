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

// The highest node number a drop file (or the command line) may give.
inline constexpr long kMaxNode = 99999;

// What a drop file tells the door; every line or field not named here is ignored.
// DOOR32.SYS: line 1 comm type, 2 handle, 3 the serial line's rate, 9 minutes left, 10 emulation,
// 11 node. DOOR.SYS: line 1 COMn:, 2 the line's rate, 4 node, 18 seconds left, 19 minutes left,
// 20 GR/NG/7E. DORINFOx.DEF: line 4 COM port, 10 emulation, 12 minutes left, the node from the
// name. CHAIN.TXT: line 14 ANSI, 16 seconds left, 20 rate or KB, 21 COM port (a line later
// where line 20 is a log file's name, as in the oldest table). PCBOARD.SYS (a binary record): offset 11
// graphics mode, 18 connect speed or "Local", 109 minutes left. CALLINFO.BBS: line 5 minutes left, 6
// COLOR/MONO, 28 LOCAL/REMOTE.
struct DropFile {
  enum class Format { Door32, DoorSys, DorInfo, Chain, PcBoard, CallInfo };
  Format format = Format::Door32;
  CommType comm = CommType::Local;
  int handle = -1;  // the descriptor of Serial and Telnet
  int handleLine = 0;
  // The node number: the file's own, or 1 for a format that gives none. It names the call's
  // form folder only, so the command line may replace it whatever the format (OverrideNode).
  long node = 1;
  // The caller's line speed in bits per second, for a serial line only (a telnet call's rate means
  // nothing); 0: not given, or no number the door can use.
  long lineRate = 0;
  std::optional<int> secondsLeft;  // none: no limit
  Emulation emulation = Emulation::Ansi;

  void OverrideNode(long number) { node = number; }
};

struct DropFileResult {
  std::optional<DropFile> drop;
  int line = 0;     // the line at fault (0: the file as a whole)
  int offset = -1;  // in a binary record, the byte offset at fault instead of a line
  std::string fault;
};

// Takes a drop file's bytes apart. The name (a path: only its last part counts, in any case)
// picks DORINFOx.DEF, CHAIN.TXT, PCBOARD.SYS or CALLINFO.BBS; any other name is a DOOR32.SYS or a
// DOOR.SYS, told apart by the first line. Text formats take CR LF or LF lines. With `stdio` (the
// caller is on standard input and output whatever the file says) a DOOR32.SYS's handle is not
// read: a BBS that starts its doors on a pseudo-terminal writes one that means nothing, or none.
DropFileResult ParseDropFile(std::string_view text, std::string_view name = {}, bool stdio = false);

// The message for standard error: "grelm: FILE: line N: FAULT" (no line for the whole file).
std::string DropFileMessage(std::string_view file, int line, std::string_view fault);
// The same for a parse's fault, with "offset N: " for a binary record's field.
std::string DropFileMessage(std::string_view file, const DropFileResult& result);

}  // namespace grelm::door
