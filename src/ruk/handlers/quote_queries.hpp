#pragma once

#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "mysql/value.hpp"
#include "ruk/db/db.hpp"
#include "ruk/db/quotes.hpp"

namespace ruk::handlers {

// The six quote statements the follow-up needs. The query layer's Queries
// serves them (QueriesAsQuoteQueries); tests put their own in its place.
class QuoteQueries {
 public:
  virtual ~QuoteQueries() = default;
  virtual base::Result<std::vector<db::GetExpiringSoonQuotesRow>> GetExpiringSoonQuotes(
      const base::Context& ctx, const mysql::Value& dateADD) const = 0;
  virtual base::Result<std::vector<db::GetExpiringSoonQuotesOnDayRow>> GetExpiringSoonQuotesOnDay(
      const base::Context& ctx, const mysql::Value& dateADD) const = 0;
  virtual base::Result<std::vector<db::QuoteReminder>> GetQuoteRemindersByType(
      const base::Context& ctx, const db::GetQuoteRemindersByTypeParams& arg) const = 0;
  virtual base::Result<std::vector<db::GetRecentlyExpiredQuotesRow>> GetRecentlyExpiredQuotes(
      const base::Context& ctx, const mysql::Value& dateSUB) const = 0;
  virtual base::Result<std::vector<db::GetRecentlyExpiredQuotesOnDayRow>>
  GetRecentlyExpiredQuotesOnDay(const base::Context& ctx, const mysql::Value& dateSUB) const = 0;
  virtual base::Result<mysql::ExecResult> InsertQuoteReminder(
      const base::Context& ctx, const db::InsertQuoteReminderParams& arg) const = 0;
};

// The query layer as QuoteQueries.
class QueriesAsQuoteQueries final : public QuoteQueries {
 public:
  explicit QueriesAsQuoteQueries(const db::Queries& queries) : queries_(queries) {}

  base::Result<std::vector<db::GetExpiringSoonQuotesRow>> GetExpiringSoonQuotes(
      const base::Context& ctx, const mysql::Value& dateADD) const override {
    return queries_.GetExpiringSoonQuotes(ctx, dateADD);
  }
  base::Result<std::vector<db::GetExpiringSoonQuotesOnDayRow>> GetExpiringSoonQuotesOnDay(
      const base::Context& ctx, const mysql::Value& dateADD) const override {
    return queries_.GetExpiringSoonQuotesOnDay(ctx, dateADD);
  }
  base::Result<std::vector<db::QuoteReminder>> GetQuoteRemindersByType(
      const base::Context& ctx, const db::GetQuoteRemindersByTypeParams& arg) const override {
    return queries_.GetQuoteRemindersByType(ctx, arg);
  }
  base::Result<std::vector<db::GetRecentlyExpiredQuotesRow>> GetRecentlyExpiredQuotes(
      const base::Context& ctx, const mysql::Value& dateSUB) const override {
    return queries_.GetRecentlyExpiredQuotes(ctx, dateSUB);
  }
  base::Result<std::vector<db::GetRecentlyExpiredQuotesOnDayRow>> GetRecentlyExpiredQuotesOnDay(
      const base::Context& ctx, const mysql::Value& dateSUB) const override {
    return queries_.GetRecentlyExpiredQuotesOnDay(ctx, dateSUB);
  }
  base::Result<mysql::ExecResult> InsertQuoteReminder(
      const base::Context& ctx, const db::InsertQuoteReminderParams& arg) const override {
    return queries_.InsertQuoteReminder(ctx, arg);
  }

 private:
  const db::Queries& queries_;
};

}  // namespace ruk::handlers
