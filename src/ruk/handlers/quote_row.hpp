#pragma once

// One outstanding quote as the follow-up sees it, whichever listing it came
// from.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/datetime.hpp"
#include "ruk/db/quotes.hpp"

namespace ruk::handlers {

// The quote's id is its document id; the reminder getters give the latest
// reminder as the listing picked it (kind 0 and 1970-01-01 UTC for none).
class QuoteRow {
 public:
  virtual ~QuoteRow() = default;

  virtual std::int32_t GetID() const = 0;
  virtual std::string_view GetUsername() const = 0;
  virtual std::int32_t GetEnquiryID() const = 0;
  virtual std::string_view GetEnquiryRef() const = 0;
  virtual base::DateTime GetDateIssued() const = 0;
  virtual base::DateTime GetValidUntil() const = 0;
  virtual std::int32_t GetReminderType() const = 0;
  virtual base::DateTime GetReminderSent() const = 0;
  virtual std::string_view GetCustomerName() const = 0;
  virtual std::string_view GetCustomerEmail() const = 0;

 protected:
  QuoteRow() = default;
  QuoteRow(const QuoteRow&) = default;
  QuoteRow& operator=(const QuoteRow&) = default;
};

// A listing's row, held by value and answered field for field, unchanged;
// with `Row` a const reference, a view of a row held elsewhere.
template <typename Row>
class QuoteRowWrapper final : public QuoteRow {
 public:
  explicit QuoteRowWrapper(Row row) : row_(std::move(row)) {}

  const Row& row() const { return row_; }

  std::int32_t GetID() const override { return row_.DocumentID; }
  std::string_view GetUsername() const override { return row_.Username; }
  std::int32_t GetEnquiryID() const override { return row_.EnquiryID; }
  std::string_view GetEnquiryRef() const override { return row_.EnquiryRef; }
  base::DateTime GetDateIssued() const override { return row_.DateIssued; }
  base::DateTime GetValidUntil() const override { return row_.ValidUntil; }
  std::int32_t GetReminderType() const override { return row_.LatestReminderType; }
  base::DateTime GetReminderSent() const override { return row_.LatestReminderSentTime; }
  std::string_view GetCustomerName() const override { return row_.CustomerName; }
  std::string_view GetCustomerEmail() const override { return row_.CustomerEmail; }

 private:
  Row row_;
};

using ExpiringSoonQuoteRowWrapper = QuoteRowWrapper<db::GetExpiringSoonQuotesRow>;
using RecentlyExpiredQuoteRowWrapper = QuoteRowWrapper<db::GetRecentlyExpiredQuotesRow>;
using ExpiringSoonQuoteOnDayRowWrapper = QuoteRowWrapper<db::GetExpiringSoonQuotesOnDayRow>;
using RecentlyExpiredQuoteOnDayRowWrapper = QuoteRowWrapper<db::GetRecentlyExpiredQuotesOnDayRow>;

}  // namespace ruk::handlers
