#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "cron/clock.hpp"

namespace cron {

// A clock that stands still until it is moved, for driving a scheduler in
// tests without waiting. Meant for one waiting thread (a scheduler's timer).
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Instant start) : now_(start) {}

  Instant Now() const override;
  bool WaitUntil(Instant deadline, std::stop_token stop) override;

  // Moves the time forward to `time` (never back) and wakes the waiter if
  // its deadline has come.
  void AdvanceTo(Instant time);

  // Blocks until the waiter sleeps towards a deadline still ahead, which
  // means it has done everything due up to now, and returns that deadline.
  // Gives up (nullopt) after `patience` of real time, so that a waiter that
  // never comes fails a test instead of hanging it.
  std::optional<Instant> AwaitWaiter(std::chrono::milliseconds patience);

  // Blocks until no thread waits on the clock (a stopped scheduler's timer
  // has left it); false when that does not happen within `patience`.
  bool AwaitNoWaiter(std::chrono::milliseconds patience);

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  Instant now_;
  std::optional<Instant> waiting_for_;
};

}  // namespace cron
