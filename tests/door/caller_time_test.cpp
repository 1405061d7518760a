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

}  // namespace
}  // namespace grelm::door
