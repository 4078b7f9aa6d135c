#include "server/reminder_schedule.hpp"

#include "base/log.hpp"

namespace server {

cron::Scheduler StartReminderSchedule(const ruk::handlers::QuotesHandler& handler) {
  constexpr std::string_view kZoneName = "Australia/Sydney";
  const base::Zone zone = base::FindZone(kZoneName);
  if (zone == nullptr) {
    base::Logf("Failed to load Sydney timezone: unknown time zone {}", kZoneName);
  }
  cron::Scheduler scheduler(zone);
  const auto run = [&handler] {
    handler.DailyQuoteExpirationCheck();
  };
  // With these fixed settings adding cannot fail.
  (void)scheduler.AddDaily(1, 8, 0, run);
  (void)scheduler.AddPeriodic(std::chrono::minutes(1), run);
  (void)scheduler.Start();
  return scheduler;
}

}  // namespace server
