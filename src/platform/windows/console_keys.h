#pragma once
#include <windows.h>

#include <vector>

#include "console/key_decoder.h"
#include "console/keys.h"

namespace grelm {

// Turns the console's key records into the same keystrokes the POSIX terminal produces: the
// editing and function keys by their virtual key, typed text through the same decoder (so that
// it meets the same code page 437 table), Ctrl+C as the character 3.
class ConsoleKeyReader {
 public:
  // Appends the keys of one record; records that are no keystroke add nothing.
  void Feed(const KEY_EVENT_RECORD& record, std::vector<Key>& out);

 private:
  void FeedCodePoint(char32_t cp, std::vector<Key>& out);

  KeyDecoder decoder_;
  wchar_t highSurrogate_ = 0;  // the first half of a character beyond U+FFFF
};

}  // namespace grelm
