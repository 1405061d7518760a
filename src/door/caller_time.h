#pragma once
#include <chrono>
#include <optional>

namespace grelm::door {

// The caller's time in a door run: the idle time a key may take, and the time the BBS left the
// caller. Pure: the time points come from the caller, so a test sets the clock itself.
class CallerTime {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Expiry { None, Idle, TimeLimit };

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

 private:
  std::chrono::seconds idle_;
  std::optional<Clock::time_point> limit_;
  Clock::time_point lastKey_;
  Expiry expired_ = Expiry::None;
};

}  // namespace grelm::door
