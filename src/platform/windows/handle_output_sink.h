#pragma once
#include <windows.h>

#include <string_view>

#include "console/output_sink.h"

namespace grelm {

// Writes to a console or a pipe or file handle with WriteFile: the bytes go out as they are
// (the C runtime's text mode would double every CR). As on POSIX, output never ends the run: a
// reader that left just loses the text, and a console that is gone gets nothing more.
class HandleOutputSink : public OutputSink {
 public:
  HandleOutputSink(HANDLE handle, bool console) : handle_(handle), console_(console) {}

  void Write(std::string_view bytes) override {
    while (!bytes.empty() && !gone_) {
      DWORD written = 0;
      const DWORD count = bytes.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(bytes.size());
      if (!WriteFile(handle_, bytes.data(), count, &written, nullptr) || written == 0) {
        if (console_) gone_ = true;
        return;
      }
      bytes.remove_prefix(written);
    }
  }

  bool Gone() const { return gone_; }

 private:
  HANDLE handle_;
  bool console_;
  bool gone_ = false;
};

}  // namespace grelm
