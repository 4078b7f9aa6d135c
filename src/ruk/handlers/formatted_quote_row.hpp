#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/datetime.hpp"
#include "base/text_arena.hpp"
#include "html/value.hpp"
#include "ruk/handlers/quote_row.hpp"

namespace ruk::handlers {

// One quote ready for the outstanding-quotes page and the reminder e-mails.
// Templates read it by key (`kKeys`, `Get`); the fields carry the same names
// and each value keeps its own type. The text is viewed, not held: a
// listing's records see their rows' text where the rows hold it, and the
// text made for them in the listing's arena (ruk/handlers/quote_listing.hpp).
struct FormattedQuoteRow {
  using Value = std::variant<std::int32_t, std::int64_t, std::string>;

  std::int32_t ID = 0;        // the quote's document id
  std::string_view Username;  // the owner's user name with capitals at word starts
  std::int32_t EnquiryID = 0;
  std::string_view EnquiryRef;
  std::string_view CustomerName;   // trimmed of white space at both ends
  std::string_view CustomerEmail;  // exactly as stored
  std::string_view DateIssued;     // formatDate
  std::string_view ValidUntil;     // formatDate
  std::string_view ValidUntilRelative;
  std::int64_t DaysUntilExpiry = 0;
  std::int64_t DaysSinceExpiry = 0;
  std::string_view LatestReminderSent;  // formatDate; empty without a reminder
  std::string_view LatestReminderType;  // reminderTypeString

  static constexpr std::array<std::string_view, 13> kKeys = {
      "ID",
      "Username",
      "EnquiryID",
      "EnquiryRef",
      "CustomerName",
      "CustomerEmail",
      "DateIssued",
      "ValidUntil",
      "ValidUntilRelative",
      "DaysUntilExpiry",
      "DaysSinceExpiry",
      "LatestReminderSent",
      "LatestReminderType",
  };

  // The value under `key` (one of kKeys), or nothing for any other key.
  std::optional<Value> Get(std::string_view key) const;
};

// `row` as template data: a record with exactly the fields `kKeys` names,
// each value of its own type, its text read in place. The row must outlive
// the value and every copy of it.
html::Value TemplateRecord(const FormattedQuoteRow& row);
// A list of such records, one for each of `rows` in order.
html::Value TemplateRecords(std::span<const FormattedQuoteRow> rows);

// The display record of `row`, with its expiry counted from the day of `now`
// in now's zone. It views `row`'s text, and text made for it in `text`:
// both must outlive it.
FormattedQuoteRow formatQuoteRow(const QuoteRow& row, const base::DateTime& now,
                                 base::TextArena& text);
// The same counted from `today`, the calendar day of now (CalendarDay in
// expiry_info.hpp), for a listing's rows, which share one now.
FormattedQuoteRow formatQuoteRow(const QuoteRow& row, std::chrono::sys_days today,
                                 base::TextArena& text);

// As above with today taken from the clock, in the process's local zone.
FormattedQuoteRow formatQuoteRow(const QuoteRow& row, base::TextArena& text);

}  // namespace ruk::handlers
