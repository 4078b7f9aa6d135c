#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "mysql/dest.hpp"

namespace mysql {

namespace internal {
class Cursor;
}

// What a one-row read gives when the statement matched nothing.
inline constexpr base::ErrorCode kNoRows{"no rows"};

// The rows of one query result, read in the server's order. The whole result
// has arrived when the query returns, so reading rows never waits on the
// server; the connection stays held until the rows are closed, which happens
// after the last row, on Close, or when the object goes away.
class Rows {
 public:
  Rows(std::unique_ptr<internal::Cursor> cursor, base::Context ctx);
  Rows(Rows&& other) noexcept;
  Rows& operator=(Rows&& other) noexcept;
  ~Rows();

  // Moves to the next row. False after the last row, when the call's context
  // has ended, or on a read error (see Err); the rows are closed then.
  bool Next();

  // Stores the current row's columns, by position, in `dests`. A NULL met by
  // a field that is not nullable, or any value the field cannot hold, fails
  // with a conversion error naming the column.
  base::Result<void> Scan(std::span<const Dest> dests);
  template <Scannable... T>
  base::Result<void> Scan(T&... fields) {
    const std::array<Dest, sizeof...(T)> dests{Into(fields)...};
    return Scan(std::span<const Dest>(dests));
  }

  // Frees the result and gives the connection back. Harmless to repeat; the
  // error, if closing failed, is reported every time.
  base::Result<void> Close();

  // The error that ended the iteration early, if any.
  const std::optional<base::Error>& Err() const { return err_; }

  std::vector<std::string> Columns() const;
  // How many rows the result holds in all, read or not; 0 once closed.
  std::size_t Count() const;

 private:
  void CloseCursor();

  std::unique_ptr<internal::Cursor> cursor_;  // null once closed
  base::Context ctx_;
  bool on_row_ = false;
  std::optional<base::Error> err_;
  std::optional<base::Error> close_err_;
};

// The first row of a query result, for statements that read one row. Running
// the statement never fails by itself: its error, or the absence of a row, is
// reported by Scan.
class Row {
 public:
  explicit Row(base::Result<Rows> rows) : rows_(std::move(rows)) {}

  // Scans the first row and discards the rest; kNoRows when there is none.
  base::Result<void> Scan(std::span<const Dest> dests);
  template <Scannable... T>
  base::Result<void> Scan(T&... fields) {
    const std::array<Dest, sizeof...(T)> dests{Into(fields)...};
    return Scan(std::span<const Dest>(dests));
  }

 private:
  base::Result<Rows> rows_;
};

}  // namespace mysql
