#pragma once
#include <string>

#include "form/file_layer.h"

namespace grelm {

struct ApplicationRecord;
class FormFile;

// What the form writer needs of the run, which owns the BREAK test and the fatal ends.
class FormHost {
 public:
  virtual ~FormHost() = default;
  // Before each step of the writer: the step's place (source file and line) and the BREAK test.
  virtual void FormStep(const char* file, unsigned line) = 0;
  // A failure of the form file: ends the run with this RunError code. The file is closed already.
  [[noreturn]] virtual void FormFailed(int code) = 0;
  // The form file is open: until FormFileClosed, every end of the run closes it (FormFile's
  // Close writes out what is buffered, closes, and returns 0 or a RunError code).
  virtual void FormFileOpened(FormFile& file) = 0;
  virtual void FormFileClosed(FormFile& file) = 0;
  // The system calls the form file goes through.
  virtual FileLayer& Files() { return SystemFileLayer(); }
};

// Writes UPDATE.FRM or APPLY.FRM (record.formFileName) in the current directory; cuts
// record.description to 55 characters. Returns only when the whole form is written and closed.
void WriteApplicationForm(ApplicationRecord& record, FormHost& host);

}  // namespace grelm
