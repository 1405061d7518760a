#pragma once
#include "console/console.h"
#include "console/run.h"
#include "record/application_record.h"

namespace grelm {

// The whole questionnaire, section by section. Returns after a refusal exit or after the
// submission instructions; the caller then ends the run normally.
void RunInterview(Console& console, Run& run, ApplicationRecord& record);

}  // namespace grelm
