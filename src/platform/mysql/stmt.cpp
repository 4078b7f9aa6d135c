/*
 * Runs a prepared statement through the internal helpers, using the connection and handle held in
 * state_ until Close or a move empties it.
 */
#include "mysql/stmt.hpp"

#include "mysql/exec.hpp"

namespace mysql {

Stmt::Stmt(std::unique_ptr<internal::StmtState> state) : state_(std::move(state)) {
}

// Defaulted here because unique_ptr needs a complete StmtState to destroy it.
Stmt::Stmt(Stmt&& other) noexcept = default;
Stmt& Stmt::operator=(Stmt&& other) noexcept = default;
Stmt::~Stmt() = default;

base::Result<ExecResult> Stmt::ExecContext(const base::Context& ctx, std::span<const Value> args) {
  if (!state_) return base::Fail("statement is closed");
  return internal::ExecPrepared(ctx, *state_->conn, state_->stmt.get(), args);
}

base::Result<Rows> Stmt::QueryContext(const base::Context& ctx, std::span<const Value> args) {
  if (!state_) return base::Fail("statement is closed");
  // The StmtPtr is empty because state_ keeps ownership; the rows only borrow.
  return internal::QueryPrepared(ctx, internal::ConnRef(&*state_->conn), internal::StmtPtr(),
                                 state_->stmt.get(), args);
}

void Stmt::Close() {
  state_.reset();
}

}  // namespace mysql
