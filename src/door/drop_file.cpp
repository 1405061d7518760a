#include "door/drop_file.h"

#include <algorithm>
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

DropFileResult Fault(int line, std::string fault) { return {std::nullopt, line, std::move(fault)}; }

std::string Quoted(std::string_view value) {
  std::string out = "\"";
  for (unsigned char c : value.substr(0, 40)) out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  return out + "\"";
}

constexpr long kMaxNode = 99999;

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
  return {drop, 0, {}};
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
  const std::string_view mode = Trim(lines[19]);
  auto is = [&](std::string_view word) {
    return mode.size() == word.size() &&
           std::equal(mode.begin(), mode.end(), word.begin(), [](char a, char b) {
             return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 32) : a) == b;
           });
  };
  if (is("GR")) {
    drop.emulation = Emulation::Ansi;
  } else if (is("NG") || is("7E")) {
    drop.emulation = Emulation::Ascii;
  } else {
    return Fault(20, "the graphics mode " + Quoted(lines[19]) + " is not GR, NG or 7E");
  }
  return {drop, 0, {}};
}

}  // namespace

DropFileResult ParseDropFile(std::string_view text, bool stdio) {
  const std::vector<std::string_view> lines = SplitLines(text);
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

}  // namespace grelm::door
