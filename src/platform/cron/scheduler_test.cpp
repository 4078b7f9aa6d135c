#include "cron/scheduler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cron/manual_clock.hpp"
#include "cron/test_time.hpp"

namespace cron {
namespace {

using namespace std::chrono_literals;
using test_time::At;
using test_time::Local;
using test_time::Sydney;

// Bounds how long a broken scheduler can hang a test; never a timing.
constexpr std::chrono::milliseconds kPatience = 30s;

struct JobRun {
  std::string job;
  Instant at;
};

std::vector<JobRun> Runs(std::string_view job, const std::vector<std::string_view>& times) {
  std::vector<JobRun> runs;
  for (const std::string_view time : times) runs.push_back({std::string(job), At(time)});
  return runs;
}

std::vector<JobRun> operator+(std::vector<JobRun> a, const std::vector<JobRun>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// "job at <local time>" in order of time. Runs due at one instant start on
// threads of their own, so the order they record themselves in is not theirs.
std::vector<std::string> Lines(std::vector<JobRun> runs, base::Zone zone) {
  std::ranges::sort(runs, [](const JobRun& a, const JobRun& b) {
    return std::tie(a.at, a.job) < std::tie(b.at, b.job);
  });
  std::vector<std::string> lines;
  for (const JobRun& run : runs) lines.push_back(run.job + " at " + Local(run.at, zone));
  return lines;
}

// Records which job ran at which time of the manual clock.
class Journal {
 public:
  explicit Journal(const Clock& clock) : clock_(clock) {}

  Scheduler::Job Job(std::string name) {
    return [this, name = std::move(name)] {
      Record(name);
    };
  }

  void Record(const std::string& job) {
    const std::lock_guard lock(mutex_);
    runs_.push_back({job, clock_.Now()});
    changed_.notify_all();
  }

  bool AwaitCount(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return runs_.size() >= count; });
  }

  std::vector<JobRun> Runs() const {
    const std::lock_guard lock(mutex_);
    return runs_;
  }

 private:
  const Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<JobRun> runs_;
};

// Holds runs until opened. Opening is idempotent, so a test can open it
// itself and still leave an Opener to make sure no failure leaves a run held
// (the scheduler could not stop).
class Gate {
 public:
  void Open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }

  void Wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Declared after the scheduler, it opens the gate before the scheduler waits
// for its runs.
struct Opener {
  Gate& gate;
  ~Opener() { gate.Open(); }
};

// A scheduler on a manual clock, with a journal its jobs can record in.
// The scheduler is declared last so that it is gone, runs joined, before
// what its jobs use.
struct Rig {
  Rig(base::Zone zone, std::string_view start)
      : zone(zone),
        clock(std::make_shared<ManualClock>(At(start))),
        journal(*clock),
        scheduler(zone, clock) {}

  // Moves the clock from one deadline of the timer to the next while they
  // are not after `end`. Before each move it waits for the runs `expected`
  // has due by then, so that every run reads the time of the step that
  // started it. Returns what ran, once the scheduler has stopped.
  std::vector<std::string> RunUntil(Instant end, std::span<const JobRun> expected) {
    Drive(end, expected);
    scheduler.Stop();
    return Lines(journal.Runs(), zone);
  }

  void Drive(Instant end, std::span<const JobRun> expected) {
    while (true) {
      const Instant now = clock->Now();
      const auto due =
          std::ranges::count_if(expected, [&](const JobRun& run) { return run.at <= now; });
      ASSERT_TRUE(journal.AwaitCount(static_cast<std::size_t>(due)))
          << "fewer runs than expected by " << Local(now, zone);
      const auto deadline = clock->AwaitWaiter(kPatience);
      ASSERT_TRUE(deadline) << "the timer did not go back to waiting after " << Local(now, zone);
      if (*deadline > end) return;
      clock->AdvanceTo(*deadline);
    }
  }

  const base::Zone zone;
  const std::shared_ptr<ManualClock> clock;
  Journal journal;
  Scheduler scheduler;
};

TEST(SchedulerTest, StartJustBeforeEightRunsBothJobsThatMorning) {
  Rig rig(Sydney(), "2026-03-10 07:59:30 +11:00");
  ASSERT_TRUE(rig.scheduler.AddDaily(1, 8, 0, rig.journal.Job("daily")));
  ASSERT_TRUE(rig.scheduler.AddPeriodic(1min, rig.journal.Job("minute")));
  ASSERT_TRUE(rig.scheduler.Start());

  const auto expected =
      Runs("minute", {"2026-03-10 07:59:30 +11:00", "2026-03-10 08:00:30 +11:00",
                      "2026-03-10 08:01:30 +11:00", "2026-03-10 08:02:30 +11:00"}) +
      Runs("daily", {"2026-03-10 08:00:00 +11:00"});
  EXPECT_EQ(rig.RunUntil(At("2026-03-10 08:02:45 +11:00"), expected), Lines(expected, rig.zone));
}

TEST(SchedulerTest, DailyJobsFirstRunIsTheNextTimeAfterTheStart) {
  struct Case {
    bool in_sydney;  // else UTC, through a null zone
    std::string_view start;
    std::string_view first_run;
  };
  const Case cases[] = {
      {true, "2026-03-10 07:59:30 +11:00", "2026-03-10 08:00:00 +11:00"},
      {true, "2026-03-10 08:00:00 +11:00", "2026-03-11 08:00:00 +11:00"},
      {true, "2026-03-10 08:00:00.000001 +11:00", "2026-03-11 08:00:00 +11:00"},
      {true, "2026-03-10 17:45:00 +11:00", "2026-03-11 08:00:00 +11:00"},
      {false, "2026-03-10 07:59:30 +00:00", "2026-03-10 08:00:00 +00:00"},
      {false, "2026-03-10 08:00:00 +00:00", "2026-03-11 08:00:00 +00:00"},
      {false, "2026-03-10 07:59:30 +11:00", "2026-03-10 08:00:00 +00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    Rig rig(c.in_sydney ? Sydney() : nullptr, c.start);
    ASSERT_TRUE(rig.scheduler.AddDaily(1, 8, 0, rig.journal.Job("daily")));
    ASSERT_TRUE(rig.scheduler.Start());
    const auto expected = Runs("daily", {c.first_run});
    const Instant end = At(c.first_run) + 1min;
    EXPECT_EQ(rig.RunUntil(end, expected), Lines(expected, rig.zone));
  }
}

TEST(SchedulerTest, DailyJobStaysAtEightOnDaylightSavingChanges) {
  struct Case {
    std::string_view name;
    std::string_view start;
    std::string_view end;
    std::vector<std::string_view> runs;
    std::vector<std::chrono::hours> gaps;
  };
  const Case cases[] = {
      {"clocks go back on 5 April",
       "2026-04-03 07:00:00 +11:00",
       "2026-04-07 09:00:00 +10:00",
       {"2026-04-03 08:00:00 +11:00", "2026-04-04 08:00:00 +11:00", "2026-04-05 08:00:00 +10:00",
        "2026-04-06 08:00:00 +10:00", "2026-04-07 08:00:00 +10:00"},
       {24h, 25h, 24h, 24h}},
      {"clocks go forward on 4 October",
       "2026-10-02 07:00:00 +10:00",
       "2026-10-06 09:00:00 +11:00",
       {"2026-10-02 08:00:00 +10:00", "2026-10-03 08:00:00 +10:00", "2026-10-04 08:00:00 +11:00",
        "2026-10-05 08:00:00 +11:00", "2026-10-06 08:00:00 +11:00"},
       {24h, 23h, 24h, 24h}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(Sydney(), c.start);
    ASSERT_TRUE(rig.scheduler.AddDaily(1, 8, 0, rig.journal.Job("daily")));
    ASSERT_TRUE(rig.scheduler.Start());
    const auto expected = Runs("daily", c.runs);
    EXPECT_EQ(rig.RunUntil(At(c.end), expected), Lines(expected, rig.zone));

    std::vector<Instant> times;
    for (const JobRun& run : rig.journal.Runs()) times.push_back(run.at);
    std::ranges::sort(times);
    std::vector<std::chrono::hours> gaps;
    for (std::size_t i = 1; i < times.size(); ++i) {
      gaps.push_back(std::chrono::duration_cast<std::chrono::hours>(times[i] - times[i - 1]));
    }
    EXPECT_EQ(gaps, c.gaps);
  }
}

TEST(SchedulerTest, PeriodicJobKeepsTheStartsPhaseThroughAClockChange) {
  // Two hours of minutes from a start with a fraction of a second, across
  // the night the clocks go forward: elapsed time, not the wall clock.
  Rig rig(Sydney(), "2026-10-04 01:30:15.25 +10:00");
  ASSERT_TRUE(rig.scheduler.AddPeriodic(1min, rig.journal.Job("minute")));
  ASSERT_TRUE(rig.scheduler.Start());

  constexpr int kPeriods = 120;
  const Instant start = rig.clock->Now();
  std::vector<JobRun> expected;
  for (int k = 0; k < kPeriods; ++k) expected.push_back({"minute", start + k * 1min});
  const Instant end = start + (kPeriods - 1) * 1min + 30s;
  const auto lines = rig.RunUntil(end, expected);
  EXPECT_EQ(lines, Lines(expected, rig.zone));
  ASSERT_EQ(lines.size(), std::size_t{kPeriods});
  EXPECT_EQ(lines[29], "minute at 2026-10-04 01:59:15.250000 +10:00");
  EXPECT_EQ(lines[30], "minute at 2026-10-04 03:00:15.250000 +11:00");
}

TEST(SchedulerTest, RunsLongerThanThePeriodOverlapTheNextOnes) {
  // The first run holds on until released: two more runs must start
  // meanwhile, each on time.
  Gate release;
  std::atomic<int> calls = 0;
  std::atomic<bool> first_returned = false;
  Rig rig(Sydney(), "2026-03-10 07:59:30 +11:00");
  const Opener opener{release};

  ASSERT_TRUE(rig.scheduler.AddPeriodic(1min, [&] {
    const bool first = calls++ == 0;
    rig.journal.Record("minute");
    if (!first) return;
    release.Wait();
    first_returned = true;
  }));
  ASSERT_TRUE(rig.scheduler.Start());

  const auto expected = Runs("minute", {"2026-03-10 07:59:30 +11:00", "2026-03-10 08:00:30 +11:00",
                                        "2026-03-10 08:01:30 +11:00"});
  rig.Drive(At("2026-03-10 08:02:00 +11:00"), expected);
  EXPECT_FALSE(first_returned) << "the first run is held until released";
  EXPECT_EQ(Lines(rig.journal.Runs(), rig.zone), Lines(expected, rig.zone));
}

TEST(SchedulerTest, LateWakeStartsOneRunPerJobAndKeepsTheGrid) {
  Rig rig(Sydney(), "2026-03-10 07:59:30 +11:00");
  ASSERT_TRUE(rig.scheduler.AddDaily(1, 8, 0, rig.journal.Job("daily")));
  ASSERT_TRUE(rig.scheduler.AddPeriodic(1min, rig.journal.Job("minute")));
  ASSERT_TRUE(rig.scheduler.Start());

  const auto before = Runs("minute", {"2026-03-10 07:59:30 +11:00"});
  rig.Drive(At("2026-03-10 07:59:30 +11:00"), before);
  // The host sleeps for two days.
  rig.clock->AdvanceTo(At("2026-03-12 09:30:10 +11:00"));
  const auto expected = before + Runs("daily", {"2026-03-12 09:30:10 +11:00"}) +
                        Runs("minute", {"2026-03-12 09:30:10 +11:00", "2026-03-12 09:30:30 +11:00",
                                        "2026-03-12 09:31:30 +11:00"});
  EXPECT_EQ(rig.RunUntil(At("2026-03-12 09:32:00 +11:00"), expected), Lines(expected, rig.zone));
}

// The run is let go only once Stop is past the timer, so a Stop that did not
// wait for the run would most likely be back before the run could finish;
// twenty rounds make missing that next to impossible.
TEST(SchedulerTest, StopEndsTheTimerAndWaitsForRunsInProgress) {
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    Gate release;
    std::atomic<bool> finished = false;
    Rig rig(nullptr, "2026-03-10 07:59:30 +00:00");
    const Opener opener{release};
    ASSERT_TRUE(rig.scheduler.AddPeriodic(1min, [&] {
      rig.journal.Record("minute");
      release.Wait();
      finished = true;
    }));
    ASSERT_TRUE(rig.scheduler.Start());
    ASSERT_TRUE(rig.journal.AwaitCount(1));

    std::atomic<bool> finished_when_stopped = false;
    std::jthread stopper([&] {
      rig.scheduler.Stop();
      finished_when_stopped = finished.load();
    });
    EXPECT_TRUE(rig.clock->AwaitNoWaiter(kPatience));
    release.Open();
    stopper.join();
    EXPECT_TRUE(finished_when_stopped) << "Stop returned while a run was still going";

    // No timer is left to start anything, and a second Stop is harmless.
    rig.clock->AdvanceTo(At("2026-03-10 09:00:00 +00:00"));
    EXPECT_EQ(rig.clock->AwaitWaiter(0ms), std::nullopt);
    rig.scheduler.Stop();
    EXPECT_EQ(rig.journal.Runs().size(), 1u);
  }
}

TEST(SchedulerTest, RefusesJobsItCannotRun) {
  struct Case {
    std::string_view name;
    std::function<base::Result<void>(Scheduler&)> add;
    std::string_view error;
  };
  const Scheduler::Job nothing = [] {
  };
  const Case cases[] = {
      {"zero days", [&](Scheduler& s) { return s.AddDaily(0, 8, 0, nothing); },
       "cron: a daily job runs every 1 or more days"},
      {"hour 24", [&](Scheduler& s) { return s.AddDaily(1, 24, 0, nothing); },
       "cron: invalid time of day 24:00"},
      {"minute 60", [&](Scheduler& s) { return s.AddDaily(1, 8, 60, nothing); },
       "cron: invalid time of day 08:60"},
      {"no function", [&](Scheduler& s) { return s.AddDaily(1, 8, 0, {}); },
       "cron: job has no function"},
      {"zero period", [&](Scheduler& s) { return s.AddPeriodic(0s, nothing); },
       "cron: a periodic job needs a period above zero"},
      {"negative period", [&](Scheduler& s) { return s.AddPeriodic(-1min, nothing); },
       "cron: a periodic job needs a period above zero"},
      {"no function, periodic", [&](Scheduler& s) { return s.AddPeriodic(1min, {}); },
       "cron: job has no function"},
      {"after the start",
       [&](Scheduler& s) {
         if (auto started = s.Start(); !started) return started;
         return s.AddPeriodic(1min, nothing);
       },
       "cron: jobs must be added before the scheduler starts"},
      {"second start",
       [&](Scheduler& s) {
         if (auto started = s.Start(); !started) return started;
         return s.Start();
       },
       "cron: scheduler already started"},
  };
  for (const Case& c : cases) {
    Scheduler scheduler(nullptr, std::make_shared<ManualClock>(At("2026-03-10 07:59:30 +00:00")));
    const auto added = c.add(scheduler);
    ASSERT_FALSE(added) << c.name;
    EXPECT_EQ(added.error().message(), c.error) << c.name;
  }
  // The edges of the valid range are taken.
  Scheduler scheduler(nullptr);
  EXPECT_TRUE(scheduler.AddDaily(1, 0, 0, nothing));
  EXPECT_TRUE(scheduler.AddDaily(7, 23, 59, nothing));
  EXPECT_TRUE(scheduler.AddPeriodic(1us, nothing));
}

TEST(SchedulerTest, RunsOnTheRealClock) {
  // The periodic job's first run is at the start, so this needs no waiting
  // for a time to come.
  std::promise<void> ran;
  std::once_flag once;
  Scheduler scheduler(Sydney());
  ASSERT_TRUE(scheduler.AddPeriodic(1h, [&] { std::call_once(once, [&] { ran.set_value(); }); }));
  ASSERT_TRUE(scheduler.AddDaily(1, 8, 0, [] {}));
  ASSERT_TRUE(scheduler.Start());
  EXPECT_EQ(ran.get_future().wait_for(kPatience), std::future_status::ready);
  scheduler.Stop();
}

}  // namespace
}  // namespace cron
