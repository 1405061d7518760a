#pragma once
#include "console/run.h"
#include "form/file_layer.h"
#include "form/form_writer.h"

namespace grelm {

// The run as the form writer sees it: its steps, its fatal end, and its list of open files.
class RunFormHost : public FormHost {
 public:
  explicit RunFormHost(Run& run, FileLayer& files = SystemFileLayer()) : run_(run), files_(files) {}

  void FormStep(const char* file, unsigned line) override;
  [[noreturn]] void FormFailed(int code) override;
  void FormFileOpened(FormFile& file) override;
  void FormFileClosed(FormFile& file) override;
  FileLayer& Files() override { return files_; }

 private:
  Run& run_;
  FileLayer& files_;
  // The run's handle for the open form; 0 while none is open.
  int openHandle_ = 0;
};

}  // namespace grelm
