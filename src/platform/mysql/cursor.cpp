/*
 * Reads stored query results row by row and delivers every column as a Cell, for the text and the
 * binary protocol alike. The text cursor keeps pointers to the client's current row and parses a
 * column when At asks for it. The binary cursor binds one buffer per column up front, lets each
 * fetch fill them and builds cells from them. CellKindOf picks the target kind for both. At needs
 * a preceding Fetch that returned true, and Close frees the result before it lets the connection
 * go.
 */
#include "mysql/cursor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace mysql::internal {
namespace {

// A text-protocol column in the form its binary-protocol twin would take, so
// both protocols deliver the same values; text that does not parse stays
// bytes and fails later, in the field that cannot take it.
Cell TextCell(const MYSQL_FIELD& field, const char* data, unsigned long length) {
  Cell cell;
  // The client marks SQL NULL with a null pointer; an empty text has a valid pointer and length 0.
  if (data == nullptr) return cell;
  const std::string_view text(data, length);
  // Bytes are the fallback: a case below changes the kind only after its parse succeeds.
  cell.kind = Cell::Kind::kBytes;
  cell.bytes = text;
  const char* end = data + length;
  switch (CellKindOf(field)) {
    case Cell::Kind::kInt:
      // Requiring ptr == end rejects a partial parse: for "12abc" from_chars stops after 12, so
      // the kind stays kBytes even though int_value was written.
      if (auto [ptr, ec] = std::from_chars(data, end, cell.int_value);
          ec == std::errc() && ptr == end) {
        cell.kind = Cell::Kind::kInt;
      }
      break;
    case Cell::Kind::kUint:
      if (auto [ptr, ec] = std::from_chars(data, end, cell.uint_value);
          ec == std::errc() && ptr == end) {
        cell.kind = Cell::Kind::kUint;
      }
      break;
    case Cell::Kind::kDouble:
      if (auto [ptr, ec] = std::from_chars(data, end, cell.double_value);
          ec == std::errc() && ptr == end) {
        cell.kind = Cell::Kind::kDouble;
      }
      break;
    case Cell::Kind::kTime:
      if (ParseDateTime(text, cell.time_value)) cell.kind = Cell::Kind::kTime;
      break;
    case Cell::Kind::kNull:
    case Cell::Kind::kBytes:
      break;
  }
  return cell;
}

// A null `result_` stands for a statement without a result set: it has no rows and Fetch returns
// false at once. `row_`, `lengths_` and the inherited `fields_` point into `result_`, so columns
// and their names must not be read after Close.
class TextCursor final : public Cursor {
 public:
  TextCursor(ConnRef conn, ResultPtr result) : Cursor(std::move(conn)), result_(std::move(result)) {
    // The parameter has been moved from by now, so the fields are taken from the member.
    if (result_) SetFields(result_.get());
  }

  std::size_t RowCount() const override {
    return result_ ? static_cast<std::size_t>(mysql_num_rows(result_.get())) : 0;
  }

  base::Result<bool> Fetch() override {
    if (!result_) return false;
    row_ = mysql_fetch_row(result_.get());
    if (row_ == nullptr) return false;
    // The lengths belong to the current row and are asked for again after each fetch; values may
    // contain zero bytes, so their end can't be found by searching for one.
    lengths_ = mysql_fetch_lengths(result_.get());
    return true;
  }

  Cell At(std::size_t column) const override {
    return TextCell(fields_[column], row_[column], lengths_[column]);
  }

  base::Result<void> Close() override {
    result_.reset();
    conn_.Release();
    return {};
  }

 private:
  ResultPtr result_;
  MYSQL_ROW row_ = nullptr;
  const unsigned long* lengths_ = nullptr;
};

// `stmt_` is the statement used for every call; `owned_` holds one only when this cursor must
// close it. Bind has to succeed before the first Fetch.
class BinaryCursor final : public Cursor {
 public:
  BinaryCursor(ConnRef conn, StmtPtr owned, MYSQL_STMT* stmt)
      : Cursor(std::move(conn)), owned_(std::move(owned)), stmt_(stmt) {}

  ~BinaryCursor() override {
    // A borrowed statement's result is freed by no member's destructor, so Close must run here if
    // the caller did not call it. Its error has nowhere to go and is dropped.
    if (stmt_ != nullptr) (void)Close();
  }

  base::Result<void> Bind() {
    metadata_.reset(mysql_stmt_result_metadata(stmt_));
    if (!metadata_) return {};  // no result set
    SetFields(metadata_.get());
    // Sized once, before the loop: the binds keep pointers into these elements, and resizing the
    // vector later would leave them dangling.
    columns_.resize(field_count_);
    binds_.assign(field_count_, MYSQL_BIND{});
    for (std::size_t i = 0; i < field_count_; ++i) {
      const MYSQL_FIELD& field = fields_[i];
      Column& column = columns_[i];
      MYSQL_BIND& bind = binds_[i];
      column.kind = CellKindOf(field);
      bind.length = &column.length;
      bind.is_null = &column.is_null;
      bind.error = &column.error;
      switch (column.kind) {
        case Cell::Kind::kInt:
        case Cell::Kind::kUint:
          // Integers of every width are widened to 64 bits by the client, so one buffer serves
          // them all.
          bind.buffer_type = MYSQL_TYPE_LONGLONG;
          bind.buffer = &column.integer;
          bind.is_unsigned = column.kind == Cell::Kind::kUint;
          break;
        case Cell::Kind::kDouble:
          bind.buffer_type = MYSQL_TYPE_DOUBLE;
          bind.buffer = &column.real;
          break;
        case Cell::Kind::kTime:
          bind.buffer_type = MYSQL_TYPE_DATETIME;
          bind.buffer = &column.time;
          break;
        case Cell::Kind::kNull:
        case Cell::Kind::kBytes:
          // The stored result tells each column's longest value, so rows
          // normally fit; a longer one is fetched again in Fetch.
          column.bytes.resize(field.max_length + 1);
          bind.buffer_type = MYSQL_TYPE_STRING;
          // The extra byte keeps the buffer non-empty when max_length is 0.
          bind.buffer = column.bytes.data();
          bind.buffer_length = column.bytes.size();
          break;
      }
    }
    if (mysql_stmt_bind_result(stmt_, binds_.data()) != 0) return base::Fail(StatementError(stmt_));
    return {};
  }

  std::size_t RowCount() const override {
    return metadata_ ? static_cast<std::size_t>(mysql_stmt_num_rows(stmt_)) : 0;
  }

  base::Result<bool> Fetch() override {
    if (!metadata_) return false;
    const int rc = mysql_stmt_fetch(stmt_);
    if (rc == MYSQL_NO_DATA) return false;
    // The row has been fetched, but at least one value was longer than its buffer or did not fit
    // its type.
    if (rc == MYSQL_DATA_TRUNCATED) {
      if (auto refetched = FetchTruncated(); !refetched) return base::Fail(refetched.error());
      return true;
    }
    if (rc != 0) return base::Fail(StatementError(stmt_));
    return true;
  }

  Cell At(std::size_t index) const override {
    const Column& column = columns_[index];
    Cell cell;
    // Checked first, because the buffers may still hold an earlier row's value.
    if (column.is_null) return cell;
    cell.kind = column.kind;
    switch (column.kind) {
      case Cell::Kind::kInt:
        cell.int_value = column.integer;
        break;
      case Cell::Kind::kUint:
        // The buffer is signed, so 18446744073709551615 lies there as -1; the cast restores it.
        cell.uint_value = static_cast<std::uint64_t>(column.integer);
        break;
      case Cell::Kind::kDouble:
        cell.double_value = column.real;
        break;
      case Cell::Kind::kTime: {
        const MYSQL_TIME& t = column.time;
        cell.time_value =
            DateTimeFromParts(t.year, t.month, t.day, t.hour, t.minute, t.second, t.second_part);
        break;
      }
      case Cell::Kind::kNull:
      case Cell::Kind::kBytes:
        cell.kind = Cell::Kind::kBytes;
        // `length` is the value's full length, which may exceed the buffer; the minimum keeps the
        // view inside it.
        cell.bytes = std::string_view(column.bytes.data(),
                                      std::min<std::size_t>(column.length, column.bytes.size()));
        break;
    }
    return cell;
  }

  base::Result<void> Close() override {
    // Makes a second Close, such as the destructor's after an explicit one, do nothing.
    if (stmt_ == nullptr) return {};
    metadata_.reset();
    base::Result<void> closed;
    if (owned_) {
      // Closing only sends the release; a failure means the connection broke.
      if (mysql_stmt_close(owned_.release()) != 0) {
        closed = base::Fail(ClientError(conn_->Handle()));
        // Must come before Release below, after which the lease is no longer reachable.
        conn_->Discard();
      }
    } else {
      // A borrowed statement stays open for its owner; only this execution's result is freed.
      mysql_stmt_free_result(stmt_);
    }
    stmt_ = nullptr;
    conn_.Release();
    return closed;
  }

 private:
  // Where the client writes one column of each fetched row. `kind` decides which of `integer`,
  // `real`, `time` and `bytes` is in use. The storage is reused for every row, so byte cells last
  // only until the next Fetch.
  struct Column {
    Cell::Kind kind = Cell::Kind::kBytes;
    std::int64_t integer = 0;
    double real = 0;
    MYSQL_TIME time{};
    std::vector<char> bytes;
    unsigned long length = 0;
    my_bool is_null = 0;
    my_bool error = 0;
  };

  // Repairs the current row after a truncated fetch by growing the byte buffers that were too
  // short and reading those columns again from offset 0. A value of 5000 bytes in an 11-byte
  // buffer gets 5001 bytes.
  base::Result<void> FetchTruncated() {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      Column& column = columns_[i];
      if (!column.error) continue;
      // Numbers and times have fixed-size buffers that cannot grow, so the row fails instead.
      if (column.kind != Cell::Kind::kBytes && column.kind != Cell::Kind::kNull) {
        return base::Fail(
            fmt::format("column {} ({:?}) does not fit its buffer", i, ColumnName(i)));
      }
      column.bytes.resize(column.length + 1);
      binds_[i].buffer = column.bytes.data();
      binds_[i].buffer_length = column.bytes.size();
      if (mysql_stmt_fetch_column(stmt_, &binds_[i], static_cast<unsigned>(i), 0) != 0) {
        return base::Fail(StatementError(stmt_));
      }
    }
    // Later rows go straight into the grown buffers.
    if (mysql_stmt_bind_result(stmt_, binds_.data()) != 0) return base::Fail(StatementError(stmt_));
    return {};
  }

  StmtPtr owned_;
  MYSQL_STMT* stmt_;  // null once closed
  ResultPtr metadata_;
  std::vector<Column> columns_;
  std::vector<MYSQL_BIND> binds_;
};

}  // namespace

// The field array belongs to `metadata`, which the subclass must keep alive for as long as names
// or types are read.
void Cursor::SetFields(MYSQL_RES* metadata) {
  fields_ = mysql_fetch_fields(metadata);
  field_count_ = mysql_num_fields(metadata);
}

Cell::Kind CellKindOf(const MYSQL_FIELD& field) {
  switch (field.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      // The split matters above 9223372036854775807, which only the unsigned kind can hold.
      return (field.flags & UNSIGNED_FLAG) != 0 ? Cell::Kind::kUint : Cell::Kind::kInt;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
      return Cell::Kind::kDouble;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
      return Cell::Kind::kTime;
    default:
      // Texts, decimals, blobs, enums, times of day, bits: as the server
      // writes them.
      return Cell::Kind::kBytes;
  }
}

std::unique_ptr<Cursor> MakeTextCursor(ConnRef conn, ResultPtr result) {
  return std::make_unique<TextCursor>(std::move(conn), std::move(result));
}

base::Result<std::unique_ptr<Cursor>> MakeBinaryCursor(ConnRef conn, StmtPtr owned,
                                                       MYSQL_STMT* stmt) {
  auto cursor = std::make_unique<BinaryCursor>(std::move(conn), std::move(owned), stmt);
  // On failure the cursor is destroyed here, and its destructor releases the statement's result
  // and the connection.
  if (auto bound = cursor->Bind(); !bound) return base::Fail(bound.error());
  return cursor;
}

}  // namespace mysql::internal
