#pragma once
#include <chrono>
#include <string>

#include "console/run.h"
#include "door/call_forms.h"
#include "door/caller_time.h"

namespace grelm::door {

// The BBS's log line for one call: "grelm: form written to <path>" when the form and its folder
// are on disk and no end cut it short, else "grelm: no form written (<reason>)". `expiry` and
// `idle` say which of the caller's times ended a timed-out call; `hangUpSignal` is the platform's
// number for a hang-up.
std::string CallLogLine(const RunExit& exit, const CallFormLayer& forms, CallerTime::Expiry expiry,
                        std::chrono::seconds idle, int hangUpSignal);

}  // namespace grelm::door
