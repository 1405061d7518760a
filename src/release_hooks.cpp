// The program as shipped: the form file makes the real system calls, and the display is the
// platform's own.
#include "console/program.h"
#include "form/file_layer.h"

namespace grelm {

FileLayer& SystemFileLayer() {
  static FileLayer layer;
  return layer;
}

Display& ObservedDisplay(Display& shown, const ScreenModel&) { return shown; }

}  // namespace grelm
