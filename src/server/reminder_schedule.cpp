#include "server/reminder_schedule.hpp"

#include "base/log.hpp"

namespace server {
namespace {

constexpr std::string_view kZoneName = "Australia/Sydney";

base::Zone SydneyZone() {
  const base::Zone zone = base::FindZone(kZoneName);
  if (zone == nullptr) {
    base::Logf("Failed to load Sydney timezone: unknown time zone {}", kZoneName);
  }
  return zone;
}

}  // namespace

ReminderSchedule::ReminderSchedule(const ruk::handlers::QuotesHandler& handler)
    : scheduler_(SydneyZone()) {
  const auto run = [&handler, stop = stop_.get_token()] {
    handler.DailyQuoteExpirationCheck(stop);
  };
  // With these fixed settings adding cannot fail.
  (void)scheduler_.AddDaily(1, 8, 0, run);
  (void)scheduler_.AddPeriodic(std::chrono::minutes(1), run);
  (void)scheduler_.Start();
}

void ReminderSchedule::Stop() {
  stop_.request_stop();
  scheduler_.Stop();
}

}  // namespace server
