// The locale's character set, from the environment and, where the name alone does not tell it,
// from the locale's data.
#include "console/charset.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>

namespace grelm {
namespace {

// The locale LC_CTYPE is set from, in the order setlocale itself takes the variables.
std::string_view CtypeLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return "";
}

}  // namespace

Charset Charset::FromLocale() {
  const std::string_view name = CtypeLocaleName();
  // C, POSIX and UTF-8 need none of the locale's files: reading them costs more than the rest of
  // the start-up together.
  if (KnownFromLocaleName(name)) return Charset(CodesetOfLocaleName(name));
  if (std::setlocale(LC_CTYPE, "") == nullptr) {
    // The locale's data is missing on this system; the terminal still speaks the set its name gives.
    return Charset(CodesetOfLocaleName(name));
  }
  const char* codeset = nl_langinfo(CODESET);
  return Charset(codeset ? codeset : "");
}

}  // namespace grelm
