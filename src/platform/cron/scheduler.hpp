#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "base/datetime.hpp"
#include "base/error.hpp"
#include "cron/clock.hpp"

namespace cron {

// Runs jobs at wall-clock times of one zone and at fixed periods.
//
// One timer thread decides when runs are due; every run starts on a new
// thread of its own, without waiting for earlier runs of any job, so a run
// longer than its period overlaps the next one. Nothing is skipped, queued
// or merged because a run is still going. A timer that wakes late (host
// suspended, clock set forward) starts one run per job for whatever fell due
// meanwhile and then keeps to the job's grid (see NextRun).
//
// Jobs are added before Start; the methods are meant for one owning thread.
// Stop, and the destructor, stop the timer and then wait for the runs in
// progress to return: a job may safely use what its owner destroys after
// the scheduler, but a job that never returns blocks Stop, and a job must
// not stop its own scheduler. A moved-from scheduler may only be destroyed
// or assigned to.
class Scheduler {
 public:
  using Job = std::function<void()>;

  // `zone` null means UTC.
  explicit Scheduler(base::Zone zone,
                     std::shared_ptr<Clock> clock = std::make_shared<SystemClock>());
  Scheduler(Scheduler&&) noexcept;
  Scheduler& operator=(Scheduler&&) noexcept;
  ~Scheduler();

  // Runs `job` every `every_days` days (1 or more) at hour:minute:00 on the
  // zone's wall clock, first at the next such time after Start. See
  // NextDailyRun for daylight-saving changes.
  base::Result<void> AddDaily(unsigned every_days, unsigned hour, unsigned minute, Job job);

  // Runs `job` at Start and then every `period` (more than zero) after the
  // previous run was due, keeping the start's phase.
  base::Result<void> AddPeriodic(std::chrono::microseconds period, Job job);

  // Starts the timer thread and returns at once. A scheduler starts once.
  base::Result<void> Start();

  // Stops the timer and waits for runs in progress. Idempotent.
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace cron
