/*
 * Checks both text mappings over one table of numbers, in and out of the known range, and pins the
 * enumerators' numeric values.
 */
#include "ruk/handlers/quote_reminder_type.hpp"

#include <gtest/gtest.h>

namespace ruk::handlers {
namespace {

TEST(QuoteReminderTypeTest, NamesAndLabelsOfEveryKind) {
  struct Case {
    std::int64_t kind;
    std::string_view name;
    std::string_view label;
  };
  // The last number needs more than 32 bits: cut to std::int32_t it would be 0 and get the label
  // "No Reminder".
  const Case cases[] = {
      {1, "FirstReminder", "First Reminder"},
      {2, "SecondReminder", "Second Reminder"},
      // The console names the third kind by its number, the page by what it
      // means to the quote.
      {3, "ThirdReminder", "Final Reminder"},
      {0, "UnknownReminder", "No Reminder"},
      {4, "UnknownReminder", ""},
      {-1, "UnknownReminder", ""},
      {std::int64_t{1} << 40, "UnknownReminder", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(String(static_cast<QuoteReminderType>(c.kind)), c.name) << c.kind;
    EXPECT_EQ(reminderTypeString(c.kind), c.label) << c.kind;
  }
}

// Rows already stored carry these numbers, so renumbering an enumerator would change what they
// mean.
TEST(QuoteReminderTypeTest, KindsAreTheNumbersStoredInTheTable) {
  EXPECT_EQ(static_cast<std::int64_t>(QuoteReminderType::FirstReminder), 1);
  EXPECT_EQ(static_cast<std::int64_t>(QuoteReminderType::SecondReminder), 2);
  EXPECT_EQ(static_cast<std::int64_t>(QuoteReminderType::ThirdReminder), 3);
}

}  // namespace
}  // namespace ruk::handlers
