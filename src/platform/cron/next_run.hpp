#pragma once

#include <chrono>
#include <variant>

#include "base/datetime.hpp"
#include "cron/clock.hpp"

namespace cron {

// The first instant later than `after` at which the wall clock of `zone`
// (null: UTC) reads hour:minute:00. Across a daylight-saving change the run
// stays at that wall-clock time, so two runs lie 23 or 25 hours apart. A
// reading that the change skips is taken at the first instant after the gap;
// one that it repeats counts once, at its first occurrence.
// Requires hour <= 23 and minute <= 59.
Instant NextDailyRun(Instant after, base::Zone zone, unsigned hour, unsigned minute);

// Every `every_days` days at hour:minute on the wall clock of `zone`.
struct DailySchedule {
  base::Zone zone = nullptr;
  unsigned every_days = 1;
  unsigned hour = 0;
  unsigned minute = 0;
};

// Every `period` of elapsed time, from the start on.
struct PeriodicSchedule {
  std::chrono::microseconds period{0};
};

using Schedule = std::variant<DailySchedule, PeriodicSchedule>;

// When a job first runs if the scheduler starts at `start`: a periodic job
// at once, a daily one at the next hour:minute after the start.
Instant FirstRun(const Schedule& schedule, Instant start);

// When a job runs next, after its run due at `due` was started at `now`
// (now >= due). Runs follow the job's grid (start + k periods, or every
// every_days days), never the moment a run actually started, so they do not
// drift. A timer that woke late (host suspended, clock set forward) has
// started one run for everything that fell due meanwhile; the next run is
// the first grid point after `now`, so a stall never turns into a burst.
Instant NextRun(const Schedule& schedule, Instant due, Instant now);

}  // namespace cron
