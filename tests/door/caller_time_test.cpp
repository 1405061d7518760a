#include "door/caller_time.h"

#include <gtest/gtest.h>

namespace grelm::door {
namespace {

using namespace std::chrono_literals;
using Clock = CallerTime::Clock;
using Expiry = CallerTime::Expiry;

const Clock::time_point kStart = Clock::time_point() + 1000h;

TEST(CallerTime, IdleEndsAfterTheIdleTimeWithoutAKey) {
  CallerTime time(600s, std::nullopt, kStart);
  EXPECT_EQ(time.Deadline(), kStart + 600s);
  EXPECT_EQ(time.Check(kStart + 599s), Expiry::None);
  time.KeyArrived(kStart + 500s);
  EXPECT_EQ(time.Deadline(), kStart + 1100s);
  EXPECT_EQ(time.Check(kStart + 1099s), Expiry::None);
  EXPECT_EQ(time.Check(kStart + 1100s), Expiry::Idle);
  // Once up, it stays up: a key that comes late changes nothing.
  time.KeyArrived(kStart + 1101s);
  EXPECT_EQ(time.Check(kStart + 1102s), Expiry::Idle);
  EXPECT_EQ(time.Expired(), Expiry::Idle);
}

TEST(CallerTime, TheBbsLimitHoldsWhateverTheKeys) {
  CallerTime time(600s, 45min, kStart);
  for (auto at = kStart; at < kStart + 45min; at += 5min) {
    time.KeyArrived(at);
    EXPECT_EQ(time.Check(at + 1s), Expiry::None);
  }
  EXPECT_EQ(time.Deadline(), kStart + 45min);
  EXPECT_EQ(time.Check(kStart + 45min), Expiry::TimeLimit);
}

TEST(CallerTime, BothOverAtOnceIsTheTimeLimit) {
  CallerTime time(10s, 10s, kStart);
  EXPECT_EQ(time.Check(kStart + 20s), Expiry::TimeLimit);
}

TEST(CallerTime, ZeroIdleAndNoLimitNeverEnd) {
  CallerTime time(0s, std::nullopt, kStart);
  EXPECT_FALSE(time.Deadline());
  EXPECT_EQ(time.Check(kStart + 10000h), Expiry::None);
}

// The closing prompt waits 60 s at most from when it is shown, or less when the idle time or the
// BBS's limit ends sooner, each then named as the end.
TEST(CallerTime, TheClosingPromptWaitsSixtySecondsAtMost) {
  const struct {
    std::chrono::seconds idle;
    std::optional<std::chrono::seconds> left;
    std::chrono::seconds shownAt;  // after the start, the last key then too
    std::chrono::seconds ends;     // after the prompt was shown
    Expiry expiry;
  } cases[] = {
      {600s, std::nullopt, 100s, 60s, Expiry::ClosingPrompt},
      {0s, std::nullopt, 100s, 60s, Expiry::ClosingPrompt},  // no idle end: 60 s all the same
      {30s, std::nullopt, 100s, 30s, Expiry::Idle},
      {600s, 120s, 100s, 20s, Expiry::TimeLimit},
      {600s, 3600s, 100s, 60s, Expiry::ClosingPrompt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.idle.count());
    CallerTime time(c.idle, c.left, kStart);
    const Clock::time_point shown = kStart + c.shownAt;
    time.KeyArrived(shown);
    time.ClosingPromptShown(shown);
    EXPECT_EQ(time.Deadline(), shown + c.ends);
    EXPECT_EQ(time.Check(shown + c.ends - 1s), Expiry::None);
    EXPECT_EQ(time.Check(shown + c.ends), c.expiry);
  }
  // Shown again (the pause asks once more after a terminal event): the first time counts.
  CallerTime time(0s, std::nullopt, kStart);
  time.ClosingPromptShown(kStart);
  time.ClosingPromptShown(kStart + 50s);
  EXPECT_EQ(time.Deadline(), kStart + kClosingPromptWait);
}

}  // namespace
}  // namespace grelm::door
