#pragma once
#include "console/console.h"
#include "console/run.h"
#include "record/application_record.h"

namespace grelm {

enum class BbsReviewAnswer {
  Confirmed,         // "Y": the interview goes on to the description
  BackToBbsSection,  // "N": the BBS section is asked again, then these questions
};

// The modem and speed questions, the derived 9600 value, the V.32 questions when it is "Y",
// and the review of everything the BBS section and these questions stored.
BbsReviewAnswer ModemCapabilities(Console& console, Run& run, ApplicationRecord& record);

}  // namespace grelm
