#pragma once

#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "mysql/querier.hpp"
#include "mysql/rows.hpp"
#include "mysql/stmt.hpp"
#include "mysql/value.hpp"
#include "ruk/db/models.hpp"
#include "ruk/db/quotes.hpp"

namespace mysql {
class Tx;
}

namespace ruk::db {

// The database handle every statement runs on: the connection pool, or a
// transaction begun on it.
using DBTX = mysql::Querier;

// What a one-row statement reports when nothing matched; test with
// `error.Is(kNoRows)`.
using mysql::kNoRows;

// The sales database's statements, one operation each, all running on one
// handle. Holds nothing but that handle and owns nothing: the pool belongs to
// start-up, a transaction to whoever began it. Safe to share when the handle
// is (the pool is; a transaction is used by one caller at a time).
//
// Operations are declared here, grouped by table, and defined with their
// statement texts in the group's source file (statement.hpp shows how).
class Queries {
 public:
  explicit Queries(DBTX& db) : db_(&db) {}

  // A Queries whose operations run in `tx`. This one stays on its own handle.
  // Beginning, committing and rolling back are the caller's.
  Queries WithTx(mysql::Tx& tx) const;

  DBTX& db() const { return *db_; }

  // ---- Quotes and their reminders (quotes.cpp) ----
  //
  // The listings hold only quotes of enquiries with status 5 and compare
  // `valid_until` with the server's CURRENT_DATE moved by the day count, which
  // is handed to the client as given.

  // Last day from today through today + dateADD days, soonest first.
  base::Result<std::vector<GetExpiringSoonQuotesRow>> GetExpiringSoonQuotes(
      const base::Context& ctx, const mysql::Value& dateADD) const;
  // Last day exactly today + dateADD days.
  base::Result<std::vector<GetExpiringSoonQuotesOnDayRow>> GetExpiringSoonQuotesOnDay(
      const base::Context& ctx, const mysql::Value& dateADD) const;
  // Last day from today - dateSUB days through yesterday, most recent first.
  base::Result<std::vector<GetRecentlyExpiredQuotesRow>> GetRecentlyExpiredQuotes(
      const base::Context& ctx, const mysql::Value& dateSUB) const;
  // Last day exactly today - dateSUB days, and before today.
  base::Result<std::vector<GetRecentlyExpiredQuotesOnDayRow>> GetRecentlyExpiredQuotesOnDay(
      const base::Context& ctx, const mysql::Value& dateSUB) const;
  // The reminders of one kind recorded for a quote, oldest first.
  base::Result<std::vector<QuoteReminder>> GetQuoteRemindersByType(
      const base::Context& ctx, const GetQuoteRemindersByTypeParams& arg) const;
  // Records a reminder; checks nothing, so the same kind may be stored twice.
  base::Result<mysql::ExecResult> InsertQuoteReminder(const base::Context& ctx,
                                                      const InsertQuoteReminderParams& arg) const;

 private:
  DBTX* db_;
};

Queries New(DBTX& db);

}  // namespace ruk::db
