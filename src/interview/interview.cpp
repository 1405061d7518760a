#include "interview/interview.h"

namespace grelm {

void RunInterview(Console&, Run&, ApplicationRecord&) {}

}  // namespace grelm
