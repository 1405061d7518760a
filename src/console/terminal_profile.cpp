#include "console/terminal_profile.h"

#include <cstddef>

#include "console/ascii.h"

namespace grelm {
namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return StartsWithNoCase(text, prefix);
}

bool EqualsIgnoringCase(std::string_view text, std::string_view lower) { return EqualsNoCase(text, lower); }

}  // namespace

bool TerminalProfile::IsAnsiBbsTerm(std::string_view term) {
  // A telnet terminal type arrives in capitals (ANSI-BBS); ansi.sys comes with suffixes (ansi.sysk).
  return EqualsIgnoringCase(term, "ansi-bbs") || EqualsIgnoringCase(term, "syncterm") ||
         EqualsIgnoringCase(term, "pcansi") || StartsWithIgnoringCase(term, "ansi.sys");
}

bool TerminalProfile::IsCp437Codeset(std::string_view codeset) {
  // glibc reports IBM437 for a locale made with localedef -f IBM437.
  return EqualsIgnoringCase(codeset, "ibm437") || EqualsIgnoringCase(codeset, "cp437") || codeset == "437";
}

TerminalProfile TerminalProfile::Choose(std::string_view term, std::string_view codeset) {
  // These terminals have no character set but code page 437, whatever the locale claims.
  if (IsAnsiBbsTerm(term)) return AnsiBbs();
  TerminalProfile profile;
  if (IsCp437Codeset(codeset)) profile.text = Text::Cp437OnVt;
  return profile;
}

}  // namespace grelm
