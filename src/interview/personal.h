#pragma once
#include "console/console.h"
#include "console/run.h"
#include "record/application_record.h"

namespace grelm {

// The location question, the sysops' names, the postal address and the voice numbers, asked
// until every required entry is filled and the review is confirmed. Has no refusal exit.
void PersonalData(Console& console, Run& run, ApplicationRecord& record);

}  // namespace grelm
