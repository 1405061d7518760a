#pragma once
#include "console/console.h"
#include "form/file_layer.h"

namespace grelm {

struct ApplicationRecord;

// Writes UPDATE.FRM or APPLY.FRM (record.formFileName) in the current directory through `files`;
// cuts record.description to 55 characters. Each step goes through the run's BREAK test; a
// failure of the file ends the run with its error, and while the file is open every end of the
// run closes it. Returns only when the whole form is written and closed.
void WriteApplicationForm(ApplicationRecord& record, RunControl& run, FileLayer& files = SystemFileLayer());

}  // namespace grelm
