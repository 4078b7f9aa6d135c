#pragma once

#include <span>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "mysql/rows.hpp"
#include "mysql/stmt.hpp"
#include "mysql/value.hpp"

namespace mysql {

// Something statements run on: the pool (each call on a connection of its
// own) or a transaction (every call on the transaction's connection).
//
// A statement with parameters goes to the server as a prepared statement that
// is prepared, executed and released within the one call; one without
// parameters goes as a plain text query. Either way the text is sent as
// given and values are never spliced into it. Every call honours its
// context: when the context ends, the call in progress is aborted and
// reports the context's error, and its connection is not reused.
class Querier {
 public:
  virtual ~Querier() = default;

  virtual base::Result<ExecResult> ExecContext(const base::Context& ctx, std::string_view query,
                                               std::span<const Value> args) = 0;
  virtual base::Result<Stmt> PrepareContext(const base::Context& ctx, std::string_view query) = 0;
  virtual base::Result<Rows> QueryContext(const base::Context& ctx, std::string_view query,
                                          std::span<const Value> args) = 0;
  virtual Row QueryRowContext(const base::Context& ctx, std::string_view query,
                              std::span<const Value> args) = 0;
};

}  // namespace mysql
