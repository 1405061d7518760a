#include "door/drop_file.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace grelm::door {
namespace {

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Digits only, at most nine of them (so the value fits an int).
std::optional<long> Number(std::string_view text) {
  text = Trim(text);
  if (text.empty() || text.size() > 9) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Door kits break on values beyond 32767: those, zero and non-numbers mean no limit.
std::optional<long> TimeValue(std::string_view text) {
  const std::optional<long> value = Number(text);
  if (!value || *value < 1 || *value > 32767) return std::nullopt;
  return value;
}

// "COMn:" with n a number, in any case.
bool IsComPort(std::string_view text, long& port) {
  text = Trim(text);
  if (text.size() < 5 || text.back() != ':') return false;
  const std::string_view head = text.substr(0, 3);
  const bool com = (head[0] == 'C' || head[0] == 'c') && (head[1] == 'O' || head[1] == 'o') &&
                   (head[2] == 'M' || head[2] == 'm');
  if (!com) return false;
  const std::optional<long> number = Number(text.substr(3, text.size() - 4));
  if (!number) return false;
  port = *number;
  return true;
}

// A baud rate: its leading digits ("2400", "2400 BAUD,N,8,1"). Anything else, or a rate below any
// modem's, is no rate: the line is taken as fast.
long LineRate(std::string_view text) {
  text = Trim(text);
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  const std::optional<long> rate = Number(text.substr(0, digits));
  return rate && *rate >= 50 ? *rate : 0;
}

DropFileResult Fault(int line, std::string fault) { return {std::nullopt, line, -1, std::move(fault)}; }
DropFileResult FaultAt(int offset, std::string fault) { return {std::nullopt, 0, offset, std::move(fault)}; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// `text` is `word` (upper case) in any case, blanks around it aside.
bool IsWord(std::string_view text, std::string_view word) {
  text = Trim(text);
  return text.size() == word.size() &&
         std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) { return Upper(a) == b; });
}

// The last part of a path, in upper case; both separators count, as a BBS on Windows writes them.
std::string BaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  std::string name;
  for (char c : path) name += Upper(c);
  return name;
}

std::string LineCountFault(const char* format, std::size_t need, std::size_t have) {
  return std::string("a ") + format + " needs at least " + std::to_string(need) + " lines, this one has " +
         std::to_string(have);
}

std::string Quoted(std::string_view value) {
  std::string out = "\"";
  for (unsigned char c : value.substr(0, 40)) out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  return out + "\"";
}

// The node's number, or the fault of its line: digits beyond the range are a number all the same.
std::optional<long> Node(std::string_view text, std::string& fault) {
  const std::optional<long> node = Number(text);
  if (node && *node <= kMaxNode) return node;
  const std::string_view digits = Trim(text);
  const bool allDigits = !digits.empty() && std::all_of(digits.begin(), digits.end(),
                                                        [](char c) { return c >= '0' && c <= '9'; });
  fault = "the node " + Quoted(text) +
          (allDigits ? " is out of range (0 to " + std::to_string(kMaxNode) + ")"
                     : std::string(" is not a number"));
  return std::nullopt;
}

DropFileResult Door32(const std::vector<std::string_view>& lines, long comm, bool stdio) {
  if (lines.size() < 11) {
    return Fault(0, "a DOOR32.SYS needs 11 lines, this one has " + std::to_string(lines.size()));
  }
  DropFile drop;
  drop.format = DropFile::Format::Door32;
  drop.comm = comm == 0 ? CommType::Local : comm == 1 ? CommType::Serial : CommType::Telnet;
  if (drop.comm != CommType::Local && !stdio) {
    const std::optional<long> handle = Number(lines[1]);
    // The usual "no handle": the BBS keeps the connection and puts the caller on the door's
    // standard input and output.
    if (!handle && Trim(lines[1]) == "-1") {
      return Fault(
          2,
          "the handle -1 hands over no connection; for a caller on standard input and output give --stdio");
    }
    if (!handle) return Fault(2, "the handle " + Quoted(lines[1]) + " is not a number");
    drop.handle = static_cast<int>(*handle);
    drop.handleLine = 2;
  }
  if (drop.comm == CommType::Serial) drop.lineRate = LineRate(lines[2]);
  if (std::optional<long> minutes = TimeValue(lines[8])) drop.secondsLeft = static_cast<int>(*minutes * 60);
  const std::optional<long> emulation = Number(lines[9]);
  if (!emulation || *emulation > 4) {
    return Fault(10, "the emulation " + Quoted(lines[9]) + " is not 0 (ASCII) or 1 to 4 (ANSI)");
  }
  drop.emulation = *emulation == 0 ? Emulation::Ascii : Emulation::Ansi;
  std::string nodeFault;
  const std::optional<long> node = Node(lines[10], nodeFault);
  if (!node) return Fault(11, nodeFault);
  drop.node = *node;
  return {drop, 0, -1, {}};
}

DropFileResult DoorSys(const std::vector<std::string_view>& lines, long port) {
  if (lines.size() < 20) {
    return Fault(0, "a DOOR.SYS needs at least 20 lines, this one has " + std::to_string(lines.size()));
  }
  DropFile drop;
  drop.format = DropFile::Format::DoorSys;
  drop.comm = port == 0 ? CommType::Local : CommType::Stdio;
  if (port != 0) drop.lineRate = LineRate(lines[1]);
  std::string nodeFault;
  const std::optional<long> node = Node(lines[3], nodeFault);
  if (!node) return Fault(4, nodeFault);
  drop.node = *node;
  if (std::optional<long> seconds = TimeValue(lines[17])) {
    drop.secondsLeft = static_cast<int>(*seconds);
  } else if (std::optional<long> minutes = TimeValue(lines[18])) {
    drop.secondsLeft = static_cast<int>(*minutes * 60);
  }
  const std::string_view mode = lines[19];
  if (IsWord(mode, "GR")) {
    drop.emulation = Emulation::Ansi;
  } else if (IsWord(mode, "NG") || IsWord(mode, "7E")) {
    drop.emulation = Emulation::Ascii;
  } else {
    return Fault(20, "the graphics mode " + Quoted(lines[19]) + " is not GR, NG or 7E");
  }
  return {drop, 0, -1, {}};
}

// The COM port of a DORINFOx.DEF: "COMn" (a colon after it allowed) or a bare number; 0 is the
// console.
std::optional<long> DorInfoPort(std::string_view text) {
  text = Trim(text);
  if (text.size() >= 3 && IsWord(text.substr(0, 3), "COM")) {
    text.remove_prefix(3);
    if (!text.empty() && text.back() == ':') text.remove_suffix(1);
    if (text.empty() || text.front() == ' ') return std::nullopt;
  }
  return Number(text);
}

DropFileResult DorInfo(const std::vector<std::string_view>& lines, long node) {
  if (lines.size() < 12) return Fault(0, LineCountFault("DORINFOx.DEF", 12, lines.size()));
  DropFile drop;
  drop.format = DropFile::Format::DorInfo;
  drop.node = node;
  const std::optional<long> port = DorInfoPort(lines[3]);
  if (!port) return Fault(4, "the COM port " + Quoted(lines[3]) + " is not 0, COM0 or COMn");
  drop.comm = *port == 0 ? CommType::Local : CommType::Stdio;
  // 1 is the IBM characters without ANSI's controls: the plain display as for 0.
  const std::optional<long> emulation = Number(lines[9]);
  if (!emulation || *emulation > 2) {
    return Fault(10,
                 "the emulation " + Quoted(lines[9]) + " is not 0 (ASCII), 1 (IBM characters) or 2 (ANSI)");
  }
  drop.emulation = *emulation == 2 ? Emulation::Ansi : Emulation::Ascii;
  if (std::optional<long> minutes = TimeValue(lines[11])) drop.secondsLeft = static_cast<int>(*minutes * 60);
  return {drop, 0, -1, {}};
}

DropFileResult Chain(const std::vector<std::string_view>& lines) {
  if (lines.size() < 21) return Fault(0, LineCountFault("CHAIN.TXT", 21, lines.size()));
  // WWIV, Synchronet and the others write the rate (or KB) on line 20 and the COM port on 21; the
  // older published table has a second log file's name on line 20 and both a line later.
  const bool logOn20 = !IsWord(lines[19], "KB") && !Number(lines[19]);
  const std::size_t rateLine = logOn20 ? 21 : 20;
  if (lines.size() < rateLine + 1) return Fault(0, LineCountFault("CHAIN.TXT", rateLine + 1, lines.size()));
  DropFile drop;
  drop.format = DropFile::Format::Chain;
  const std::string_view ansi = Trim(lines[13]);
  if (ansi != "0" && ansi != "1") return Fault(14, "the ANSI flag " + Quoted(lines[13]) + " is not 1 or 0");
  drop.emulation = ansi == "1" ? Emulation::Ansi : Emulation::Ascii;
  // Seconds, written by some BBSes with a fraction ("1200.00"): the whole seconds count.
  std::string_view seconds = Trim(lines[15]);
  if (const std::size_t point = seconds.find('.');
      point != std::string_view::npos && point > 0 && Number(seconds.substr(point + 1)).has_value()) {
    seconds = seconds.substr(0, point);
  }
  if (std::optional<long> value = TimeValue(seconds)) drop.secondsLeft = static_cast<int>(*value);
  const std::string_view rate = lines[rateLine - 1];
  const bool keyboard = IsWord(rate, "KB");
  if (!keyboard && !Number(rate)) {
    return Fault(static_cast<int>(rateLine),
                 "the baud rate " + Quoted(rate) + " is neither a number nor KB (local)");
  }
  const std::optional<long> port = Number(lines[rateLine]);
  if (!port) {
    return Fault(static_cast<int>(rateLine + 1),
                 "the COM port " + Quoted(lines[rateLine]) + " is not a number");
  }
  // Local takes both lines' word for it: a BBS may write its configured port (0 on a board
  // without modems) for a remote caller too, and a caller taken for the console would lose the
  // door's hang-up and stop handling.
  drop.comm = keyboard && *port == 0 ? CommType::Local : CommType::Stdio;
  if (drop.comm != CommType::Local) drop.lineRate = LineRate(rate);
  return {drop, 0, -1, {}};
}

// PCBoard's record of 128 bytes (and more in 14.5 and later; the rest is ignored), fields at
// byte offsets from 0, integers two bytes little-endian.
constexpr std::size_t kPcBoardRecord = 128;
constexpr std::size_t kPcBoardGraphics = 11;
constexpr std::size_t kPcBoardConnect = 18;  // five characters: the caller's speed or "Local"
constexpr std::size_t kPcBoardMinutesLeft = 109;

DropFileResult PcBoard(std::string_view bytes) {
  if (bytes.size() < kPcBoardRecord) {
    return Fault(0, "a PCBOARD.SYS needs " + std::to_string(kPcBoardRecord) + " bytes, this one has " +
                        std::to_string(bytes.size()));
  }
  DropFile drop;
  drop.format = DropFile::Format::PcBoard;
  const char graphics = bytes[kPcBoardGraphics];
  if (graphics == 'Y') {
    drop.emulation = Emulation::Ansi;
  } else if (graphics == 'N' || graphics == '7') {
    drop.emulation = Emulation::Ascii;
  } else {
    return FaultAt(kPcBoardGraphics,
                   "the graphics mode " + Quoted(bytes.substr(kPcBoardGraphics, 1)) + " is not Y, N or 7");
  }
  const std::string_view connect = bytes.substr(kPcBoardConnect, 5);
  drop.comm = IsWord(connect, "LOCAL") ? CommType::Local : CommType::Stdio;
  if (drop.comm != CommType::Local) drop.lineRate = LineRate(connect);
  const auto low = static_cast<unsigned char>(bytes[kPcBoardMinutesLeft]);
  const auto high = static_cast<unsigned char>(bytes[kPcBoardMinutesLeft + 1]);
  const auto minutes = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
  if (minutes > 0) drop.secondsLeft = minutes * 60;
  return {drop, 0, -1, {}};
}

DropFileResult CallInfo(const std::vector<std::string_view>& lines) {
  if (lines.size() < 28) return Fault(0, LineCountFault("CALLINFO.BBS", 28, lines.size()));
  DropFile drop;
  drop.format = DropFile::Format::CallInfo;
  if (std::optional<long> minutes = TimeValue(lines[4])) drop.secondsLeft = static_cast<int>(*minutes * 60);
  if (IsWord(lines[5], "COLOR")) {
    drop.emulation = Emulation::Ansi;
  } else if (IsWord(lines[5], "MONO")) {
    drop.emulation = Emulation::Ascii;
  } else {
    return Fault(6, "the graphics mode " + Quoted(lines[5]) + " is not COLOR or MONO");
  }
  if (IsWord(lines[27], "LOCAL")) {
    drop.comm = CommType::Local;
  } else if (IsWord(lines[27], "REMOTE")) {
    drop.comm = CommType::Stdio;
  } else {
    return Fault(28, Quoted(lines[27]) + " is neither LOCAL nor REMOTE");
  }
  return {drop, 0, -1, {}};
}

// DORINFO.DEF is node 1, DORINFO1.DEF to DORINFO9.DEF nodes 1 to 9, DORINFOA.DEF to DORINFOZ.DEF
// nodes 10 to 35; the name's node is in `node`, or the fault in `fault`.
bool IsDorInfoName(const std::string& name, long& node, std::string& fault) {
  constexpr std::string_view head = "DORINFO";
  constexpr std::string_view tail = ".DEF";
  if (name.size() < head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  const std::string middle = name.substr(head.size(), name.size() - head.size() - tail.size());
  node = 1;
  if (middle.empty()) return true;
  const char c = middle[0];
  if (middle.size() == 1 && c >= '1' && c <= '9') {
    node = c - '0';
  } else if (middle.size() == 1 && c >= 'A' && c <= 'Z') {
    node = 10 + (c - 'A');
  } else {
    fault = "the node " + Quoted(middle) + " in the name is not 1 to 9 or A to Z";
  }
  return true;
}

}  // namespace

DropFileResult ParseDropFile(std::string_view text, std::string_view path, bool stdio) {
  const std::string name = BaseName(path);
  if (name == "PCBOARD.SYS") return PcBoard(text);
  const std::vector<std::string_view> lines = SplitLines(text);
  long node = 1;
  std::string nameFault;
  if (IsDorInfoName(name, node, nameFault)) {
    if (!nameFault.empty()) return Fault(0, nameFault);
    if (lines.empty()) return Fault(0, "the file is empty");
    return DorInfo(lines, node);
  }
  if (name == "CHAIN.TXT" || name == "CALLINFO.BBS") {
    if (lines.empty()) return Fault(0, "the file is empty");
    return name == "CHAIN.TXT" ? Chain(lines) : CallInfo(lines);
  }
  if (lines.empty()) return Fault(0, "the file is empty");
  long port = 0;
  if (IsComPort(lines[0], port)) return DoorSys(lines, port);
  const std::optional<long> comm = Number(lines[0]);
  if (!comm) {
    return Fault(
        1, Quoted(lines[0]) + " is neither a DOOR32.SYS comm type (0, 1 or 2) nor a DOOR.SYS port (COMn:)");
  }
  if (*comm > 2) return Fault(1, "the comm type " + std::to_string(*comm) + " is not 0, 1 or 2");
  return Door32(lines, *comm, stdio);
}

std::string DropFileMessage(std::string_view file, int line, std::string_view fault) {
  std::string message = "grelm: ";
  message += file;
  message += ": ";
  if (line > 0) message += "line " + std::to_string(line) + ": ";
  message += fault;
  return message;
}

std::string DropFileMessage(std::string_view file, const DropFileResult& result) {
  if (result.offset < 0) return DropFileMessage(file, result.line, result.fault);
  return DropFileMessage(file, 0, "offset " + std::to_string(result.offset) + ": " + result.fault);
}

}  // namespace grelm::door
