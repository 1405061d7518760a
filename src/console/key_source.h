#pragma once
#include "console/keys.h"

namespace grelm {

struct KeyEvent {
  enum class Status {
    Key,          // `key` holds a keystroke
    EndOfInput,   // standard input is not the console and has no more characters
    Interrupted,  // a signal wants attention: the caller runs CheckBreak and asks again
  };
  Status status = Status::Interrupted;
  Key key;
};

// Where keystrokes come from: the terminal (or a pipe), or a script in a test.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Blocks until a keystroke, the end of input, or a signal.
  virtual KeyEvent Next() = 0;
  // True when Next would return a keystroke at once, without waiting.
  virtual bool KeyReady() const { return false; }
};

}  // namespace grelm
