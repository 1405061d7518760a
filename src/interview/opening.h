#pragma once
#include "console/console.h"
#include "console/run.h"
#include "record/application_record.h"

namespace grelm {

// The banner, the introduction with its gating questions, the form's name and, for applicants,
// the applying and vendor questions; ends with the welcome screen or the update notice and a
// pause. Returns false after a refusal exit: the interview then ends without a form.
bool OpeningScreens(Console& console, Run& run, ApplicationRecord& record);

}  // namespace grelm
