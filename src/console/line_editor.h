#pragma once
#include <cstddef>
#include <string>

#include "console/keys.h"

namespace grelm {

inline constexpr std::size_t kMaxEntry = 255;

// The entry being typed, as a plain value. Invariant: cursor <= text.size() <= kMaxEntry.
struct EntryState {
  std::string text;
  std::size_t cursor = 0;
  bool insert = false;
};

enum class EditOutcome {
  Changed,  // the entry or its cursor may have changed
  Refused,  // a key or character not taken; the caller beeps
  Ignored,  // nothing changed, no beep (function keys)
  Done,     // Enter
  Break,    // Ctrl+C: the cursor has moved to the end of the entry
};

// Applies one keystroke to the entry. Never touches the screen.
EditOutcome ApplyKey(EntryState& entry, Key key);

}  // namespace grelm
