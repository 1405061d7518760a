#include "console/key_decoder.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>

#include "console/cp437.h"

namespace grelm {
namespace {

constexpr std::uint8_t kEscByte = 0x1B;

constexpr Key K(KeyCode code) { return Key::Of(code); }
constexpr Key Fn(std::uint8_t n) { return Key{KeyCode::Function, n}; }

struct SequenceRow {
  std::string_view bytes;  // everything after the ESC
  Key key;
};

// Every sequence a key we use may arrive as, one row each; other well-formed sequences are Other.
constexpr SequenceRow kSequences[] = {
    {"[A", K(KeyCode::Up)},     // normal cursor mode (all)
    {"[B", K(KeyCode::Down)},   // normal cursor mode (all)
    {"[C", K(KeyCode::Right)},  // normal cursor mode (all)
    {"[D", K(KeyCode::Left)},   // normal cursor mode (all)
    {"OA", K(KeyCode::Up)},     // application cursor mode (xterm, VT100, tmux)
    {"OB", K(KeyCode::Down)},   // application cursor mode (xterm, VT100, tmux)
    // The cursor keys are put in normal mode at the first clear, so ESC O C and ESC O D come
    // only from PuTTY, which sends them for Ctrl+Right and Ctrl+Left in that mode.
    {"OC", K(KeyCode::CtrlRight)},  // PuTTY
    {"OD", K(KeyCode::CtrlLeft)},   // PuTTY

    {"[H", K(KeyCode::Home)},       // xterm
    {"OH", K(KeyCode::Home)},       // xterm, application cursor mode
    {"[1~", K(KeyCode::Home)},      // VT220, Linux console, screen, tmux
    {"[7~", K(KeyCode::Home)},      // rxvt
    {"[F", K(KeyCode::End)},        // xterm
    {"OF", K(KeyCode::End)},        // xterm, application cursor mode
    {"[4~", K(KeyCode::End)},       // VT220, Linux console, screen, tmux
    {"[8~", K(KeyCode::End)},       // rxvt
    {"[2~", K(KeyCode::Insert)},    // VT220 editing keypad (all)
    {"[3~", K(KeyCode::Delete)},    // VT220 editing keypad (all)
    {"[5~", K(KeyCode::PageUp)},    // VT220 editing keypad (all)
    {"[6~", K(KeyCode::PageDown)},  // VT220 editing keypad (all)
    {"[4h", K(KeyCode::Insert)},    // st
    {"[P", K(KeyCode::Delete)},     // st
    // No other terminal sends these two as keys (they are EL and ICH going the other way).
    {"[K", K(KeyCode::End)},     // ANSI-BBS (SyncTERM, CTerm, PCBoard and Wildcat! clients)
    {"[@", K(KeyCode::Insert)},  // ANSI-BBS (SyncTERM, CTerm, PCBoard and Wildcat! clients)

    {"[1;5D", K(KeyCode::CtrlLeft)},   // xterm, tmux
    {"[1;5C", K(KeyCode::CtrlRight)},  // xterm, tmux
    {"[5D", K(KeyCode::CtrlLeft)},     // older xterm, screen
    {"[5C", K(KeyCode::CtrlRight)},    // older xterm, screen
    {"O5D", K(KeyCode::CtrlLeft)},     // older xterm, application cursor mode
    {"O5C", K(KeyCode::CtrlRight)},    // older xterm, application cursor mode
    {"Od", K(KeyCode::CtrlLeft)},      // rxvt
    {"Oc", K(KeyCode::CtrlRight)},     // rxvt
    {"[1;5F", K(KeyCode::CtrlEnd)},    // xterm, tmux
    {"O5F", K(KeyCode::CtrlEnd)},      // older xterm, application cursor mode
    {"[8^", K(KeyCode::CtrlEnd)},      // rxvt
    {"[4;5~", K(KeyCode::CtrlEnd)},    // VT220-style End with the xterm Ctrl modifier (tmux, konsole)
    {"[J", K(KeyCode::CtrlEnd)},       // st

    {"OP", Fn(1)},     // xterm, VT220
    {"OQ", Fn(2)},     // xterm, VT220
    {"OR", Fn(3)},     // xterm, VT220
    {"OS", Fn(4)},     // xterm, VT220
    {"[[A", Fn(1)},    // Linux console
    {"[[B", Fn(2)},    // Linux console
    {"[[C", Fn(3)},    // Linux console
    {"[[D", Fn(4)},    // Linux console
    {"[[E", Fn(5)},    // Linux console
    {"[11~", Fn(1)},   // rxvt
    {"[12~", Fn(2)},   // rxvt
    {"[13~", Fn(3)},   // rxvt
    {"[14~", Fn(4)},   // rxvt
    {"[15~", Fn(5)},   // xterm, rxvt, VT220
    {"[17~", Fn(6)},   // xterm, rxvt, VT220, Linux console
    {"[18~", Fn(7)},   // xterm, rxvt, VT220, Linux console
    {"[19~", Fn(8)},   // xterm, rxvt, VT220, Linux console
    {"[20~", Fn(9)},   // xterm, rxvt, VT220, Linux console
    {"[21~", Fn(10)},  // xterm, rxvt, VT220, Linux console
    {"[23~", Fn(11)},  // xterm, rxvt, VT220, Linux console
    {"[24~", Fn(12)},  // xterm, rxvt, VT220, Linux console

    {"OM", K(KeyCode::Enter)},  // keypad Enter, application keypad mode (xterm, VT100)
    {"Oj", Key::Char('*')},     // keypad, application keypad mode (xterm)
    {"Ok", Key::Char('+')},     // keypad, application keypad mode (xterm)
    {"Ol", Key::Char(',')},     // keypad, application keypad mode (VT100)
    {"Om", Key::Char('-')},     // keypad, application keypad mode (xterm, VT100)
    {"On", Key::Char('.')},     // keypad, application keypad mode (xterm, VT100)
    {"Oo", Key::Char('/')},     // keypad, application keypad mode (xterm)
    {"Op", Key::Char('0')},     // keypad, application keypad mode (xterm, VT100)
    {"Oq", Key::Char('1')},     // keypad, application keypad mode (xterm, VT100)
    {"Or", Key::Char('2')},     // keypad, application keypad mode (xterm, VT100)
    {"Os", Key::Char('3')},     // keypad, application keypad mode (xterm, VT100)
    {"Ot", Key::Char('4')},     // keypad, application keypad mode (xterm, VT100)
    {"Ou", Key::Char('5')},     // keypad, application keypad mode (xterm, VT100)
    {"Ov", Key::Char('6')},     // keypad, application keypad mode (xterm, VT100)
    {"Ow", Key::Char('7')},     // keypad, application keypad mode (xterm, VT100)
    {"Ox", Key::Char('8')},     // keypad, application keypad mode (xterm, VT100)
    {"Oy", Key::Char('9')},     // keypad, application keypad mode (xterm, VT100)
};

// Under the ANSI-BBS profile these rows come first: the same bytes are the VT100 keypad's digits
// elsewhere (TERM=vt100 in application keypad mode).
constexpr SequenceRow kAnsiBbsSequences[] = {
    {"Ot", Fn(5)},   // ANSI-BBS (SyncTERM, CTerm)
    {"Ou", Fn(6)},   // ANSI-BBS (SyncTERM, CTerm)
    {"Ov", Fn(7)},   // ANSI-BBS (SyncTERM, CTerm)
    {"Ol", Fn(8)},   // ANSI-BBS (SyncTERM, CTerm)
    {"Ow", Fn(9)},   // ANSI-BBS (SyncTERM, CTerm)
    {"Ox", Fn(10)},  // ANSI-BBS (SyncTERM, CTerm)
};

// What a PC keyboard's extended keys send after a NUL: the scan code (BBS terminals in doorway
// mode). Any other scan code is an unknown key.
struct ScanCodeRow {
  std::uint8_t scan;
  Key key;
};
constexpr ScanCodeRow kScanCodes[] = {
    {0x47, K(KeyCode::Home)},
    {0x4F, K(KeyCode::End)},
    {0x52, K(KeyCode::Insert)},
    {0x53, K(KeyCode::Delete)},
    {0x4B, K(KeyCode::Left)},
    {0x4D, K(KeyCode::Right)},
    {0x48, K(KeyCode::Up)},
    {0x50, K(KeyCode::Down)},
    {0x49, K(KeyCode::PageUp)},
    {0x51, K(KeyCode::PageDown)},
    {0x73, K(KeyCode::CtrlLeft)},
    {0x74, K(KeyCode::CtrlRight)},
    {0x75, K(KeyCode::CtrlEnd)},
    {0x3B, Fn(1)},
    {0x3C, Fn(2)},
    {0x3D, Fn(3)},
    {0x3E, Fn(4)},
    {0x3F, Fn(5)},
    {0x40, Fn(6)},
    {0x41, Fn(7)},
    {0x42, Fn(8)},
    {0x43, Fn(9)},
    {0x44, Fn(10)},
    {0x85, Fn(11)},
    {0x86, Fn(12)},
};

// The VT220 numbers of F1-F12 in `CSI n ; m ~` (xterm); 0 where no function key has the number.
constexpr std::uint8_t kTildeFunction[25] = {0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0,  1, 2,
                                             3, 4, 5, 0, 6, 7, 8, 9, 10, 0, 11, 12};

// A number of one or two digits at the start of `text`, or -1; `used` is how many digits.
int SmallNumber(std::string_view text, std::size_t& used) {
  used = 0;
  int n = 0;
  while (used < text.size() && used < 2 && text[used] >= '0' && text[used] <= '9')
    n = n * 10 + (text[used++] - '0');
  return used == 0 ? -1 : n;
}

// A function key with Shift, Ctrl or Alt (xterm's `CSI 1 ; m P..S` and `CSI n ; m ~`, m being
// 1 plus the modifier bits): ignored like the plain key.
std::optional<Key> ModifiedFunctionKey(std::string_view bytes) {
  if (bytes.size() < 5 || bytes[0] != '[') return std::nullopt;
  std::size_t used = 0;
  const int n = SmallNumber(bytes.substr(1), used);
  if (n < 0 || bytes[1 + used] != ';') return std::nullopt;
  std::string_view rest = bytes.substr(2 + used);
  const int m = SmallNumber(rest, used);
  if (m < 1 || m > 16 || used + 1 != rest.size()) return std::nullopt;
  const char final = rest[used];
  if (n == 1 && final >= 'P' && final <= 'S') return Fn(static_cast<std::uint8_t>(final - 'P' + 1));
  if (final == '~' && n < 25 && kTildeFunction[n] != 0) return Fn(kTildeFunction[n]);
  return std::nullopt;
}

constexpr std::size_t LongestRow() {
  std::size_t longest = 0;
  for (const SequenceRow& row : kSequences) longest = std::max(longest, row.bytes.size());
  for (const SequenceRow& row : kAnsiBbsSequences) longest = std::max(longest, row.bytes.size());
  return longest;
}

}  // namespace

std::chrono::milliseconds EscWaitAtSpeed(long bitsPerSecond) {
  if (bitsPerSecond <= 0) return kEscWait;
  constexpr long kBitsInThreeCharacters = 3 * 10;
  // Rounded up: a wait a little short would split the very bytes it is for.
  const long ms = (kBitsInThreeCharacters * 1000 + bitsPerSecond - 1) / bitsPerSecond;
  return std::max(kEscWait, std::chrono::milliseconds(ms));
}

void KeyDecoder::FeedEnterEnd(std::uint8_t byte, std::vector<Key>& out) {
  if (lastWasCr_ && state_ == State::Ground) {
    lastWasCr_ = false;
    afterCr_ = false;
    return;
  }
  Feed(byte, out);
}

void KeyDecoder::Feed(std::uint8_t byte, std::vector<Key>& out) {
  lastWasCr_ = false;
  switch (state_) {
    case State::Ground:
      FeedGround(byte, out);
      break;
    case State::Esc:
      FeedEsc(byte, out);
      break;
    case State::Sequence:
      FeedSequence(byte, out);
      break;
    case State::LinuxFn:
      FeedLinuxFn(byte, out);
      break;
    case State::Utf8:
      FeedUtf8(byte, out);
      break;
    case State::ScanCode:
      FeedScanCode(byte, out);
      break;
  }
}

void KeyDecoder::Flush(std::vector<Key>& out) {
  switch (state_) {
    case State::Ground:
      afterCr_ = false;  // the Esc wait ran out: a later LF or NUL is a key of its own
      return;
    case State::Esc:
      out.push_back(K(KeyCode::Esc));
      break;
    case State::Utf8:
      if (either_) {
        // No more bytes came: what was typed was code page 437.
        state_ = State::Ground;
        EndEither(out);
        return;
      }
      out.push_back(K(KeyCode::Other));
      break;
    case State::Sequence:
    case State::LinuxFn:
    case State::ScanCode:
      out.push_back(K(KeyCode::Other));
      break;  // cut short; a lone NUL
  }
  state_ = State::Ground;
}

bool KeyDecoder::Pending() const { return state_ != State::Ground || afterCr_; }

std::chrono::milliseconds KeyDecoder::PendingWait() const {
  // A character's bytes may come apart over a slow link; a sequence's come one character apart
  // at most.
  return state_ == State::Utf8 ? std::max(kUtf8Wait, escWait_) : escWait_;
}

void KeyDecoder::FeedGround(std::uint8_t byte, std::vector<Key>& out) {
  // CR LF and CR NUL are one key.
  const bool restOfEnter = afterCr_ && (byte == '\n' || byte == 0x00);
  afterCr_ = false;
  if (restOfEnter) return;
  switch (byte) {
    case kEscByte:
      state_ = State::Esc;
      return;
    case '\r':
      out.push_back(K(KeyCode::Enter));
      afterCr_ = true;
      lastWasCr_ = true;
      return;
    case '\n':
      out.push_back(K(KeyCode::Enter));
      return;
    case 0x7F:
      // The ANSI-BBS terminals send it for Del, and 0x08 for Backspace.
      out.push_back(K(ansiBbsKeys_ ? KeyCode::Delete : KeyCode::Backspace));
      return;
    case 0x08:
      out.push_back(K(KeyCode::Backspace));
      return;
    case '\t':
      out.push_back(K(KeyCode::Tab));
      return;
    case 0x03:
      out.push_back(K(KeyCode::CtrlC));
      return;
    case 0x00:
      state_ = State::ScanCode;
      return;
    default:
      break;
  }
  if (byte < 0x20) {
    out.push_back(K(KeyCode::Other));
  } else if (byte >= 0x80 && either_) {
    StartEither(byte, false, out);
  } else if (byte < 0x7F || cp437Bytes_) {
    out.push_back(Key::Char(byte));
  } else if (!StartUtf8(byte, false)) {
    out.push_back(K(KeyCode::Other));  // a stray continuation byte, or a byte UTF-8 never uses
  }
}

void KeyDecoder::FeedEsc(std::uint8_t byte, std::vector<Key>& out) {
  if (byte == '[' || byte == 'O') {
    state_ = State::Sequence;
    seq_[0] = static_cast<char>(byte);
    seqLen_ = 1;
    return;
  }
  if (byte == kEscByte) {
    out.push_back(K(KeyCode::Esc));  // the second ESC may still begin a sequence
    return;
  }
  state_ = State::Ground;
  if (byte < 0x80) {
    // Alt+key: one key, whatever it modifies. Alt+Enter sent as CR LF is still one key.
    out.push_back(K(KeyCode::Other));
    afterCr_ = byte == '\r';
    lastWasCr_ = afterCr_;
    return;
  }
  if (either_) {
    StartEither(byte, true, out);
    return;
  }
  if (cp437Bytes_) {
    out.push_back(K(KeyCode::Other));  // Alt+character
    return;
  }
  if (StartUtf8(byte, true)) return;
  out.push_back(K(KeyCode::Esc));
  FeedGround(byte, out);
}

void KeyDecoder::FeedSequence(std::uint8_t byte, std::vector<Key>& out) {
  if (byte >= 0x20 && byte <= 0x3F) {  // parameter and intermediate bytes
    AppendToSequence(byte);
    return;
  }
  if (byte >= 0x40 && byte <= 0x7E) {  // the final byte
    AppendToSequence(byte);
    if (seqLen_ == 2 && seq_[0] == '[' && byte == '[') {
      state_ = State::LinuxFn;
      return;
    }
    state_ = State::Ground;
    out.push_back(SequenceKey());
    return;
  }
  state_ = State::Ground;
  out.push_back(K(KeyCode::Other));
  FeedGround(byte, out);
}

void KeyDecoder::FeedLinuxFn(std::uint8_t byte, std::vector<Key>& out) {
  state_ = State::Ground;
  if (byte >= 0x20 && byte <= 0x7E) {
    AppendToSequence(byte);
    out.push_back(SequenceKey());
    return;
  }
  out.push_back(K(KeyCode::Other));
  FeedGround(byte, out);
}

void KeyDecoder::FeedScanCode(std::uint8_t byte, std::vector<Key>& out) {
  state_ = State::Ground;
  for (const ScanCodeRow& row : kScanCodes) {
    if (row.scan == byte) {
      out.push_back(row.key);
      return;
    }
  }
  out.push_back(K(KeyCode::Other));
}

bool KeyDecoder::StartUtf8(std::uint8_t lead, bool alt) {
  // C0, C1 and F5-F7 are taken as leads too, so that their overlong or out-of-range
  // character is one bad key rather than one per byte.
  if (lead >= 0xC0 && lead <= 0xDF) {
    utf8Need_ = 1;
    cp_ = lead & 0x1F;
    cpMin_ = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    utf8Need_ = 2;
    cp_ = lead & 0x0F;
    cpMin_ = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    utf8Need_ = 3;
    cp_ = lead & 0x07;
    cpMin_ = 0x10000;
  } else {
    return false;
  }
  altChar_ = alt;
  state_ = State::Utf8;
  return true;
}

void KeyDecoder::StartEither(std::uint8_t byte, bool alt, std::vector<Key>& out) {
  // Only a lead that can begin a well-formed character waits for more.
  if (byte >= 0xC2 && byte <= 0xF4 && StartUtf8(byte, alt)) {
    held_[0] = byte;
    heldLen_ = 1;
    return;
  }
  out.push_back(alt ? K(KeyCode::Other) : Key::Char(byte));
}

void KeyDecoder::EndEither(std::vector<Key>& out) {
  if (altChar_) {
    out.push_back(K(KeyCode::Other));  // Alt+character
  } else {
    for (std::uint8_t i = 0; i < heldLen_; ++i) out.push_back(Key::Char(held_[i]));
  }
  heldLen_ = 0;
}

namespace {

// The second byte of a well-formed UTF-8 character after `lead` (RFC 3629): no overlong form, no
// surrogate, nothing beyond U+10FFFF.
bool FitsAfterLead(std::uint8_t lead, std::uint8_t byte) {
  if ((byte & 0xC0) != 0x80) return false;
  switch (lead) {
    case 0xE0:
      return byte >= 0xA0;
    case 0xED:
      return byte <= 0x9F;
    case 0xF0:
      return byte >= 0x90;
    case 0xF4:
      return byte <= 0x8F;
    default:
      return true;
  }
}

}  // namespace

void KeyDecoder::FeedUtf8(std::uint8_t byte, std::vector<Key>& out) {
  if (either_) {
    const bool fits = heldLen_ == 1 ? FitsAfterLead(held_[0], byte) : (byte & 0xC0) == 0x80;
    if (!fits) {
      state_ = State::Ground;
      EndEither(out);
      FeedGround(byte, out);
      return;
    }
    held_[heldLen_++] = byte;
    if (utf8Need_ == 1) heldLen_ = 0;  // the character is whole
  }
  if ((byte & 0xC0) != 0x80) {
    state_ = State::Ground;
    out.push_back(K(KeyCode::Other));
    FeedGround(byte, out);
    return;
  }
  cp_ = (cp_ << 6) | (byte & 0x3F);
  if (--utf8Need_ > 0) return;
  state_ = State::Ground;
  const bool wellFormed = cp_ >= cpMin_ && cp_ <= 0x10FFFF && !(cp_ >= 0xD800 && cp_ <= 0xDFFF);
  if (altChar_ || !wellFormed || cp_ < 0xA0) {  // below U+00A0: a C1 control
    out.push_back(K(KeyCode::Other));
    return;
  }
  const std::optional<std::uint8_t> cp437 = Cp437FromUnicode(cp_);
  out.push_back(cp437 ? Key::Char(*cp437) : K(KeyCode::Unmappable));
}

void KeyDecoder::AppendToSequence(std::uint8_t byte) {
  if (seqLen_ < sizeof seq_) seq_[seqLen_++] = static_cast<char>(byte);
}

Key KeyDecoder::SequenceKey() const {
  // A sequence that filled seq_ lost its tail, and is longer than any row: it stays Other.
  static_assert(LongestRow() < sizeof seq_);
  const std::string_view bytes(seq_, seqLen_);
  if (ansiBbsKeys_) {
    for (const SequenceRow& row : kAnsiBbsSequences) {
      if (row.bytes == bytes) return row.key;
    }
  }
  for (const SequenceRow& row : kSequences) {
    if (row.bytes == bytes) return row.key;
  }
  return ModifiedFunctionKey(bytes).value_or(K(KeyCode::Other));
}

}  // namespace grelm
