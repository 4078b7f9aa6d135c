#pragma once

#include <stop_token>

#include "cron/scheduler.hpp"
#include "ruk/handlers/quotes_handler.hpp"
#include "server/reminder_metrics.hpp"

namespace server {

// The reminder run's schedule in Sydney time: every day at 08:00 and every
// minute from the start, each run on a thread of its own. When the zone is
// missing from the host's database the schedule runs in UTC and a log line
// says so. Each run is told to `metrics` when given. Must outlive every
// run; the service keeps it until it stops.
class ReminderSchedule {
 public:
  explicit ReminderSchedule(const ruk::handlers::QuotesHandler& handler,
                            const ReminderMetrics* metrics = nullptr);
  ~ReminderSchedule() { Stop(); }
  ReminderSchedule(const ReminderSchedule&) = delete;
  ReminderSchedule& operator=(const ReminderSchedule&) = delete;

  // Starts no further run; a run in progress finishes the quote in hand
  // (sending and recording its reminder) and ends. Waits for that.
  void Stop();

 private:
  std::stop_source stop_;
  cron::Scheduler scheduler_;
};

}  // namespace server
