#pragma once

#include "ruk/handlers/quote_reminder_type.hpp"

namespace ruk::handlers {

// What became of one due reminder in a run.
enum class ReminderOutcome { kSent, kFailed, kAlreadySent, kHeldElsewhere, kOptedOut };

// Told of every due reminder a run meets, for monitoring. Called on the
// run's thread; runs may overlap.
class ReminderObserver {
 public:
  virtual ~ReminderObserver() = default;
  virtual void OnReminder(QuoteReminderType kind, ReminderOutcome outcome) const = 0;
};

}  // namespace ruk::handlers
