#pragma once

#include <memory>
#include <span>

#include "base/context.hpp"
#include "base/error.hpp"
#include "mysql/rows.hpp"
#include "mysql/value.hpp"

namespace mysql {

namespace internal {
struct StmtState;
}

// The outcome of a statement that returns no rows.
struct ExecResult {
  std::int64_t last_insert_id = 0;
  // Rows the server changed (not merely matched).
  std::int64_t rows_affected = 0;
};

// A statement prepared on the server, to be run any number of times. It keeps
// the connection it was prepared on until it is closed, so rows read from it
// must be closed before it runs again and must not outlive it.
class Stmt {
 public:
  explicit Stmt(std::unique_ptr<internal::StmtState> state);
  Stmt(Stmt&& other) noexcept;
  Stmt& operator=(Stmt&& other) noexcept;
  ~Stmt();

  base::Result<ExecResult> ExecContext(const base::Context& ctx, std::span<const Value> args);
  base::Result<Rows> QueryContext(const base::Context& ctx, std::span<const Value> args);

  // Releases the statement on the server and gives the connection back.
  void Close();

 private:
  std::unique_ptr<internal::StmtState> state_;  // null once closed
};

}  // namespace mysql
