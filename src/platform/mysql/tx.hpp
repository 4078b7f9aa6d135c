#pragma once

#include <optional>

#include "mysql/pool.hpp"

namespace mysql {

// What every use of a transaction reports once it has been committed or
// rolled back.
inline constexpr base::ErrorCode kTxDone{"transaction done"};

// A transaction begun on the pool. It keeps one connection from begin to
// commit or rollback, so statements run on it see each other's changes and
// nobody else sees them before the commit. It is used by one caller at a
// time, and rows read from it must be closed before the next statement.
// Ending it any way gives the connection back; a transaction dropped without
// either is rolled back.
class Tx final : public Querier {
 public:
  explicit Tx(Lease lease) : lease_(std::move(lease)) {}
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;
  ~Tx() override;

  base::Result<void> Commit(const base::Context& ctx);
  base::Result<void> Rollback(const base::Context& ctx);

  base::Result<ExecResult> ExecContext(const base::Context& ctx, std::string_view query,
                                       std::span<const Value> args) override;
  base::Result<Stmt> PrepareContext(const base::Context& ctx, std::string_view query) override;
  base::Result<Rows> QueryContext(const base::Context& ctx, std::string_view query,
                                  std::span<const Value> args) override;
  Row QueryRowContext(const base::Context& ctx, std::string_view query,
                      std::span<const Value> args) override;

 private:
  base::Result<void> End(const base::Context& ctx, std::string_view statement);

  std::optional<Lease> lease_;  // empty once the transaction has ended
};

}  // namespace mysql
