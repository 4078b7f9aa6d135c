/*
 * Checks how waits on the two clocks end: at the deadline, or early through a stop request. The
 * real clock is tested only with outcomes that need no waiting, and the manual one by moving it
 * around a single waiting thread.
 */
#include "cron/clock.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "cron/manual_clock.hpp"
#include "cron/test_time.hpp"

namespace cron {
namespace {

using namespace std::chrono_literals;
using test_time::At;

constexpr std::chrono::milliseconds kPatience = 30s;  // bounds a hang, never a timing

TEST(SystemClockTest, WaitEndsAtAPassedDeadlineOrOnStop) {
  SystemClock clock;
  std::stop_source never;
  EXPECT_TRUE(clock.WaitUntil(clock.Now() - 1s, never.get_token()));
  EXPECT_TRUE(clock.WaitUntil(clock.Now(), never.get_token()));

  // Both deadlines lie far ahead, so only the stop can end the wait, even if it is requested
  // before the thread gets to waiting.
  for (const Instant deadline : {clock.Now() + 24h, Instant::max()}) {
    bool reached = true;
    std::jthread waiter([&](std::stop_token stop) { reached = clock.WaitUntil(deadline, stop); });
    waiter.request_stop();
    waiter.join();
    EXPECT_FALSE(reached);
  }
}

TEST(ManualClockTest, WakesItsWaiterOnlyWhenMovedToTheDeadline) {
  ManualClock clock(At("2026-03-10 07:59:30 +11:00"));
  const Instant deadline = At("2026-03-10 08:00:00 +11:00");
  int wakes = 0;
  std::jthread waiter([&](std::stop_token stop) {
    while (clock.WaitUntil(deadline, stop)) {
      ++wakes;
      // Parks the thread after its wake. Waiting for the passed deadline again would return at
      // once and keep counting.
      if (!clock.WaitUntil(Instant::max(), stop)) return;
    }
  });

  EXPECT_EQ(clock.AwaitWaiter(kPatience), deadline);
  clock.AdvanceTo(At("2026-03-10 07:59:59 +11:00"));
  EXPECT_EQ(clock.AwaitWaiter(kPatience), deadline);
  clock.AdvanceTo(deadline);
  EXPECT_EQ(clock.AwaitWaiter(kPatience), Instant::max());
  EXPECT_EQ(clock.Now(), deadline);
  clock.AdvanceTo(At("2026-03-10 07:00:00 +11:00"));
  EXPECT_EQ(clock.Now(), deadline) << "time never runs backwards";

  waiter.request_stop();
  waiter.join();
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(clock.AwaitWaiter(0ms), std::nullopt);
}

}  // namespace
}  // namespace cron
