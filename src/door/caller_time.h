#pragma once
#include <chrono>
#include <optional>

namespace grelm::door {

// The longest a door's closing prompt waits for its key: the node is the BBS's again soon after
// the caller has seen the end.
inline constexpr std::chrono::seconds kClosingPromptWait{60};

// The caller's time in a door run: the idle time a key may take, and the time the BBS left the
// caller. Pure: the time points come from the caller, so a test sets the clock itself.
class CallerTime {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Expiry { None, Idle, TimeLimit, ClosingPrompt };

  // `idle` zero: no idle end; no `left`: no time limit.
  CallerTime(std::chrono::seconds idle, std::optional<std::chrono::seconds> left, Clock::time_point start);

  std::chrono::seconds Idle() const { return idle_; }
  // A key arrived: the idle time starts again.
  void KeyArrived(Clock::time_point now);
  // When the wait for the next key must end: the earlier of the idle end and the time limit.
  std::optional<Clock::time_point> Deadline() const;
  // Looked at while a key is awaited. Once the time is up it stays up, whatever comes after.
  Expiry Check(Clock::time_point now);
  Expiry Expired() const { return expired_; }
  // The closing prompt is shown: from now on a key is awaited kClosingPromptWait at most, or
  // less when the idle time or the time limit ends sooner.
  void ClosingPromptShown(Clock::time_point now);

 private:
  std::chrono::seconds idle_;
  std::optional<Clock::time_point> limit_;
  Clock::time_point lastKey_;
  std::optional<Clock::time_point> promptEnd_;
  Expiry expired_ = Expiry::None;
};

}  // namespace grelm::door
