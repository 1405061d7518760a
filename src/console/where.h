#pragma once
#include <cstdint>

namespace grelm {

// The place in the program of a dialogue or form step, taken from the caller's source position.
// A fatal error's report names it as two groups of four hexadecimal digits: a number for the
// source file and the line within it.
struct Where {
  // The builtins, as default arguments, give the position of the call that omitted them.
  constexpr Where(const char* sourceFile = __builtin_FILE(), unsigned sourceLine = __builtin_LINE())
      : file(sourceFile), line(sourceLine) {}
  const char* file;
  unsigned line;
};

// "SSSS:OOOO": a 16-bit number of the source file's base name, then the line.
void FormatWhere(const Where& where, char out[10]);

}  // namespace grelm
