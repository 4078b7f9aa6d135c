#pragma once

#include <cstdint>
#include <string_view>

#include "base/datetime.hpp"
#include "base/error.hpp"
#include "mysql/dest.hpp"

namespace mysql {

// One column of the current row as the client delivered it, whatever the
// protocol: both result formats are reduced to these kinds before any field
// sees them, so conversions are written once. Bytes point into the cursor's
// buffers and are valid until the next fetch.
struct Cell {
  enum class Kind : std::uint8_t { kNull, kInt, kUint, kDouble, kTime, kBytes };

  Kind kind = Kind::kNull;
  std::int64_t int_value = 0;
  std::uint64_t uint_value = 0;
  double double_value = 0;
  base::DateTime time_value;
  std::string_view bytes;
};

// The untyped value of a cell: bytes are copied into a byte string.
Value CellValue(const Cell& cell);

// Stores `cell` in `dest`, converting as the field's type requires; the error
// says what could not be converted (the caller adds which column).
base::Result<void> ScanCell(const Cell& cell, const Dest& dest);

// The UTC instant of a stored date and time; the zero date gives the zero
// time.
base::DateTime DateTimeFromParts(unsigned year, unsigned month, unsigned day, unsigned hour,
                                 unsigned minute, unsigned second, unsigned long microsecond);

// Reads a date or date-time as the server writes it in text
// ("2024-05-01", "2024-05-01 13:45:00.250"), taken as UTC; the zero date
// gives the zero time. False for anything else.
bool ParseDateTime(std::string_view text, base::DateTime& out);

}  // namespace mysql
