#pragma once

#include "cron/scheduler.hpp"
#include "ruk/handlers/quotes_handler.hpp"

namespace server {

// Starts the reminder run's schedule in Sydney time: every day at 08:00 and
// every minute from now on, each run on a thread of its own. When the zone
// is missing from the host's database the schedule runs in UTC and a log
// line says so. The scheduler must outlive every run; the service keeps it
// for the life of the process.
cron::Scheduler StartReminderSchedule(const ruk::handlers::QuotesHandler& handler);

}  // namespace server
