#pragma once
// A BBS terminal beside the VT of vt_screen.h, as the CTerm and ANSI-BBS notes describe it:
// code page 437 bytes, a write in the last column wraps (and on the region's last row scrolls)
// at once, ED homes the cursor, and only CUP, CUU, CUD, CUF, CUB, ED, EL, ICH, DCH, SGR, DECSTBM,
// CSI ? 25 h/l, CSI ? 7 h/l, CSI s/u, CR, LF, BS and BEL are known; anything else is an error.
#include "console/vt_screen.h"

namespace grelm::testing {

inline VtScreen CtermScreen(int width, int height) {
  VtScreen screen(width, height);
  screen.eightBit = true;
  screen.immediateWrap = true;
  screen.homesOnErase = true;
  screen.ansiBbsControlsOnly = true;
  return screen;
}

}  // namespace grelm::testing
