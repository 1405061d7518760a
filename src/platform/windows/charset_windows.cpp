// The Windows console is switched to UTF-8 output for the run and its keys arrive as UTF-16,
// which the key reader turns into UTF-8: the only character set here is UTF-8.
#include "console/charset.h"

namespace grelm {
Charset Charset::FromLocale() { return Charset("UTF-8"); }
}  // namespace grelm
