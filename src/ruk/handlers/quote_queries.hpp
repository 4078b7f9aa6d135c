/*
 * Puts an abstract interface between the follow-up code and the database, so that the statements
 * can be served by something other than the real query layer. Callers pass a context and the
 * statement's argument and get a Result holding either rows or an error. The adapter at the end
 * implements the interface by handing each call unchanged to a db::Queries it refers to but does
 * not own.
 */
#pragma once

#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/text_arena.hpp"
#include "mysql/value.hpp"
#include "ruk/db/db.hpp"
#include "ruk/db/quotes.hpp"

namespace ruk::handlers {

// The six quote statements the follow-up needs. The query layer's Queries
// serves them (QueriesAsQuoteQueries); tests put their own in its place. The
// listings' rows view their text, kept in the arena the caller gives.
class QuoteQueries {
 public:
  // Virtual so that an implementation can be destroyed through a pointer to this interface.
  virtual ~QuoteQueries() = default;
  // The returned rows view text in the arena, so the arena must be kept at least as long as they
  // are.
  virtual base::Result<std::vector<db::GetExpiringSoonQuotesRowView>> GetExpiringSoonQuotes(
      const base::Context& ctx, const mysql::Value& dateADD, base::TextArena& text) const = 0;
  virtual base::Result<std::vector<db::GetExpiringSoonQuotesOnDayRowView>>
  GetExpiringSoonQuotesOnDay(const base::Context& ctx, const mysql::Value& dateADD,
                             base::TextArena& text) const = 0;
  // Takes no arena, unlike the four listings.
  virtual base::Result<std::vector<db::QuoteReminder>> GetQuoteRemindersByType(
      const base::Context& ctx, const db::GetQuoteRemindersByTypeParams& arg) const = 0;
  virtual base::Result<std::vector<db::GetRecentlyExpiredQuotesRowView>> GetRecentlyExpiredQuotes(
      const base::Context& ctx, const mysql::Value& dateSUB, base::TextArena& text) const = 0;
  virtual base::Result<std::vector<db::GetRecentlyExpiredQuotesOnDayRowView>>
  GetRecentlyExpiredQuotesOnDay(const base::Context& ctx, const mysql::Value& dateSUB,
                                base::TextArena& text) const = 0;
  // Const although it writes to the database: the promise covers the object, not the stored data.
  virtual base::Result<mysql::ExecResult> InsertQuoteReminder(
      const base::Context& ctx, const db::InsertQuoteReminderParams& arg) const = 0;
};

// The query layer as QuoteQueries.
class QueriesAsQuoteQueries final : public QuoteQueries {
 public:
  // Only a reference is kept, so the Queries object must outlive this adapter. A temporary passed
  // here would be gone after the full expression.
  explicit QueriesAsQuoteQueries(const db::Queries& queries) : queries_(queries) {}

  base::Result<std::vector<db::GetExpiringSoonQuotesRowView>> GetExpiringSoonQuotes(
      const base::Context& ctx, const mysql::Value& dateADD, base::TextArena& text) const override {
    // The Result goes back as it came, so errors reach the caller without being handled or
    // reworded here.
    return queries_.GetExpiringSoonQuotes(ctx, dateADD, text);
  }
  base::Result<std::vector<db::GetExpiringSoonQuotesOnDayRowView>> GetExpiringSoonQuotesOnDay(
      const base::Context& ctx, const mysql::Value& dateADD, base::TextArena& text) const override {
    return queries_.GetExpiringSoonQuotesOnDay(ctx, dateADD, text);
  }
  base::Result<std::vector<db::QuoteReminder>> GetQuoteRemindersByType(
      const base::Context& ctx, const db::GetQuoteRemindersByTypeParams& arg) const override {
    return queries_.GetQuoteRemindersByType(ctx, arg);
  }
  base::Result<std::vector<db::GetRecentlyExpiredQuotesRowView>> GetRecentlyExpiredQuotes(
      const base::Context& ctx, const mysql::Value& dateSUB, base::TextArena& text) const override {
    return queries_.GetRecentlyExpiredQuotes(ctx, dateSUB, text);
  }
  base::Result<std::vector<db::GetRecentlyExpiredQuotesOnDayRowView>> GetRecentlyExpiredQuotesOnDay(
      const base::Context& ctx, const mysql::Value& dateSUB, base::TextArena& text) const override {
    return queries_.GetRecentlyExpiredQuotesOnDay(ctx, dateSUB, text);
  }
  base::Result<mysql::ExecResult> InsertQuoteReminder(
      const base::Context& ctx, const db::InsertQuoteReminderParams& arg) const override {
    return queries_.InsertQuoteReminder(ctx, arg);
  }

 private:
  // A reference member cannot be rebound, so an adapter can be copied but not assigned.
  const db::Queries& queries_;
};

}  // namespace ruk::handlers
