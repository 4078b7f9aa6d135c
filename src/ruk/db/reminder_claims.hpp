#pragma once

// Which replica is sending which reminder right now: a table of the
// service's own, reminder_claims, beside the sales database's tables and
// outside Queries. A claim is one committed row keyed by quote and kind, so
// the database decides who holds it on every topology: on one server the
// key does, on a multi-primary cluster the commit's certification does
// (the write that loses fails with a conflict, never silently).

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "mysql/querier.hpp"

namespace ruk::db {

// The statement that makes the table, as db/schema.sql has it.
inline constexpr std::string_view kClaimTableFile = "db/upgrades/reminder_claims.sql";

enum class ClaimOutcome {
  kClaimed,        // the reminder is ours to send
  kTakenOver,      // ours, from a claim older than the time-out (its holder died)
  kHeldElsewhere,  // another run holds it, or won it just now
};

class ReminderClaimTable {
 public:
  // Claims made as `owner` (a name for this process, in the table for the
  // operator to see); claims older than `timeout` are taken over.
  ReminderClaimTable(mysql::Querier& db, std::string owner, std::chrono::seconds timeout)
      : db_(db), owner_(std::move(owner)), timeout_(timeout) {}

  // Claims the reminder of `kind` for `quote_id`, committed before it
  // returns.
  base::Result<ClaimOutcome> Claim(const base::Context& ctx, std::int32_t quote_id,
                                   std::int64_t kind) const;
  // Gives up this process's claim, once its reminder is recorded or its
  // sending failed (the next run then tries again).
  base::Result<void> Release(const base::Context& ctx, std::int32_t quote_id,
                             std::int64_t kind) const;
  // Prepares every statement (running none): fails when the table is
  // missing or the user may not use it.
  base::Result<void> Check(const base::Context& ctx) const;

  const std::string& owner() const { return owner_; }

 private:
  mysql::Querier& db_;
  const std::string owner_;
  const std::chrono::seconds timeout_;
};

// "host:pid", naming this process.
std::string ClaimOwnerName();

}  // namespace ruk::db
