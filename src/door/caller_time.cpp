#include "door/caller_time.h"

#include <algorithm>

namespace grelm::door {

CallerTime::CallerTime(std::chrono::seconds idle, std::optional<std::chrono::seconds> left,
                       Clock::time_point start)
    : idle_(idle), lastKey_(start) {
  if (left) limit_ = start + *left;
}

void CallerTime::KeyArrived(Clock::time_point now) { lastKey_ = std::max(lastKey_, now); }

std::optional<CallerTime::Clock::time_point> CallerTime::Deadline() const {
  std::optional<Clock::time_point> deadline = limit_;
  if (idle_.count() > 0) {
    const Clock::time_point idleEnd = lastKey_ + idle_;
    deadline = deadline ? std::min(*deadline, idleEnd) : idleEnd;
  }
  if (promptEnd_) deadline = deadline ? std::min(*deadline, *promptEnd_) : *promptEnd_;
  return deadline;
}

void CallerTime::ClosingPromptShown(Clock::time_point now) {
  if (!promptEnd_) promptEnd_ = now + kClosingPromptWait;
}

CallerTime::Expiry CallerTime::Check(Clock::time_point now) {
  if (expired_ != Expiry::None) return expired_;
  // The BBS's limit wins when both are over: it is the one the caller will hear about.
  if (limit_ && now >= *limit_) {
    expired_ = Expiry::TimeLimit;
  } else if (idle_.count() > 0 && now >= lastKey_ + idle_) {
    expired_ = Expiry::Idle;
  } else if (promptEnd_ && now >= *promptEnd_) {
    expired_ = Expiry::ClosingPrompt;
  }
  return expired_;
}

}  // namespace grelm::door
