#pragma once
#include <chrono>
#include <cstdint>
#include <vector>

#include "console/keys.h"
#include "console/terminal_profile.h"

namespace grelm {

// How long a lone Esc waits for the rest of a sequence before it counts as the Esc key, and a CR
// for the LF or NUL of the same Enter, on a fast line.
inline constexpr std::chrono::milliseconds kEscWait{30};
// How long each further byte of a UTF-8 character may take.
inline constexpr std::chrono::milliseconds kUtf8Wait{1000};

// The Esc wait on a line of `bitsPerSecond` (0: not known): three characters of ten bits each
// (a sequence's next byte, or the LF of a CR LF, may come a whole character later), never less
// than kEscWait. 100 ms at 300 baud.
std::chrono::milliseconds EscWaitAtSpeed(long bitsPerSecond);

// Turns the terminal's bytes into keystrokes: UTF-8 text, or code page 437 bytes under a profile
// that says so, and the keys of the profile's terminals. Pure: no I/O, no clock; the caller says
// when the Esc wait has run out or the input has ended by calling Flush.
//
// Enter arrives as CR, LF, CR LF or CR NUL: an LF or NUL straight after a CR, before the Esc
// wait runs out, belongs to that Enter. Later, an LF is a key of its own and a NUL the doorway
// prefix again. Every byte source (terminal, pipe, file, a door's connection) gets this rule here;
// a connection whose Enter is always CR LF or CR NUL marks the second byte, and FeedEnterEnd
// folds it however late it comes.
class KeyDecoder {
 public:
  // `escWait`: how long a partial sequence, or a CR, waits for its next byte (EscWaitAtSpeed).
  explicit KeyDecoder(const TerminalProfile& profile = {}, std::chrono::milliseconds escWait = kEscWait)
      : escWait_(escWait),
        ansiBbsKeys_(profile.ansiBbsKeys),
        cp437Bytes_(profile.text != TerminalProfile::Text::Locale),
        either_(profile.eitherKeys) {}

  // Feeds one byte; appends every key it completes to `out`.
  void Feed(std::uint8_t byte, std::vector<Key>& out);
  // The LF or NUL that the link says ends the CR fed just before it: part of that Enter at any
  // gap. Fed as any byte when no CR came just before it.
  void FeedEnterEnd(std::uint8_t byte, std::vector<Key>& out);
  // The Esc wait ran out (or the input ended): completes whatever is pending.
  void Flush(std::vector<Key>& out);
  // True while a partial sequence waits for more bytes, or a CR for the LF or NUL that may follow.
  bool Pending() const;
  // How long the caller waits for the next byte while Pending, before calling Flush.
  std::chrono::milliseconds PendingWait() const;

 private:
  enum class State : std::uint8_t {
    Ground,
    Esc,       // an ESC; alone it is the Esc key
    Sequence,  // CSI (ESC [) or SS3 (ESC O) up to its final byte
    LinuxFn,   // ESC [ [: one more byte names F1-F5 (Linux console)
    Utf8,      // the continuation bytes of a character
    ScanCode,  // a NUL; the next byte is a PC scan code
  };

  void FeedGround(std::uint8_t byte, std::vector<Key>& out);
  void FeedEsc(std::uint8_t byte, std::vector<Key>& out);
  void FeedSequence(std::uint8_t byte, std::vector<Key>& out);
  void FeedLinuxFn(std::uint8_t byte, std::vector<Key>& out);
  void FeedUtf8(std::uint8_t byte, std::vector<Key>& out);
  void FeedScanCode(std::uint8_t byte, std::vector<Key>& out);
  bool StartUtf8(std::uint8_t lead, bool alt);
  void StartEither(std::uint8_t byte, bool alt, std::vector<Key>& out);
  void EndEither(std::vector<Key>& out);
  void AppendToSequence(std::uint8_t byte);
  Key SequenceKey() const;

  std::chrono::milliseconds escWait_;
  State state_ = State::Ground;
  char seq_[32] = {};  // the sequence after its ESC, introducer first; the rest of a
                       // longer one is consumed but not kept
  std::uint8_t seqLen_ = 0;
  char32_t cp_ = 0;
  char32_t cpMin_ = 0;         // below this the character was encoded overlong
  std::uint8_t utf8Need_ = 0;  // continuation bytes still due
  bool altChar_ = false;       // the character came after an ESC: Alt+character
  bool afterCr_ = false;       // an LF or NUL straight after a CR is part of the same Enter
  bool lastWasCr_ = false;     // the last byte fed was a CR's Enter, whatever the wait since
  bool ansiBbsKeys_ = false;
  bool cp437Bytes_ = false;  // every byte 0x80-0xFF is the code page 437 character it names
  bool either_ = false;      // UTF-8 where the bytes make a character, else code page 437
  // Under either_: the bytes of the character begun, given back as code page 437 when they turn
  // out to be none.
  std::uint8_t held_[4] = {};
  std::uint8_t heldLen_ = 0;
};

}  // namespace grelm
