#pragma once
#include "console/console.h"
#include "console/run.h"
#include "form/file_layer.h"
#include "record/application_record.h"

namespace grelm {

// The whole questionnaire, section by section. Returns after a refusal exit or after the
// submission instructions; the caller then ends the run normally. The form is written through
// `forms`.
void RunInterview(Console& console, Run& run, ApplicationRecord& record,
                  FileLayer& forms = SystemFileLayer());

}  // namespace grelm
