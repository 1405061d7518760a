#include "interview/interview.h"

#include "interview/bbs.h"
#include "interview/description.h"
#include "interview/modem.h"
#include "interview/opening.h"
#include "interview/personal.h"

namespace grelm {

void RunInterview(Console& console, Run& run, ApplicationRecord& record, FileLayer& forms) {
  if (!OpeningScreens(console, run, record)) return;
  PersonalData(console, run, record);
  // The BBS review sends a "N" back to the start of the BBS section, and the modem questions
  // follow it again.
  do {
    if (!BbsIdentity(console, run, record)) return;
  } while (ModemCapabilities(console, run, record) == BbsReviewAnswer::BackToBbsSection);
  DescriptionAndHub(console, run, record, forms);
}

}  // namespace grelm
