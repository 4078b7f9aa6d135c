/*
 * Keeps a list of jobs with their next due times and has one timer thread start them. Adding a job
 * checks its arguments and extends the list; Start works out the first times and hands the list to
 * the timer. From then on Tick sleeps until the earliest time, starts what is due and moves those
 * entries on. No lock guards the list, because adding is refused once started is set.
 */
#include "cron/scheduler.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "cron/next_run.hpp"
#include "cron/run_set.hpp"

namespace cron {
namespace {

struct Entry {
  Schedule schedule;
  // Each run holds the function itself, independent of this entry.
  std::shared_ptr<const Scheduler::Job> job;
  Instant next{};
};

}  // namespace

// Lives on the heap so that moving a Scheduler leaves in place the address its timer thread holds.
struct Scheduler::State {
  State(base::Zone zone, std::shared_ptr<Clock> clock) : zone(zone), clock(std::move(clock)) {}
  ~State() { Stop(); }

  base::Result<void> Add(Schedule schedule, Job job) {
    if (started) return base::Fail("cron: jobs must be added before the scheduler starts");
    if (!job) return base::Fail("cron: job has no function");
    entries.push_back({std::move(schedule), std::make_shared<const Job>(std::move(job))});
    return {};
  }

  base::Result<void> Start() {
    if (started) return base::Fail("cron: scheduler already started");
    started = true;
    const Instant start = clock->Now();
    // Must come before the thread is created, as Tick reads these times at once.
    for (Entry& entry : entries) entry.next = FirstRun(entry.schedule, start);
    try {
      timer = std::jthread([this](std::stop_token stop) { Tick(stop); });
    } catch (const std::system_error& error) {
      return base::Fail(fmt::format("cron: cannot start the timer: {}", error.what()));
    }
    return {};
  }

  void Stop() {
    // The timer goes first: Tick starts runs, and JoinAll must not race with that. The check lets
    // Stop be repeated, or called without a Start.
    if (timer.joinable()) {
      timer.request_stop();
      timer.join();
    }
    runs.JoinAll();
  }

  void Tick(std::stop_token stop) {
    while (true) {
      // With no entries this stays at max, and the wait ends only on a stop.
      Instant earliest = Instant::max();
      for (const Entry& entry : entries) earliest = std::min(earliest, entry.next);
      if (!clock->WaitUntil(earliest, stop)) return;
      // Read once, so that all entries are judged against the same moment.
      const Instant now = clock->Now();
      for (Entry& entry : entries) {
        if (entry.next > now) continue;
        if (auto started_run = runs.Start([job = entry.job] { (*job)(); }); !started_run) {
          // Nobody else would hear of it; the job's next run tries again.
          base::Log(started_run.error().message(), base::Priority::kError);
        }
        entry.next = NextRun(entry.schedule, entry.next, now);
      }
    }
  }

  const base::Zone zone;
  const std::shared_ptr<Clock> clock;
  std::vector<Entry> entries;  // fixed once started; read by the timer only
  bool started = false;
  RunSet runs;
  std::jthread timer;
};

Scheduler::Scheduler(base::Zone zone, std::shared_ptr<Clock> clock)
    : state_(std::make_unique<State>(zone, std::move(clock))) {
}
Scheduler::Scheduler(Scheduler&&) noexcept = default;
// Assigning over a live scheduler destroys its old state, which stops that timer and waits for its
// runs.
Scheduler& Scheduler::operator=(Scheduler&&) noexcept = default;
Scheduler::~Scheduler() = default;

base::Result<void> Scheduler::AddDaily(unsigned every_days, unsigned hour, unsigned minute,
                                       Job job) {
  // With zero days NextRun would never get past now and loop forever.
  if (every_days < 1) return base::Fail("cron: a daily job runs every 1 or more days");
  if (hour > 23 || minute > 59) {
    return base::Fail(fmt::format("cron: invalid time of day {:02}:{:02}", hour, minute));
  }
  return state_->Add(DailySchedule{state_->zone, every_days, hour, minute}, std::move(job));
}

base::Result<void> Scheduler::AddPeriodic(std::chrono::microseconds period, Job job) {
  // NextRun divides by the period.
  if (period <= std::chrono::microseconds::zero()) {
    return base::Fail("cron: a periodic job needs a period above zero");
  }
  return state_->Add(PeriodicSchedule{period}, std::move(job));
}

base::Result<void> Scheduler::Start() {
  return state_->Start();
}

void Scheduler::Stop() {
  // A moved-from scheduler has no state.
  if (state_) state_->Stop();
}

}  // namespace cron
