#include "interview/run_form_host.h"

#include "form/form_file.h"

namespace grelm {

void RunFormHost::FormStep(const char* file, unsigned line) {
  // The screen says the form is being written while the disk may take its time.
  run_.ShowNow();
  run_.Step(Where{file, line});
}

void RunFormHost::FormFailed(int code) {
  run_.FailRun(code);
  // The compiler cannot see through the virtual call that the run never comes back.
  __builtin_unreachable();
}

void RunFormHost::FormFileOpened(FormFile& file) {
  openHandle_ = run_.AddOpenFile([&file] { return file.Close(); });
}

void RunFormHost::FormFileClosed(FormFile&) {
  if (openHandle_ != 0) run_.RemoveOpenFile(openHandle_);
  openHandle_ = 0;
}

}  // namespace grelm
