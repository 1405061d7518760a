#pragma once
#include <cstdint>

namespace grelm {

// One keystroke as the dialogue sees it, after the terminal's bytes were decoded.
enum class KeyCode : std::uint8_t {
  Char,  // a character; `ch` holds its code page 437 byte (0x20-0x7E, 0x80-0xFF)
  Enter,
  Backspace,
  Tab,
  Esc,
  CtrlC,  // character code 3: BREAK inside an entry, an ordinary key in a key wait
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  Insert,
  Delete,
  PageUp,
  PageDown,
  CtrlLeft,
  CtrlRight,
  CtrlEnd,
  Function,    // F1-F12; `ch` holds the number
  Unmappable,  // a character with no code page 437 form (or a CP437 control glyph): beeps in an entry
  Other,       // any other key: Alt combinations, other controls, unknown sequences
};

struct Key {
  KeyCode code = KeyCode::Other;
  std::uint8_t ch = 0;

  static constexpr Key Of(KeyCode c) { return Key{c, 0}; }
  static constexpr Key Char(std::uint8_t b) { return Key{KeyCode::Char, b}; }
  friend constexpr bool operator==(const Key&, const Key&) = default;
};

}  // namespace grelm
