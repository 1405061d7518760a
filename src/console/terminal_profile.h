#pragma once
#include <cstdint>
#include <string_view>

namespace grelm {

// What the terminal at the other end is: how its bytes carry text, which keys it sends and how it
// wraps. A plain value: the platform chooses it from TERM and the locale, and a caller that knows
// its terminals better (a BBS door, whose callers all sit at BBS terminals) sets it itself.
struct TerminalProfile {
  enum class Text : std::uint8_t {
    Locale,  // the locale's character set: UTF-8, or converted to and from it
    // Code page 437 both ways, each byte one character, with no conversion. The BBS terminals
    // show 0x80-0x9F as glyphs too.
    Cp437,
    // The same on a VT whose locale is code page 437: there 0x80-0x9F are C1 controls (0x9B is
    // CSI), so those cells go out as "?".
    Cp437OnVt,
  };

  Text text = Text::Locale;
  // The keys of the ANSI-BBS terminals: 0x7F is Del (their Backspace is 0x08), ESC O t, u, v, l,
  // w, x are F5-F10 rather than the keypad's digits.
  bool ansiBbsKeys = false;
  // The screen of the ANSI-BBS terminals (CTerm): a write in the last column wraps at once, and
  // only the controls they know may be sent.
  bool ansiBbsScreen = false;
  // Keys from a caller whose terminal may send either UTF-8 or code page 437: a valid multi-byte
  // UTF-8 character is taken as that character, any other byte 0x80-0xFF as code page 437.
  bool eitherKeys = false;

  // The BBS terminals' profile, whatever TERM and the locale say.
  static constexpr TerminalProfile AnsiBbs() { return {Text::Cp437, true, true}; }
  // From the terminal type (TERM, maybe empty) and the locale's codeset (nl_langinfo(CODESET)).
  static TerminalProfile Choose(std::string_view term, std::string_view codeset);
  // The terminal types of the ANSI-BBS terminals, compared ignoring case.
  static bool IsAnsiBbsTerm(std::string_view term);
  // A codeset name of code page 437, compared ignoring case.
  static bool IsCp437Codeset(std::string_view codeset);

  // The key decoder reads keys alike under both: one begun under the other stays whole.
  constexpr bool SameKeys(const TerminalProfile& other) const {
    return ansiBbsKeys == other.ansiBbsKeys && eitherKeys == other.eitherKeys &&
           ansiBbsScreen == other.ansiBbsScreen && (eitherKeys || text == other.text);
  }

  friend constexpr bool operator==(const TerminalProfile&, const TerminalProfile&) = default;
};

}  // namespace grelm
