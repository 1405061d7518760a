#pragma once
#include "console/console.h"
#include "record/application_record.h"

namespace grelm {

// The two screens that tell which file holds the form and where to post or upload it. The last
// line has no line end.
void ShowSubmissionInstructions(Console& console, const ApplicationRecord& record);

}  // namespace grelm
