#pragma once
#include "console/console.h"
#include "console/run.h"
#include "record/application_record.h"

namespace grelm {

// The BBS name questions and entries, then the software and length-of-operation menus. Returns
// false after a refusal exit (software other than the three supported, or less than six months
// of operation): the interview then ends without a form.
bool BbsIdentity(Console& console, Run& run, ApplicationRecord& record);

}  // namespace grelm
