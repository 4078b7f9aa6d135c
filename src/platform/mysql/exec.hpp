#pragma once

// Internal to the statement layer: how the pool and a transaction run
// statements on a connection.

#include <span>
#include <string_view>

#include "mysql/cursor.hpp"
#include "mysql/querier.hpp"

namespace mysql::internal {

// A prepared statement and the connection it lives on.
struct StmtState {
  ConnRef conn;
  StmtPtr stmt;
};

base::Result<ExecResult> Exec(const base::Context& ctx, Lease& lease, std::string_view query,
                              std::span<const Value> args);
base::Result<Rows> Query(const base::Context& ctx, ConnRef conn, std::string_view query,
                         std::span<const Value> args);
base::Result<Stmt> Prepare(const base::Context& ctx, ConnRef conn, std::string_view query);

// Runs an already prepared statement with `args`.
base::Result<ExecResult> ExecPrepared(const base::Context& ctx, Lease& lease, MYSQL_STMT* stmt,
                                      std::span<const Value> args);
base::Result<Rows> QueryPrepared(const base::Context& ctx, ConnRef conn, StmtPtr owned,
                                 MYSQL_STMT* stmt, std::span<const Value> args);

}  // namespace mysql::internal
