#include "cron/clock.hpp"

namespace cron {
namespace {

// A far deadline is approached in slices: the condition variable converts
// its deadline to nanoseconds, which cannot hold Instant::max(), and a slice
// also bounds how long a missed clock change could delay a run.
constexpr std::chrono::minutes kLongestSlice{10};

}  // namespace

Instant SystemClock::Now() const {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

bool SystemClock::WaitUntil(Instant deadline, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    const Instant now = Now();
    if (now >= deadline) return true;
    const Instant slice_end = deadline - now > kLongestSlice ? now + kLongestSlice : deadline;
    // Nothing but the stop request notifies; the predicate only lets the
    // stop token end the wait early.
    wake_.wait_until(lock, stop, std::chrono::system_clock::time_point(slice_end),
                     [] { return false; });
  }
  return false;
}

}  // namespace cron
