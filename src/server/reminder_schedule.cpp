/*
 * Runs the quote expiry check on a daily and a per-minute job and reports each run's length and
 * result. The constructor wires both jobs to one function and starts the scheduler; Stop ends it
 * through a stop token shared with the check.
 */
#include "server/reminder_schedule.hpp"

#include "base/log.hpp"

namespace server {
namespace {

constexpr std::string_view kZoneName = "Australia/Sydney";

// Gives a null zone after logging when the lookup fails, and the scheduler is built with that.
base::Zone SydneyZone() {
  const base::Zone zone = base::FindZone(kZoneName);
  if (zone == nullptr) {
    base::Logf(base::Priority::kError, "Failed to load Sydney timezone: unknown time zone {}",
               kZoneName);
  }
  return zone;
}

}  // namespace

ReminderSchedule::ReminderSchedule(const ruk::handlers::QuotesHandler& handler,
                                   const ReminderMetrics* metrics)
    : scheduler_(SydneyZone()) {
  // The jobs outlive this constructor, so each holds its own copy of `run`. The handler is held by
  // reference and `metrics` as a plain pointer; both must last until Stop has returned.
  const auto run = [&handler, metrics, stop = stop_.get_token()](ReminderMetrics::Trigger trigger) {
    const auto started = std::chrono::steady_clock::now();
    const bool clean = handler.DailyQuoteExpirationCheck(stop);
    if (metrics != nullptr) {
      metrics->OnRun(
          trigger,
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), clean);
    }
  };
  // With these fixed settings adding cannot fail.
  (void)scheduler_.AddDaily(1, 8, 0, [run] { run(ReminderMetrics::Trigger::kDaily); });
  (void)scheduler_.AddPeriodic(std::chrono::minutes(1),
                               [run] { run(ReminderMetrics::Trigger::kMinute); });
  (void)scheduler_.Start();
}

void ReminderSchedule::Stop() {
  // Asked before the scheduler waits, so that a run in progress sees the request and ends early;
  // the other way round, Stop would wait for the whole run. The destructor calls Stop again, when
  // this has no further effect.
  stop_.request_stop();
  scheduler_.Stop();
}

}  // namespace server
