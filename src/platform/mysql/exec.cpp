#include "mysql/exec.hpp"

#include <fmt/format.h>
#include <mysqld_error.h>

#include <variant>
#include <vector>

#include "mysql/statement_cache.hpp"

namespace mysql::internal {
namespace {

// The zero time goes out as the zero date, which the server stores as such
// in any date or date-time column.
constexpr std::string_view kZeroDate = "0000-00-00";

// Parameter buffers for one execution. They point into `args`, which must
// outlive the execution.
class ParamBinds {
 public:
  explicit ParamBinds(std::span<const Value> args)
      : binds_(args.size()), times_(args.size()), lengths_(args.size()), tinies_(args.size()) {
    for (std::size_t i = 0; i < args.size(); ++i) {
      std::visit([this, i](const auto& value) { Set(i, value); }, args[i]);
    }
  }

  MYSQL_BIND* data() { return binds_.data(); }

 private:
  void Set(std::size_t i, std::monostate) { binds_[i].buffer_type = MYSQL_TYPE_NULL; }
  void Set(std::size_t i, const std::int64_t& value) {
    binds_[i].buffer_type = MYSQL_TYPE_LONGLONG;
    binds_[i].buffer = const_cast<std::int64_t*>(&value);
  }
  void Set(std::size_t i, const std::uint64_t& value) {
    binds_[i].buffer_type = MYSQL_TYPE_LONGLONG;
    binds_[i].buffer = const_cast<std::uint64_t*>(&value);
    binds_[i].is_unsigned = 1;
  }
  void Set(std::size_t i, const double& value) {
    binds_[i].buffer_type = MYSQL_TYPE_DOUBLE;
    binds_[i].buffer = const_cast<double*>(&value);
  }
  void Set(std::size_t i, bool value) {
    tinies_[i] = value ? 1 : 0;
    binds_[i].buffer_type = MYSQL_TYPE_TINY;
    binds_[i].buffer = &tinies_[i];
  }
  void Set(std::size_t i, const std::string& value) { SetBytes(i, MYSQL_TYPE_STRING, value); }
  void Set(std::size_t i, const Bytes& value) { SetBytes(i, MYSQL_TYPE_BLOB, value.data); }
  void Set(std::size_t i, const base::DateTime& value) {
    if (value.IsZero()) {
      SetBytes(i, MYSQL_TYPE_STRING, kZeroDate);
      return;
    }
    const base::CivilTime utc = value.UTC().Civil();
    MYSQL_TIME& time = times_[i];
    time.year = static_cast<unsigned>(utc.year);
    time.month = utc.month;
    time.day = utc.day;
    time.hour = utc.hour;
    time.minute = utc.minute;
    time.second = utc.second;
    // Whole seconds, the fraction dropped: servers that round it (MySQL)
    // and servers that cut it (MariaDB) then store the same second.
    time.second_part = 0;
    time.time_type = MYSQL_TIMESTAMP_DATETIME;
    binds_[i].buffer_type = MYSQL_TYPE_DATETIME;
    binds_[i].buffer = &time;
  }

  void SetBytes(std::size_t i, enum_field_types type, std::string_view bytes) {
    lengths_[i] = bytes.size();
    binds_[i].buffer_type = type;
    // Never null, even for an empty text: a null buffer would send NULL.
    binds_[i].buffer = const_cast<char*>(bytes.data());
    binds_[i].buffer_length = bytes.size();
    binds_[i].length = &lengths_[i];
  }

  std::vector<MYSQL_BIND> binds_;
  std::vector<MYSQL_TIME> times_;
  std::vector<unsigned long> lengths_;
  std::vector<signed char> tinies_;
};

base::Result<StmtPtr> PrepareOn(const base::Context& ctx, Lease& lease, std::string_view query) {
  StmtPtr stmt(mysql_stmt_init(lease.Handle()));
  if (!stmt) return base::Fail(ClientError(lease.Handle()));
  MYSQL_STMT* raw = stmt.get();
  auto prepared = lease.RunStatement(
      ctx, raw, [raw, query] { return mysql_stmt_prepare(raw, query.data(), query.size()) == 0; });
  if (!prepared) return base::Fail(prepared.error());
  // Lets the stored result report each column's longest value, so the rows
  // can be read with buffers of the right size.
  const my_bool update_max_length = 1;
  mysql_stmt_attr_set(raw, STMT_ATTR_UPDATE_MAX_LENGTH, &update_max_length);
  return stmt;
}

// The statement for `query` on this connection: the one an earlier call
// prepared, or a new one that later calls will find.
base::Result<MYSQL_STMT*> CachedStatement(const base::Context& ctx, Lease& lease,
                                          std::string_view query) {
  if (MYSQL_STMT* stmt = lease.Statements().Find(query)) return stmt;
  auto prepared = PrepareOn(ctx, lease, query);
  if (!prepared) return base::Fail(prepared.error());
  MYSQL_STMT* stmt = prepared->release();
  lease.Statements().Insert(query, stmt);
  return stmt;
}

// Whether the server no longer knows the statement (a reset session, a
// server that dropped it): preparing it again makes the call succeed.
bool Forgotten(MYSQL_STMT* stmt) {
  return mysql_stmt_errno(stmt) == ER_UNKNOWN_STMT_HANDLER;
}

base::Result<void> Execute(const base::Context& ctx, Lease& lease, MYSQL_STMT* stmt,
                           std::span<const Value> args) {
  const unsigned long expected = mysql_stmt_param_count(stmt);
  if (expected != args.size()) {
    return base::Fail(fmt::format("expected {} arguments, got {}", expected, args.size()));
  }
  ParamBinds binds(args);
  if (!args.empty() && mysql_stmt_bind_param(stmt, binds.data()) != 0) {
    return base::Fail(StatementError(stmt));
  }
  return lease.RunStatement(ctx, stmt, [stmt] { return mysql_stmt_execute(stmt) == 0; });
}

base::Result<void> StoreResult(const base::Context& ctx, Lease& lease, MYSQL_STMT* stmt) {
  if (mysql_stmt_field_count(stmt) == 0) return {};
  return lease.RunStatement(ctx, stmt, [stmt] { return mysql_stmt_store_result(stmt) == 0; });
}

base::Result<ExecResult> ExecText(const base::Context& ctx, Lease& lease, std::string_view query) {
  auto ran = lease.Run(ctx, [query](MYSQL* mysql) {
    if (mysql_real_query(mysql, query.data(), query.size()) != 0) return false;
    if (mysql_field_count(mysql) == 0) return true;
    // A statement run for its effect may still answer with rows; they are
    // read and dropped so the connection is ready for the next one.
    const ResultPtr rows(mysql_store_result(mysql));
    return rows != nullptr;
  });
  if (!ran) return base::Fail(ran.error());
  return ExecResult{
      .last_insert_id = static_cast<std::int64_t>(mysql_insert_id(lease.Handle())),
      .rows_affected = static_cast<std::int64_t>(mysql_affected_rows(lease.Handle()))};
}

base::Result<Rows> QueryText(const base::Context& ctx, ConnRef conn, std::string_view query) {
  ResultPtr result;
  auto ran = conn->Run(ctx, [&result, query](MYSQL* mysql) {
    if (mysql_real_query(mysql, query.data(), query.size()) != 0) return false;
    if (mysql_field_count(mysql) == 0) return true;
    result.reset(mysql_store_result(mysql));
    return result != nullptr;
  });
  if (!ran) return base::Fail(ran.error());
  return Rows(MakeTextCursor(std::move(conn), std::move(result)), ctx);
}

}  // namespace

base::Result<ExecResult> ExecPrepared(const base::Context& ctx, Lease& lease, MYSQL_STMT* stmt,
                                      std::span<const Value> args) {
  if (auto executed = Execute(ctx, lease, stmt, args); !executed) {
    return base::Fail(executed.error());
  }
  if (auto stored = StoreResult(ctx, lease, stmt); !stored) return base::Fail(stored.error());
  const ExecResult result{
      .last_insert_id = static_cast<std::int64_t>(mysql_stmt_insert_id(stmt)),
      .rows_affected = static_cast<std::int64_t>(mysql_stmt_affected_rows(stmt))};
  mysql_stmt_free_result(stmt);
  return result;
}

base::Result<Rows> QueryPrepared(const base::Context& ctx, ConnRef conn, StmtPtr owned,
                                 MYSQL_STMT* stmt, std::span<const Value> args) {
  // Declared in this order so that on every early return the statement is
  // closed before the connection can go back to the pool.
  ConnRef connection = std::move(conn);
  StmtPtr statement = std::move(owned);
  if (auto executed = Execute(ctx, *connection, stmt, args); !executed) {
    return base::Fail(executed.error());
  }
  if (auto stored = StoreResult(ctx, *connection, stmt); !stored) {
    return base::Fail(stored.error());
  }
  auto cursor = MakeBinaryCursor(std::move(connection), std::move(statement), stmt);
  if (!cursor) return base::Fail(cursor.error());
  return Rows(std::move(*cursor), ctx);
}

base::Result<ExecResult> Exec(const base::Context& ctx, Lease& lease, std::string_view query,
                              std::span<const Value> args) {
  if (args.empty()) return ExecText(ctx, lease, query);
  for (bool retried = false;; retried = true) {
    auto stmt = CachedStatement(ctx, lease, query);
    if (!stmt) return base::Fail(stmt.error());
    auto result = ExecPrepared(ctx, lease, *stmt, args);
    if (result || retried || !Forgotten(*stmt)) return result;
    lease.Statements().Drop(query);
  }
}

base::Result<Rows> Query(const base::Context& ctx, ConnRef conn, std::string_view query,
                         std::span<const Value> args) {
  if (args.empty()) return QueryText(ctx, std::move(conn), query);
  MYSQL_STMT* stmt = nullptr;
  for (bool retried = false;; retried = true) {
    auto cached = CachedStatement(ctx, *conn, query);
    if (!cached) return base::Fail(cached.error());
    stmt = *cached;
    auto executed = Execute(ctx, *conn, stmt, args);
    if (executed) break;
    if (retried || !Forgotten(stmt)) return base::Fail(executed.error());
    conn->Statements().Drop(query);
  }
  if (auto stored = StoreResult(ctx, *conn, stmt); !stored) {
    mysql_stmt_free_result(stmt);
    return base::Fail(stored.error());
  }
  // The statement stays with the connection; the rows only free its result.
  auto cursor = MakeBinaryCursor(std::move(conn), StmtPtr(), stmt);
  if (!cursor) return base::Fail(cursor.error());
  return Rows(std::move(*cursor), ctx);
}

base::Result<Stmt> Prepare(const base::Context& ctx, ConnRef conn, std::string_view query) {
  auto stmt = PrepareOn(ctx, *conn, query);
  if (!stmt) return base::Fail(stmt.error());
  return Stmt(std::make_unique<StmtState>(StmtState{std::move(conn), std::move(*stmt)}));
}

}  // namespace mysql::internal
