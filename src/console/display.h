#pragma once
#include <string_view>

#include "console/screen_model.h"

namespace grelm {

// A back end that shows the screen model: the terminal, a plain output stream, or nothing.
class Display : public ScreenObserver {
 public:
  // Brings the output up to date with the model; called after every step and every key.
  virtual void Sync() {}
  // The same after a step that writes text, where more steps follow before the program waits or
  // its output is flushed (each of which syncs): rows those steps may fill again may be left
  // for then.
  virtual void SyncStep() { Sync(); }
  virtual void Bell() {}
  // A line entry begins or ends; a stream that cannot show editing echoes the final text.
  virtual void EntryBegins() {}
  virtual void EntryEnds(std::string_view /*text*/) {}
  // The entry stands on the screen as it is edited, cursor and all (a terminal), rather than
  // being echoed once it ends (a stream).
  virtual bool ShowsEditing() const { return true; }
  // Everything on the terminal may be wrong (resumed after a stop, resized): paint it all again.
  virtual void Redraw() {}
};

}  // namespace grelm
