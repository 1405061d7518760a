#pragma once
#include <chrono>

#include "console/terminal_profile.h"
#include "door/caller_charset.h"

namespace grelm::door {

// The terminal of a caller with ANSI, on either platform: the BBS terminals' keys and screen,
// their text in code page 437 or, for `output` UTF-8, in UTF-8 (a set still to be learnt starts
// as code page 437), and under auto their keys in either.
inline void ShowUtf8(TerminalProfile& profile) { profile.text = TerminalProfile::Text::Locale; }
inline TerminalProfile CallersProfile(DoorCharset charset, OutputCharset output) {
  TerminalProfile profile = TerminalProfile::AnsiBbs();
  profile.eitherKeys = KeysEither(charset);
  if (output == OutputCharset::Utf8) ShowUtf8(profile);
  return profile;
}

// How long the first screen may wait for the caller's window size and character set together.
inline constexpr std::chrono::milliseconds kLearnWait{300};

}  // namespace grelm::door
