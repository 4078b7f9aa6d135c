#include "cron/next_run.hpp"

#include <date/tz.h>

namespace cron {
namespace {

using LocalTime = date::local_time<std::chrono::microseconds>;

LocalTime ToLocal(Instant instant, base::Zone zone) {
  if (zone == nullptr) return LocalTime(instant.time_since_epoch());
  return zone->to_local(instant);
}

Instant ToInstant(LocalTime local, base::Zone zone) {
  if (zone == nullptr) return Instant(local.time_since_epoch());
  const date::local_info info = zone->get_info(local);
  // The clocks jumped over this reading: the run belongs to the moment they
  // landed, not an hour away from it.
  if (info.result == date::local_info::nonexistent) return info.first.end;
  // A repeated reading is taken at its first occurrence; the second one is
  // then not later than that run, so the day runs once.
  return Instant(local.time_since_epoch()) - info.first.offset;
}

}  // namespace

Instant NextDailyRun(Instant after, base::Zone zone, unsigned hour, unsigned minute) {
  const auto day = date::floor<date::days>(ToLocal(after, zone));
  const auto time_of_day = std::chrono::hours(hour) + std::chrono::minutes(minute);
  const Instant same_day = ToInstant(LocalTime(day) + time_of_day, zone);
  if (same_day > after) return same_day;
  return ToInstant(LocalTime(day + date::days(1)) + time_of_day, zone);
}

Instant FirstRun(const Schedule& schedule, Instant start) {
  if (const auto* daily = std::get_if<DailySchedule>(&schedule)) {
    return NextDailyRun(start, daily->zone, daily->hour, daily->minute);
  }
  return start;
}

Instant NextRun(const Schedule& schedule, Instant due, Instant now) {
  if (const auto* daily = std::get_if<DailySchedule>(&schedule)) {
    Instant next = due;
    do {
      for (unsigned day = 0; day < daily->every_days; ++day) {
        next = NextDailyRun(next, daily->zone, daily->hour, daily->minute);
      }
    } while (next <= now);
    return next;
  }
  const auto period = std::get<PeriodicSchedule>(schedule).period;
  const auto periods_passed = (now - due) / period;
  return due + (periods_passed + 1) * period;
}

}  // namespace cron
