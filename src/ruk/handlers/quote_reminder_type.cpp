/*
 * Maps a reminder kind to one of two fixed texts by a plain switch; the views refer to string
 * literals, so they stay valid for the whole program.
 */
#include "ruk/handlers/quote_reminder_type.hpp"

namespace ruk::handlers {

std::string_view String(QuoteReminderType type) {
  switch (type) {
    case QuoteReminderType::FirstReminder:
      return "FirstReminder";
    case QuoteReminderType::SecondReminder:
      return "SecondReminder";
    case QuoteReminderType::ThirdReminder:
      return "ThirdReminder";
  }
  // Reached by a number outside the enumerators, such as 0 or 4 cast to the type.
  return "UnknownReminder";
}

std::string_view reminderTypeString(std::int64_t type) {
  switch (type) {
    case 0:
      return "No Reminder";
    case 1:
      return "First Reminder";
    case 2:
      return "Second Reminder";
    case 3:
      // The third kind is the last a quote ever gets.
      return "Final Reminder";
    default:
      return "";
  }
}

}  // namespace ruk::handlers
