#include "door/call_log.h"

#include "console/run_error.h"

namespace grelm::door {

std::string CallLogLine(const RunExit& exit, const CallFormLayer& forms, CallerTime::Expiry expiry,
                        std::chrono::seconds idle, int hangUpSignal) {
  if (forms.FormClosed() && !exit.cutFiles) return "grelm: form written to " + forms.FormPath();
  if (exit.end == RunExit::End::Error && !forms.Fault().empty()) {
    return "grelm: no form written (" + forms.Fault() + ")";
  }
  std::string reason;
  switch (exit.end) {
    case RunExit::End::Normal:
      reason = "the interview ended without one";
      break;
    case RunExit::End::Break:
      reason = "BREAK";
      break;
    case RunExit::End::Error:
      reason = RunErrorMessage(static_cast<RunError>(exit.status));
      break;
    case RunExit::End::Timeout:
      reason = expiry == CallerTime::Expiry::TimeLimit
                   ? std::string("the caller's time ran out")
                   : "no key for " + std::to_string(idle.count()) + " seconds";
      break;
    case RunExit::End::Signal:
      reason = exit.signal == hangUpSignal ? std::string("the caller hung up")
                                           : "signal " + std::to_string(exit.signal);
      break;
  }
  return "grelm: no form written (" + reason + ")";
}

}  // namespace grelm::door
