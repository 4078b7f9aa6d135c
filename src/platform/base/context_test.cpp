/*
 * Exercises contexts through their public calls: how an end spreads from parent to child, which
 * reason is kept, and which deadline applies. The deadline cases use real time and the real timer
 * thread, so their waits are kept short.
 */
#include "base/context.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, BackgroundNeverEnds) {
  const Context ctx = Context::Background();
  EXPECT_FALSE(ctx.Done());
  EXPECT_FALSE(ctx.Err().has_value());
  EXPECT_FALSE(ctx.Deadline().has_value());
  // A default stop token has no source behind it, so no stop can ever be requested through it.
  EXPECT_FALSE(ctx.StopToken().stop_possible());
}

TEST(ContextTest, CancelEndsTheContextAndItsChildrenButNotItsParent) {
  auto [parent, cancel_parent] = Context::WithCancel(Context::Background());
  auto [child, cancel_child] = Context::WithCancel(parent);
  auto [grandchild, cancel_grandchild] = Context::WithCancel(child);

  cancel_child();
  EXPECT_FALSE(parent.Done());
  ASSERT_TRUE(child.Err().has_value());
  EXPECT_TRUE(child.Err()->Is(kCanceled));
  EXPECT_EQ(child.Err()->message(), "context canceled");
  // The grandchild was never cancelled itself; the end reached it through two linked callbacks.
  EXPECT_TRUE(grandchild.StopToken().stop_requested());
  EXPECT_TRUE(grandchild.Err()->Is(kCanceled));

  cancel_child();  // a second cancel changes nothing
  EXPECT_TRUE(child.Err()->Is(kCanceled));
}

TEST(ContextTest, ChildOfEndedParentIsBornEnded) {
  auto [parent, cancel] = Context::WithCancel(Context::Background());
  cancel();
  auto [child, unused] = Context::WithCancel(parent);
  EXPECT_TRUE(child.Done());
}

TEST(ContextTest, DeadlineTriggersTheStopTokenWithItsOwnReason) {
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 20ms);
  // Atomic because the callback is run by the timer thread while this one polls.
  std::atomic<bool> stopped = false;
  const std::stop_callback on_stop(ctx.StopToken(), [&] { stopped = true; });
  while (!stopped) std::this_thread::sleep_for(1ms);

  // The reason is set before the stop is requested, so it must be visible once the flag is.
  ASSERT_TRUE(ctx.Err().has_value());
  EXPECT_TRUE(ctx.Err()->Is(kDeadlineExceeded));
  EXPECT_EQ(ctx.Err()->message(), "context deadline exceeded");
  cancel();  // cancelling afterwards keeps the first reason
  EXPECT_TRUE(ctx.Err()->Is(kDeadlineExceeded));
}

TEST(ContextTest, ChildKeepsTheEarlierDeadlineAndInheritsTheParentsReason) {
  const auto soon = Context::Clock::now() + 50ms;
  auto [parent, cancel_parent] = Context::WithDeadline(Context::Background(), soon);
  auto [child, cancel_child] = Context::WithTimeout(parent, 1h);
  // Exact equality holds because the parent's time point is copied, not computed again.
  EXPECT_EQ(child.Deadline(), soon);

  auto [past, cancel_past] =
      Context::WithDeadline(Context::Background(), Context::Clock::now() - 1s);
  EXPECT_TRUE(past.Err()->Is(kDeadlineExceeded));
  // The parent had ended by its deadline, so the child reports that reason although it was made
  // with WithCancel.
  auto [inherits, cancel_inherits] = Context::WithCancel(past);
  EXPECT_TRUE(inherits.Err()->Is(kDeadlineExceeded));
}

}  // namespace
}  // namespace base
