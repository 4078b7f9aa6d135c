#pragma once

// Internal to the statement layer: includes the client's header.

#include <mysql.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "mysql/cell.hpp"
#include "mysql/pool.hpp"

namespace mysql::internal {

struct StmtCloser {
  void operator()(MYSQL_STMT* stmt) const { mysql_stmt_close(stmt); }
};
using StmtPtr = std::unique_ptr<MYSQL_STMT, StmtCloser>;

struct ResultFreer {
  void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultFreer>;

// The connection a call runs on: a lease of its own, taken from the pool for
// the call (and its rows), or the lease of a transaction or prepared
// statement, which outlives the call.
class ConnRef {
 public:
  explicit ConnRef(Lease owned) : owned_(std::move(owned)) {}
  explicit ConnRef(Lease* borrowed) : borrowed_(borrowed) {}

  Lease& operator*() { return owned_ ? *owned_ : *borrowed_; }
  Lease* operator->() { return &**this; }
  // Gives an owned connection back to the pool now.
  void Release() {
    owned_.reset();
    borrowed_ = nullptr;
  }

 private:
  std::optional<Lease> owned_;
  Lease* borrowed_ = nullptr;
};

// A stored query result, read row by row. Subclasses free what they hold
// before the connection goes back.
class Cursor {
 public:
  explicit Cursor(ConnRef conn) : conn_(std::move(conn)) {}
  virtual ~Cursor() = default;

  std::size_t ColumnCount() const { return field_count_; }
  std::string_view ColumnName(std::size_t column) const {
    return {fields_[column].name, fields_[column].name_length};
  }

  // How many rows the stored result holds.
  virtual std::size_t RowCount() const = 0;
  // Moves to the next row; false after the last one.
  virtual base::Result<bool> Fetch() = 0;
  // Column `column` of the current row.
  virtual Cell At(std::size_t column) const = 0;
  // Frees the result and lets the connection go.
  virtual base::Result<void> Close() = 0;

 protected:
  void SetFields(MYSQL_RES* metadata);

  ConnRef conn_;
  const MYSQL_FIELD* fields_ = nullptr;
  std::size_t field_count_ = 0;
};

// The kind of cell a column's values become.
Cell::Kind CellKindOf(const MYSQL_FIELD& field);

// Rows of a text-protocol query; `result` is null for a statement that
// produced no result set.
std::unique_ptr<Cursor> MakeTextCursor(ConnRef conn, ResultPtr result);

// Rows of an executed prepared statement whose result has been stored.
// `owned` is the statement itself when the cursor is to close it, empty when
// the statement outlives the cursor.
base::Result<std::unique_ptr<Cursor>> MakeBinaryCursor(ConnRef conn, StmtPtr owned,
                                                       MYSQL_STMT* stmt);

}  // namespace mysql::internal
