/*
 * Runs the statements of one transaction on its leased connection and ends it exactly once. The
 * lease is the whole state: each use checks it first, and Commit, Rollback and the destructor all
 * go through End, which empties it, so that later uses fail with kTxDone.
 */
#include "mysql/tx.hpp"

#include "mysql/exec.hpp"

namespace mysql {
namespace {

std::unexpected<base::Error> Done() {
  return base::Fail(base::Error(kTxDone, "transaction has already been committed or rolled back"));
}

}  // namespace

// Uses a background context, as the caller's may already be cancelled or expired when the
// transaction is dropped.
Tx::~Tx() {
  if (lease_) (void)Rollback(base::Context::Background());
}

base::Result<void> Tx::Commit(const base::Context& ctx) {
  return End(ctx, "COMMIT");
}

base::Result<void> Tx::Rollback(const base::Context& ctx) {
  return End(ctx, "ROLLBACK");
}

base::Result<void> Tx::End(const base::Context& ctx, std::string_view statement) {
  if (!lease_) return Done();
  // The transaction is over whatever the outcome; the connection goes back
  // (or, if broken, away, and the server rolls back what was left).
  Lease lease = std::move(*lease_);
  // A moved-from optional still holds a value; without the reset, later calls would pass the check
  // and use an empty lease.
  lease_.reset();
  if (lease.Discarded()) {
    return base::Fail("the transaction's connection was lost; the server rolled it back");
  }
  return lease.Execute(ctx, statement);
}

base::Result<ExecResult> Tx::ExecContext(const base::Context& ctx, std::string_view query,
                                         std::span<const Value> args) {
  if (!lease_) return Done();
  return internal::Exec(ctx, *lease_, query, args);
}

base::Result<Stmt> Tx::PrepareContext(const base::Context& ctx, std::string_view query) {
  if (!lease_) return Done();
  return internal::Prepare(ctx, internal::ConnRef(&*lease_), query);
}

base::Result<Rows> Tx::QueryContext(const base::Context& ctx, std::string_view query,
                                    std::span<const Value> args) {
  if (!lease_) return Done();
  return internal::Query(ctx, internal::ConnRef(&*lease_), query, args);
}

Row Tx::QueryRowContext(const base::Context& ctx, std::string_view query,
                        std::span<const Value> args) {
  // An error, kTxDone included, travels inside the Row and comes out of its Scan.
  return Row(QueryContext(ctx, query, args));
}

}  // namespace mysql
