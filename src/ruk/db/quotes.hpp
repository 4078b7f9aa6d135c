#pragma once

// Records of the quote follow-up's statements (quotes.cpp): the rows of the
// four outstanding-quote listings, the reminders sent, and the parameters of
// the reminder lookup and insert.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/datetime.hpp"
#include "mysql/value.hpp"

namespace ruk::db {

// One outstanding quote with its latest reminder, as the four listings select
// it. A quote is identified by its document: `DocumentID` is `documents.id`,
// which is also what `quote_reminders.quote_id` holds.
//
// The listings share one select list, so their rows share this shape; each
// listing still has a row type of its own (the `Listing` tag) so that a row
// cannot pass for another listing's. With `Text` std::string_view a row views
// its text, kept in an arena the reader holds.
template <typename Listing, typename Text = std::string>
struct QuoteListingRow {
  std::int32_t DocumentID = 0;
  Text Username;  // the document owner's user name
  std::int32_t EnquiryID = 0;
  Text EnquiryRef;     // the enquiry's title
  Text CustomerName;   // the enquiry contact's first name
  Text CustomerEmail;  // the enquiry contact's e-mail address
  base::DateTime DateIssued;
  base::DateTime ValidUntil;  // the last day of validity, a UTC midnight
  // The highest kind of reminder recorded for the quote, and when the last
  // one of that kind was sent; 0 and 1970-01-01 00:00:00 UTC without any.
  std::int32_t LatestReminderType = 0;
  base::DateTime LatestReminderSentTime;

  static constexpr std::string_view kKeys[] = {"document_id",          "username",
                                               "enquiry_id",           "enquiry_ref",
                                               "customer_name",        "customer_email",
                                               "date_issued",          "valid_until",
                                               "latest_reminder_type", "latest_reminder_sent_time"};
};

using GetExpiringSoonQuotesRow = QuoteListingRow<struct GetExpiringSoonQuotesListing>;
using GetExpiringSoonQuotesOnDayRow = QuoteListingRow<struct GetExpiringSoonQuotesOnDayListing>;
using GetRecentlyExpiredQuotesRow = QuoteListingRow<struct GetRecentlyExpiredQuotesListing>;
using GetRecentlyExpiredQuotesOnDayRow =
    QuoteListingRow<struct GetRecentlyExpiredQuotesOnDayListing>;

// The same rows viewing their text: what the quote follow-up reads, one
// arena holding a whole listing's text rather than a string per field.
using GetExpiringSoonQuotesRowView =
    QuoteListingRow<struct GetExpiringSoonQuotesListing, std::string_view>;
using GetExpiringSoonQuotesOnDayRowView =
    QuoteListingRow<struct GetExpiringSoonQuotesOnDayListing, std::string_view>;
using GetRecentlyExpiredQuotesRowView =
    QuoteListingRow<struct GetRecentlyExpiredQuotesListing, std::string_view>;
using GetRecentlyExpiredQuotesOnDayRowView =
    QuoteListingRow<struct GetRecentlyExpiredQuotesOnDayListing, std::string_view>;

// One reminder e-mail sent for a quote; `QuoteID` is the quote's document id.
struct QuoteReminder {
  std::int32_t ID = 0;
  std::int32_t QuoteID = 0;
  std::int32_t ReminderType = 0;
  base::DateTime DateSent;
  mysql::NullString Username;

  static constexpr std::string_view kKeys[] = {"id", "quote_id", "reminder_type", "date_sent",
                                               "username"};
};

struct GetQuoteRemindersByTypeParams {
  std::int32_t QuoteID = 0;  // the quote's document id
  std::int32_t ReminderType = 0;

  static constexpr std::string_view kKeys[] = {"quote_id", "reminder_type"};
};

struct InsertQuoteReminderParams {
  std::int32_t QuoteID = 0;  // the quote's document id
  std::int32_t ReminderType = 0;
  base::DateTime DateSent;  // stored as its UTC wall-clock time
  mysql::NullString Username;

  static constexpr std::string_view kKeys[] = {"quote_id", "reminder_type", "date_sent",
                                               "username"};
};

}  // namespace ruk::db
