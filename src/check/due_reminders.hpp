#pragma once

// ruk-check --reminders: what a reminder run would send now, listed from
// the live database with the settings the service reads. Each e-mail is
// rendered from its template with its own data, as the run would; nothing
// is sent, locked or recorded.

#include <cstdio>

#include "mysql/pool.hpp"

namespace check {

// Writes one line per due reminder to `out` ("FirstReminder for quote 1101
// to ada@harbourmarine.example: Reminder: Quote ..."), then a count. Gives
// whether the listing went through and every e-mail rendered.
bool ListDueReminders(const mysql::Config& config, std::FILE* out);

}  // namespace check
