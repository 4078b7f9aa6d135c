/*
 * Walks a query's result one row at a time and hands the current row's cells to ScanCell. A Rows
 * is open while cursor_ is set; Next must return true before a Scan, and the end of the rows, an
 * ended context or a fetch error closes the cursor. Row wraps the same steps for a single row:
 * advance, scan, close.
 */
#include "mysql/rows.hpp"

#include <fmt/format.h>

#include "mysql/cursor.hpp"

namespace mysql {

Rows::Rows(std::unique_ptr<internal::Cursor> cursor, base::Context ctx)
    : cursor_(std::move(cursor)), ctx_(std::move(ctx)) {
}

// Moving empties the source's cursor_, so the destructor of the moved-from object closes nothing.
Rows::Rows(Rows&& other) noexcept = default;
Rows& Rows::operator=(Rows&& other) noexcept = default;

Rows::~Rows() {
  if (cursor_) CloseCursor();
}

bool Rows::Next() {
  if (!cursor_) return false;
  on_row_ = false;
  if (auto ended = ctx_.Err()) {
    err_ = std::move(*ended);
    CloseCursor();
    return false;
  }
  auto fetched = cursor_->Fetch();
  if (!fetched) err_ = std::move(fetched.error());
  if (!fetched || !*fetched) {
    CloseCursor();
    return false;
  }
  on_row_ = true;
  return true;
}

base::Result<void> Rows::Scan(std::span<const Dest> dests) {
  if (!cursor_) return base::Fail("scan of closed rows");
  if (!on_row_) return base::Fail("scan called without a current row");
  const std::size_t columns = cursor_->ColumnCount();
  if (dests.size() != columns) {
    return base::Fail(
        fmt::format("expected {} destination arguments in Scan, not {}", columns, dests.size()));
  }
  // Stops at the first cell that does not convert; the fields before it already hold the new row's
  // values.
  for (std::size_t i = 0; i < columns; ++i) {
    if (auto scanned = ScanCell(cursor_->At(i), dests[i]); !scanned) {
      return base::Fail(base::Error::Wrap(
          fmt::format("scan error on column {} ({:?})", i, cursor_->ColumnName(i)),
          std::move(scanned.error())));
    }
  }
  return {};
}

base::Result<void> Rows::Close() {
  if (cursor_) CloseCursor();
  if (close_err_) return base::Fail(*close_err_);
  return {};
}

std::size_t Rows::Count() const {
  return cursor_ ? cursor_->RowCount() : 0;
}

std::vector<std::string> Rows::Columns() const {
  std::vector<std::string> names;
  if (!cursor_) return names;
  for (std::size_t i = 0; i < cursor_->ColumnCount(); ++i) {
    names.emplace_back(cursor_->ColumnName(i));
  }
  return names;
}

// Callers check cursor_ first, as it is dereferenced here. The error is kept in close_err_ because
// the cursor is gone by the time a later Close reports it.
void Rows::CloseCursor() {
  on_row_ = false;
  auto closed = cursor_->Close();
  cursor_.reset();
  if (!closed) close_err_ = std::move(closed.error());
}

base::Result<void> Row::Scan(std::span<const Dest> dests) {
  if (!rows_) return base::Fail(rows_.error());
  Rows& rows = *rows_;
  if (!rows.Next()) {
    // Next gives false both for an empty result and for a failure; only Err tells them apart.
    if (rows.Err()) return base::Fail(*rows.Err());
    return base::Fail(base::Error(kNoRows, "no rows in result set"));
  }
  auto scanned = rows.Scan(dests);
  // Whatever rows follow the first are dropped with the result.
  auto closed = rows.Close();
  // A scan error takes precedence over one from closing.
  if (!scanned) return scanned;
  return closed;
}

}  // namespace mysql
