/*
 * Lets several processes agree, through one table, on which of them handles a reminder of a given
 * quote and kind. Claim first inserts a row; if the key is taken, it tries to take over a claim
 * that has outlived the time-out. Release removes the caller's own claim, and Check prepares the
 * three statements without running them. The scheme relies on the table refusing a second row for
 * the same quote and kind.
 */
#include "ruk/db/reminder_claims.hpp"

#include <unistd.h>

#include <array>

#include "mysql/pool.hpp"

namespace ruk::db {
namespace {

// The server's clock, so that replicas whose clocks differ agree on a
// claim's age.
constexpr std::string_view kClaim =
    "INSERT INTO reminder_claims (quote_id, reminder_type, claimed_by, claimed_at) "
    "VALUES (?, ?, ?, UTC_TIMESTAMP(6))";
// The comparison is strict: with a time-out of 300, a claim exactly 300 seconds old still stands.
constexpr std::string_view kTakeOver =
    "UPDATE reminder_claims SET claimed_by = ?, claimed_at = UTC_TIMESTAMP(6) "
    "WHERE quote_id = ? AND reminder_type = ? "
    "AND claimed_at < UTC_TIMESTAMP(6) - INTERVAL ? SECOND";
// Matching claimed_by keeps a slow run from deleting a claim that another owner has since taken
// over.
constexpr std::string_view kRelease =
    "DELETE FROM reminder_claims WHERE quote_id = ? AND reminder_type = ? AND claimed_by = ?";
// Check goes through this array, so a new statement has to be added here to be checked.
constexpr std::array kStatements = {kClaim, kTakeOver, kRelease};

// Another run's claim, or another server's that won the commit.
bool HeldElsewhere(const base::Error& error) {
  return error.Is(mysql::kDuplicateKey) || error.Is(mysql::kWriteConflict);
}

}  // namespace

base::Result<ClaimOutcome> ReminderClaimTable::Claim(const base::Context& ctx,
                                                     std::int32_t quote_id,
                                                     std::int64_t kind) const {
  const mysql::Value claim[] = {mysql::ToValue(quote_id), mysql::ToValue(kind),
                                mysql::ToValue(owner_)};
  auto claimed = db_.ExecContext(ctx, kClaim, claim);
  if (claimed) return ClaimOutcome::kClaimed;
  // Only a duplicate key goes on to the take-over. A write conflict ends here as held elsewhere,
  // and any other error is passed to the caller.
  if (!claimed.error().Is(mysql::kDuplicateKey)) {
    if (HeldElsewhere(claimed.error())) return ClaimOutcome::kHeldElsewhere;
    return base::Fail(claimed.error());
  }
  // Only one claim older than the time-out is taken over, by one run: the
  // update that matches it first makes it young again.
  const mysql::Value take_over[] = {mysql::ToValue(owner_), mysql::ToValue(quote_id),
                                    mysql::ToValue(kind),
                                    mysql::ToValue(static_cast<std::int64_t>(timeout_.count()))};
  auto taken = db_.ExecContext(ctx, kTakeOver, take_over);
  if (!taken) {
    if (HeldElsewhere(taken.error())) return ClaimOutcome::kHeldElsewhere;
    return base::Fail(taken.error());
  }
  // No row changed means that the claim is still young or was released in between; either way this
  // caller does not get it now.
  return taken->rows_affected == 1 ? ClaimOutcome::kTakenOver : ClaimOutcome::kHeldElsewhere;
}

// Succeeds even if no row matched, for instance after a take-over by another owner.
base::Result<void> ReminderClaimTable::Release(const base::Context& ctx, std::int32_t quote_id,
                                               std::int64_t kind) const {
  const mysql::Value args[] = {mysql::ToValue(quote_id), mysql::ToValue(kind),
                               mysql::ToValue(owner_)};
  if (auto released = db_.ExecContext(ctx, kRelease, args); !released) {
    return base::Fail(released.error());
  }
  return {};
}

base::Result<void> ReminderClaimTable::Check(const base::Context& ctx) const {
  for (const std::string_view text : kStatements) {
    if (auto prepared = db_.PrepareContext(ctx, text); !prepared) {
      return base::Fail(prepared.error());
    }
  }
  return {};
}

// Host "app1" with process 42 gives "app1:42"; if the host name cannot be read, the result is
// ":42".
std::string ClaimOwnerName() {
  // The array starts zeroed and gethostname is told of one byte less, so a name cut short still
  // ends in a zero byte.
  std::array<char, 256> host{};
  if (::gethostname(host.data(), host.size() - 1) != 0) host[0] = '\0';
  return std::string(host.data()) + ":" + std::to_string(::getpid());
}

}  // namespace ruk::db
