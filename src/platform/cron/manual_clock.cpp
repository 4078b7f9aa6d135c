/*
 * Simulates time with one mutex and one condition variable, which signals both ways: waiters hear
 * of new times, and the test hears of waiters coming and going.
 */
#include "cron/manual_clock.hpp"

#include <algorithm>

namespace cron {

Instant ManualClock::Now() const {
  const std::lock_guard lock(mutex_);
  return now_;
}

bool ManualClock::WaitUntil(Instant deadline, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  waiting_for_ = deadline;
  changed_.notify_all();
  const bool reached = changed_.wait(lock, stop, [&] { return now_ >= deadline; });
  waiting_for_.reset();
  changed_.notify_all();
  return reached;
}

void ManualClock::AdvanceTo(Instant time) {
  const std::lock_guard lock(mutex_);
  now_ = std::max(now_, time);
  changed_.notify_all();
}

std::optional<Instant> ManualClock::AwaitWaiter(std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  // A waiter whose deadline has come but which has not woken yet still has waiting_for_ set;
  // comparing with now_ keeps it from passing as asleep.
  const bool idle = changed_.wait_for(
      lock, patience, [&] { return waiting_for_.has_value() && *waiting_for_ > now_; });
  if (!idle) return std::nullopt;
  return waiting_for_;
}

bool ManualClock::AwaitNoWaiter(std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, patience, [&] { return !waiting_for_.has_value(); });
}

}  // namespace cron
