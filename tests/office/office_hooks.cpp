// The office's tests run thousands of interviews: their form file makes the real calls, except
// that nothing waits for the disk to make it durable.
#include "form/file_layer.h"

namespace grelm {

FileLayer& SystemFileLayer() {
  class NoSync : public FileLayer {
   public:
    SysResult Fsync(int) override { return {}; }
  };
  static NoSync layer;
  return layer;
}

}  // namespace grelm
