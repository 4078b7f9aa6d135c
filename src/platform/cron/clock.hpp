#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace cron {

// A moment on the UTC time line, at the resolution of base::DateTime.
using Instant = std::chrono::sys_time<std::chrono::microseconds>;

// Where the scheduler's timer thread gets the time and waits for it. Tests
// put a manually driven clock here so that days of schedule pass in an
// instant.
class Clock {
 public:
  virtual ~Clock() = default;

  virtual Instant Now() const = 0;
  // Blocks until Now() has reached `deadline` (true) or `stop` is requested
  // (false). Instant::max() waits for the stop request alone.
  virtual bool WaitUntil(Instant deadline, std::stop_token stop) = 0;
};

// The host's real time (system_clock). A wait follows the wall clock, so a
// clock set forward or back moves the wake-up with it.
class SystemClock final : public Clock {
 public:
  Instant Now() const override;
  bool WaitUntil(Instant deadline, std::stop_token stop) override;

 private:
  std::mutex mutex_;
  std::condition_variable_any wake_;
};

}  // namespace cron
