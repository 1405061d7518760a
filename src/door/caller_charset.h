#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/drop_file.h"

namespace grelm::door {

// --charset: what the caller's terminal speaks.
enum class DoorCharset {
  Auto,   // learnt where the BBS passes bytes through; code page 437 behind a BBS that converts
  Cp437,  // code page 437 both ways
  Utf8,   // UTF-8 both ways
};

// How the door's output goes to the caller.
enum class OutputCharset {
  Cp437,
  Utf8,
  Learn,  // the caller's terminal is asked before the first screen (CharsetProbe)
};

// The output's character set for `charset` on a connection of kind `comm`. Under auto a BBS that
// hands the door its standard I/O or its own terminal converts code page 437 for the caller
// itself, so only a connection it passes through unchanged (telnet, a serial line) is learnt.
// An ASCII caller's plain display needs no answer.
OutputCharset ChooseOutputCharset(DoorCharset charset, CommType comm, Emulation emulation);
// Under auto a key's bytes are taken as UTF-8 where they make a character, else as code page 437.
inline bool KeysEither(DoorCharset charset) { return charset == DoorCharset::Auto; }

// What a telnet terminal type says of the caller's character set.
enum class TypeSays { Utf8, Cp437, Nothing };
// xterm* is UTF-8; ansi-bbs, syncterm, pcansi and ansi* are code page 437 (any case).
TypeSays ClassifyTerminalType(std::string_view name);

struct CursorReport {
  int row = 0;
  int column = 0;
};
// A cursor position report, ESC [ row ; column R, as the whole of `bytes` (an empty number is 1).
std::optional<CursorReport> ParseCursorReport(std::string_view bytes);

// Takes the answer to the door's one cursor request out of the caller's bytes, whenever it comes,
// so that it never becomes keys: the first report after the request is taken, and nothing after
// it. The start of one at the end of a read is held until the next read shows what it is, or the
// reader gives up waiting (Release).
class CursorReportCatcher {
 public:
  // The request went out.
  void Watch() { watching_ = true; }
  // Takes a report out of `data`; the positions in `marks` move with the bytes they mark.
  void Take(std::string& data, std::vector<std::size_t>& marks);
  bool Holding() const { return !held_.empty(); }
  // The bytes held are the caller's after all: appended to `data`.
  void Release(std::string& data);
  // The report taken, once.
  std::optional<CursorReport> TakeReport();

 private:
  bool watching_ = false;
  std::string held_;
  std::optional<CursorReport> report_;
};

// Learns the caller's character set before the first screen: a telnet terminal type that tells
// it, else how far a two-byte UTF-8 character moved the cursor (one column: UTF-8; two: code page
// 437, which shows each byte). Whatever has not told by Decide is code page 437; nothing that
// comes after it changes the answer.
class CharsetProbe {
 public:
  // From column 1, the character é, then the cursor request.
  static constexpr std::string_view kRequest = "\r\xc3\xa9\x1b[6n";
  // Back to column 1, and what the request wrote erased.
  static constexpr std::string_view kErase = "\r\x1b[K";

  // `terminalType`: a telnet terminal type is asked for too.
  explicit CharsetProbe(bool terminalType) : typePending_(terminalType) {}

  // The terminal type has come (`name`, maybe empty) or will not.
  void TerminalType(std::string_view name);
  void Report(CursorReport report);
  // Nothing more need come.
  bool Settled() const;
  // The wait is over.
  void Decide() { decided_ = true; }
  bool Utf8() const;

 private:
  bool typePending_;
  TypeSays type_ = TypeSays::Nothing;
  std::optional<bool> reportSaysUtf8_;
  bool decided_ = false;
};

}  // namespace grelm::door
