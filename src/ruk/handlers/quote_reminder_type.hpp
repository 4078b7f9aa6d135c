#pragma once

#include <cstdint>
#include <string_view>

namespace ruk::handlers {

// The kind of a reminder e-mail, as stored in `quote_reminders.reminder_type`
// and reported as a quote's latest reminder (where 0 means none yet). Any
// other number may turn up in the table and is carried as it is.
enum class QuoteReminderType : std::int64_t {
  FirstReminder = 1,   // shortly before the quote expires
  SecondReminder = 2,  // the follow-up shortly after
  ThirdReminder = 3,   // the final notice two months after
};

// The kind's name for console lines and error texts: "FirstReminder",
// "SecondReminder", "ThirdReminder", or "UnknownReminder" for any other
// number.
std::string_view String(QuoteReminderType type);

// The kind's label for display: "No Reminder" for 0, "First Reminder",
// "Second Reminder", "Final Reminder" for 1 to 3, and empty for any other
// number.
std::string_view reminderTypeString(std::int64_t type);

}  // namespace ruk::handlers
