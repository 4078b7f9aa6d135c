/*
 * Checks the run time calculations as pure functions, with tables of times written as text and no
 * clock or thread involved. At turns a text with its offset into an instant, the function under
 * test computes the next one, and Local turns that back into text for the comparison. The first
 * tests cover a single step to an hour and minute, the last one whole schedules, where lateness
 * and the spacing of runs count too.
 */
#include "cron/next_run.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "cron/test_time.hpp"

namespace cron {
namespace {

using namespace std::chrono_literals;
using test_time::At;
using test_time::Local;
using test_time::Sydney;

// In Sydney in 2026 the clocks go back from 03:00 +11:00 to 02:00 +10:00 on
// 5 April and forward from 02:00 +10:00 to 03:00 +11:00 on 4 October.
TEST(NextDailyRunTest, FindsTheNextWallClockTimeInTheZone) {
  struct Case {
    std::string_view name;
    bool in_sydney;  // else UTC, through a null zone
    std::string_view after;
    unsigned hour;
    unsigned minute;
    std::string_view next;
  };
  // Three rows are worth tracing. 10:30 +11:00 on 10 March is 23:30 UTC on the 9th; counting from
  // UTC's day would give 08:00 on the 10th, already past. 02:30 on 4 October does not exist, so
  // the result is the end of the gap, 03:00 +11:00; asked again from there, that same instant is
  // no longer later, and the 5th follows. 02:15 +10:00 on 5 April comes 45 minutes after the first
  // 02:30, which was at +11:00, so the second 02:30 is passed over.
  const Case cases[] = {
      {"before the time: the same day", true, "2026-03-10 07:59:30 +11:00", 8, 0,
       "2026-03-10 08:00:00 +11:00"},
      {"a microsecond before", true, "2026-03-10 07:59:59.999999 +11:00", 8, 0,
       "2026-03-10 08:00:00 +11:00"},
      {"exactly at the time: the next day", true, "2026-03-10 08:00:00 +11:00", 8, 0,
       "2026-03-11 08:00:00 +11:00"},
      {"after the time: the next day", true, "2026-03-10 08:00:00.000001 +11:00", 8, 0,
       "2026-03-11 08:00:00 +11:00"},
      {"late in the day", true, "2026-03-10 23:59:59 +11:00", 8, 0, "2026-03-11 08:00:00 +11:00"},
      {"the day is the zone's, not UTC's", true, "2026-03-10 10:30:00 +11:00", 8, 0,
       "2026-03-11 08:00:00 +11:00"},
      {"over the year's end", true, "2026-12-31 09:00:00 +11:00", 8, 0,
       "2027-01-01 08:00:00 +11:00"},
      {"midnight", true, "2026-03-10 23:59:00 +11:00", 0, 0, "2026-03-11 00:00:00 +11:00"},
      {"the last minute of a day", true, "2026-03-10 23:58:00 +11:00", 23, 59,
       "2026-03-10 23:59:00 +11:00"},

      {"clocks go back: 25 hours later", true, "2026-04-04 08:00:00 +11:00", 8, 0,
       "2026-04-05 08:00:00 +10:00"},
      {"the day after they went back", true, "2026-04-05 08:00:00 +10:00", 8, 0,
       "2026-04-06 08:00:00 +10:00"},
      {"clocks go forward: 23 hours later", true, "2026-10-03 08:00:00 +10:00", 8, 0,
       "2026-10-04 08:00:00 +11:00"},
      {"the day after they went forward", true, "2026-10-04 08:00:00 +11:00", 8, 0,
       "2026-10-05 08:00:00 +11:00"},

      {"a skipped time runs as the gap ends", true, "2026-10-04 00:00:00 +10:00", 2, 30,
       "2026-10-04 03:00:00 +11:00"},
      {"after the gap: the next day as usual", true, "2026-10-04 03:00:00 +11:00", 2, 30,
       "2026-10-05 02:30:00 +11:00"},
      {"just before the gap", true, "2026-10-04 01:59:59 +10:00", 2, 30,
       "2026-10-04 03:00:00 +11:00"},
      {"a repeated time runs at its first occurrence", true, "2026-04-05 00:00:00 +11:00", 2, 30,
       "2026-04-05 02:30:00 +11:00"},
      {"and not again at the second", true, "2026-04-05 02:30:00 +11:00", 2, 30,
       "2026-04-06 02:30:00 +10:00"},
      {"inside the repeated hour after the first occurrence", true, "2026-04-05 02:15:00 +10:00", 2,
       30, "2026-04-06 02:30:00 +10:00"},

      {"UTC before the time", false, "2026-04-05 07:59:30 +00:00", 8, 0,
       "2026-04-05 08:00:00 +00:00"},
      {"UTC at the time", false, "2026-04-05 08:00:00 +00:00", 8, 0, "2026-04-06 08:00:00 +00:00"},
      {"UTC ignores Sydney's change", false, "2026-10-03 08:00:00 +00:00", 8, 0,
       "2026-10-04 08:00:00 +00:00"},
      {"a Sydney morning is the evening before in UTC", false, "2026-03-10 07:59:30 +11:00", 8, 0,
       "2026-03-10 08:00:00 +00:00"},
  };
  const base::Zone sydney = Sydney();
  // The expected text carries the offset, so a result on the wrong side of a clock change shows up
  // even where the hour and minute agree.
  for (const Case& c : cases) {
    const base::Zone zone = c.in_sydney ? sydney : nullptr;
    EXPECT_EQ(Local(NextDailyRun(At(c.after), zone, c.hour, c.minute), zone), c.next) << c.name;
  }
}

TEST(NextDailyRunTest, ChangeDaysAreTwentyThreeAndTwentyFiveHoursLong) {
  const base::Zone sydney = Sydney();
  // In UTC this is 21:00 on 3 April, and the next 08:00, by then at +10:00, is 22:00 on 4 April:
  // 25 hours.
  const Instant back = At("2026-04-04 08:00:00 +11:00");
  EXPECT_EQ(NextDailyRun(back, sydney, 8, 0) - back, 25h);
  // Here it is 22:00 UTC on 2 October, then 21:00 UTC on 3 October: 23 hours.
  const Instant forward = At("2026-10-03 08:00:00 +10:00");
  EXPECT_EQ(NextDailyRun(forward, sydney, 8, 0) - forward, 23h);
}

TEST(ScheduleTest, FirstAndFollowingRunsKeepToTheJobsGrid) {
  const base::Zone sydney = Sydney();
  const Schedule daily = DailySchedule{sydney, 1, 8, 0};
  const Schedule every_third_day = DailySchedule{sydney, 3, 8, 0};
  const Schedule minutely = PeriodicSchedule{1min};
  struct Case {
    std::string_view name;
    // Only refers to one of the schedules above, which must therefore outlive the table.
    const Schedule& schedule;
    std::string_view due;  // for the first run: the start
    std::string_view now;  // empty for the first run
    std::string_view next;
  };
  // For the late periodic wake, 08:03:00 is 3 min 29.75 s after the due time. That is 3 whole
  // periods, so the next run lies 4 periods after it, at 08:03:30.25. A wake exactly one period
  // late counts that period as passed and goes on to the second, 08:01:30. For every third day,
  // the run due on the 11th would be followed by the 14th, but that is before the wake on the
  // 15th, so the 17th is next.
  const Case cases[] = {
      {"periodic: first run at the start", minutely, "2026-03-10 07:59:30.25 +11:00", "",
       "2026-03-10 07:59:30.250000 +11:00"},
      {"daily: first run later that day", daily, "2026-03-10 07:59:30 +11:00", "",
       "2026-03-10 08:00:00 +11:00"},
      {"daily: first run the next day", daily, "2026-03-10 08:00:00 +11:00", "",
       "2026-03-11 08:00:00 +11:00"},
      {"every third day: first run the next day too", every_third_day, "2026-03-10 09:00:00 +11:00",
       "", "2026-03-11 08:00:00 +11:00"},

      {"periodic: one period after the due time, not after now", minutely,
       "2026-03-10 07:59:30.25 +11:00", "2026-03-10 07:59:31.9 +11:00",
       "2026-03-10 08:00:30.250000 +11:00"},
      {"periodic: elapsed time, whatever the wall clock does", minutely,
       "2026-10-04 01:59:30 +10:00", "2026-10-04 01:59:30 +10:00", "2026-10-04 03:00:30 +11:00"},
      {"periodic: a late wake goes on with the grid after now", minutely,
       "2026-03-10 07:59:30.25 +11:00", "2026-03-10 08:03:00 +11:00",
       "2026-03-10 08:03:30.250000 +11:00"},
      {"periodic: waking one period late", minutely, "2026-03-10 07:59:30 +11:00",
       "2026-03-10 08:00:30 +11:00", "2026-03-10 08:01:30 +11:00"},
      {"daily: the next day", daily, "2026-04-04 08:00:00 +11:00", "2026-04-04 08:00:00.5 +11:00",
       "2026-04-05 08:00:00 +10:00"},
      {"daily: a late wake goes on with the next day after now", daily,
       "2026-03-10 08:00:00 +11:00", "2026-03-12 09:30:00 +11:00", "2026-03-13 08:00:00 +11:00"},
      {"every third day", every_third_day, "2026-03-11 08:00:00 +11:00",
       "2026-03-11 08:00:00 +11:00", "2026-03-14 08:00:00 +11:00"},
      {"every third day across the change", every_third_day, "2026-04-04 08:00:00 +11:00",
       "2026-04-04 08:00:00 +11:00", "2026-04-07 08:00:00 +10:00"},
      {"every third day: a late wake stays on the grid", every_third_day,
       "2026-03-11 08:00:00 +11:00", "2026-03-15 12:00:00 +11:00", "2026-03-17 08:00:00 +11:00"},
  };
  for (const Case& c : cases) {
    const Instant next =
        c.now.empty() ? FirstRun(c.schedule, At(c.due)) : NextRun(c.schedule, At(c.due), At(c.now));
    // The zone here only shapes the printed text. A periodic schedule has none, which is why one
    // minute after 01:59:30 +10:00 reads 03:00:30 +11:00.
    EXPECT_EQ(Local(next, sydney), c.next) << c.name;
  }
}

}  // namespace
}  // namespace cron
