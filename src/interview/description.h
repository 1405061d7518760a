#pragma once
#include "console/console.h"
#include "console/run.h"
#include "form/file_layer.h"
#include "record/application_record.h"

namespace grelm {

// The optional description and, for members, the hub; then the form is written and the
// submission instructions follow.
void DescriptionAndHub(Console& console, Run& run, ApplicationRecord& record,
                       FileLayer& forms = SystemFileLayer());

}  // namespace grelm
