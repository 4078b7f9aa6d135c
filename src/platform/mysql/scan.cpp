/*
 * Converts one cell of a result row into the field a Dest points at, or returns an error that says
 * why it does not fit. ScanCell is the entry: it settles NULL first, then picks by dest.kind the
 * code that casts dest.target to the matching C++ type, so kind and target must agree. Integer and
 * bool fields share AsInteger, which goes through int64 before the narrower range is checked.
 * Times that arrive as text are read by ParseDateTime, and FormatTime writes them out for text
 * fields.
 */
#include <date/date.h>
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "mysql/cell.hpp"

namespace mysql {
namespace {

// These names appear in error messages. Both text kinds give "text", so a failed view reads like a
// failed string.
std::string_view KindName(Dest::Kind kind) {
  switch (kind) {
    case Dest::Kind::kInt8:
      return "int8";
    case Dest::Kind::kInt32:
      return "int32";
    case Dest::Kind::kInt64:
      return "int64";
    case Dest::Kind::kBool:
      return "bool";
    case Dest::Kind::kDouble:
      return "float64";
    case Dest::Kind::kText:
    case Dest::Kind::kTextView:
      return "text";
    case Dest::Kind::kTime:
      return "date-time";
    case Dest::Kind::kValue:
      return "value";
    case Dest::Kind::kScanner:
      return "scanner";
  }
  return "?";
}

// Written in UTC, with a six-digit fraction only when there is one: 250000 microseconds add
// ".250000", a whole second adds nothing. The zero time gets the all-zero form, which
// ParseDateTime turns back into a zero time.
std::string FormatTime(const base::DateTime& time) {
  if (time.IsZero()) return "0000-00-00 00:00:00";
  const base::CivilTime c = time.UTC().Civil();
  std::string text = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", c.year, c.month, c.day,
                                 c.hour, c.minute, c.second);
  if (c.microsecond != 0) text += fmt::format(".{:06}", c.microsecond);
  return text;
}

// The cell as the text a message shows for it.
std::string Describe(const Cell& cell) {
  switch (cell.kind) {
    case Cell::Kind::kNull:
      return "NULL";
    case Cell::Kind::kInt:
      return fmt::format("int64 {}", cell.int_value);
    case Cell::Kind::kUint:
      return fmt::format("uint64 {}", cell.uint_value);
    case Cell::Kind::kDouble:
      return fmt::format("float64 {}", cell.double_value);
    case Cell::Kind::kTime:
      // The {:?} format quotes the text and escapes control characters, so a message stays
      // readable whatever the cell holds.
      return fmt::format("datetime {:?}", FormatTime(cell.time_value));
    case Cell::Kind::kBytes:
      return fmt::format("bytes {:?}", cell.bytes);
  }
  return "?";
}

std::unexpected<base::Error> ConversionError(const Cell& cell, Dest::Kind to,
                                             std::string_view reason) {
  return base::Fail(fmt::format("converting {} to {}: {}", Describe(cell), KindName(to), reason));
}

// Brings the cell to int64, the widest integer field there is here. `to` serves only the error
// text, so that a message names the field's own kind rather than int64.
base::Result<std::int64_t> AsInteger(const Cell& cell, Dest::Kind to) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  switch (cell.kind) {
    case Cell::Kind::kInt:
      return cell.int_value;
    case Cell::Kind::kUint:
      // Compared as unsigned: 2^63 is the first value refused, since the cast below would turn it
      // negative.
      if (cell.uint_value > static_cast<std::uint64_t>(kMax)) {
        return ConversionError(cell, to, "value out of range");
      }
      return static_cast<std::int64_t>(cell.uint_value);
    case Cell::Kind::kDouble:
      // NaN fails the first test, being unequal to itself; infinities pass it and are caught by
      // the second. The bound is 2^63 because converting a double that large to int64 is
      // undefined. So 3.0 gives 3, while 4.5 is an error.
      if (std::trunc(cell.double_value) != cell.double_value ||
          std::abs(cell.double_value) >= 0x1p63) {
        return ConversionError(cell, to, "not an integer in range");
      }
      return static_cast<std::int64_t>(cell.double_value);
    case Cell::Kind::kBytes: {
      std::int64_t value = 0;
      const char* end = cell.bytes.data() + cell.bytes.size();
      const auto [ptr, ec] = std::from_chars(cell.bytes.data(), end, value);
      // Range is tested ahead of syntax, as the next check would also catch this code and call it
      // bad syntax.
      if (ec == std::errc::result_out_of_range)
        return ConversionError(cell, to, "value out of range");
      // The whole text must be used up: "4.5" parses as 4 and stops at the point, so ptr falls
      // short of end and the cell is refused. from_chars skips no blanks and takes no plus sign,
      // so " 42" and "+42" fail as well.
      if (ec != std::errc() || ptr != end || cell.bytes.empty()) {
        return ConversionError(cell, to, "invalid syntax");
      }
      return value;
    }
    case Cell::Kind::kNull:
    case Cell::Kind::kTime:
      break;
  }
  return ConversionError(cell, to, "unsupported");
}

// Int must be the type behind dest.target, a pairing ScanCell makes. The range check has to come
// before the cast, which would wrap: -129 stored in an int8 would become 127.
template <typename Int>
base::Result<void> StoreInteger(const Cell& cell, const Dest& dest) {
  const auto value = AsInteger(cell, dest.kind);
  if (!value) return base::Fail(value.error());
  if (*value < std::numeric_limits<Int>::min() || *value > std::numeric_limits<Int>::max()) {
    return ConversionError(cell, dest.kind, "value out of range");
  }
  *static_cast<Int*>(dest.target) = static_cast<Int>(*value);
  return {};
}

base::Result<void> StoreBool(const Cell& cell, const Dest& dest) {
  bool& out = *static_cast<bool*>(dest.target);
  // Only these exact words count. Other text goes on to AsInteger, so "1" is true while "TRUE" is
  // a syntax error.
  if (cell.kind == Cell::Kind::kBytes && (cell.bytes == "true" || cell.bytes == "false")) {
    out = cell.bytes == "true";
    return {};
  }
  const auto value = AsInteger(cell, dest.kind);
  if (!value) return base::Fail(value.error());
  if (*value != 0 && *value != 1) return ConversionError(cell, dest.kind, "neither 0 nor 1");
  out = *value == 1;
  return {};
}

base::Result<void> StoreDouble(const Cell& cell, const Dest& dest) {
  double& out = *static_cast<double*>(dest.target);
  switch (cell.kind) {
    case Cell::Kind::kInt:
      // Past 2^53 a double cannot represent every integer, so 9007199254740993 is stored as
      // 9007199254740992.
      out = static_cast<double>(cell.int_value);
      return {};
    case Cell::Kind::kUint:
      out = static_cast<double>(cell.uint_value);
      return {};
    case Cell::Kind::kDouble:
      out = cell.double_value;
      return {};
    case Cell::Kind::kBytes: {
      const char* end = cell.bytes.data() + cell.bytes.size();
      // Exponents are read too, so "1e3" gives 1000. Empty text is reported through ec.
      const auto [ptr, ec] = std::from_chars(cell.bytes.data(), end, out);
      if (ec != std::errc() || ptr != end)
        return ConversionError(cell, dest.kind, "invalid syntax");
      return {};
    }
    case Cell::Kind::kNull:
    case Cell::Kind::kTime:
      break;
  }
  return ConversionError(cell, dest.kind, "unsupported");
}

base::Result<void> StoreText(const Cell& cell, const Dest& dest) {
  std::string& out = *static_cast<std::string*>(dest.target);
  switch (cell.kind) {
    case Cell::Kind::kBytes:
      out.assign(cell.bytes);
      return {};
    case Cell::Kind::kInt:
      out = fmt::format("{}", cell.int_value);
      return {};
    case Cell::Kind::kUint:
      out = fmt::format("{}", cell.uint_value);
      return {};
    case Cell::Kind::kDouble:
      // With no precision given, fmt writes the shortest text that reads back as the same double,
      // so 0.1 stays "0.1".
      out = fmt::format("{}", cell.double_value);
      return {};
    case Cell::Kind::kTime:
      out = FormatTime(cell.time_value);
      return {};
    case Cell::Kind::kNull:
      break;
  }
  return ConversionError(cell, dest.kind, "unsupported");
}

// As StoreText, the text kept in the destination's arena: bytes are copied
// there as they are, anything else as StoreText writes it.
base::Result<void> StoreTextView(const Cell& cell, const Dest& dest) {
  // Tested before the cell's kind, so a forgotten arena shows up whatever type of value the column
  // delivers.
  if (dest.text == nullptr) return base::Fail("text view scanned without an arena to hold it");
  std::string_view& out = *static_cast<std::string_view*>(dest.target);
  if (cell.kind == Cell::Kind::kBytes) {
    out = dest.text->Copy(cell.bytes);
    return {};
  }
  // This string dies on return, so the view has to refer to the arena's copy and not to it.
  std::string text;
  if (auto stored = StoreText(cell, Dest{Dest::Kind::kText, &text}); !stored) return stored;
  out = dest.text->Copy(text);
  return {};
}

base::Result<void> StoreTime(const Cell& cell, const Dest& dest) {
  base::DateTime& out = *static_cast<base::DateTime*>(dest.target);
  if (cell.kind == Cell::Kind::kTime) {
    out = cell.time_value;
    return {};
  }
  // A failed parse leaves the field as it was and is reported with the same "unsupported" as a
  // cell of the wrong kind.
  if (cell.kind == Cell::Kind::kBytes && ParseDateTime(cell.bytes, out)) return {};
  return ConversionError(cell, dest.kind, "unsupported");
}

// The zero value of a nullable field's value part, for a NULL.
void StoreZero(const Dest& dest) {
  // Reached from ScanCell's NULL branch alone. Resetting the value keeps an earlier row's data out
  // of a field that is reused for the next one.
  switch (dest.kind) {
    case Dest::Kind::kInt8:
      *static_cast<std::int8_t*>(dest.target) = 0;
      return;
    case Dest::Kind::kInt32:
      *static_cast<std::int32_t*>(dest.target) = 0;
      return;
    case Dest::Kind::kInt64:
      *static_cast<std::int64_t*>(dest.target) = 0;
      return;
    case Dest::Kind::kBool:
      *static_cast<bool*>(dest.target) = false;
      return;
    case Dest::Kind::kDouble:
      *static_cast<double*>(dest.target) = 0;
      return;
    case Dest::Kind::kText:
      static_cast<std::string*>(dest.target)->clear();
      return;
    case Dest::Kind::kTextView:
      *static_cast<std::string_view*>(dest.target) = {};
      return;
    case Dest::Kind::kTime:
      *static_cast<base::DateTime*>(dest.target) = base::DateTime();
      return;
    case Dest::Kind::kValue:
      *static_cast<Value*>(dest.target) = Value();
      return;
    case Dest::Kind::kScanner:
      return;  // never nullable (see Into)
  }
}

// Reads exactly `digits` decimal digits at `pos`.
bool ReadNumber(std::string_view text, std::size_t pos, std::size_t digits, unsigned& out) {
  // Tested here so that ParseDateTime may ask for a field before it has checked the length itself.
  // It asks for at most six digits, so the number built below stays under a million.
  if (pos + digits > text.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

}  // namespace

base::DateTime DateTimeFromParts(unsigned year, unsigned month, unsigned day, unsigned hour,
                                 unsigned minute, unsigned second, unsigned long microsecond) {
  // A zero date gives the zero DateTime whatever the time parts say.
  if (year == 0 && month == 0 && day == 0) return base::DateTime();
  using namespace std::chrono;
  // A month or day of 0, which the server keeps when zero-in-date values are
  // allowed, is rolled back into the previous month or year rather than
  // rejected.
  const date::year_month first =
      date::year_month(date::year(static_cast<int>(year)), date::January) +
      date::months(static_cast<int>(month) - 1);
  // Counting from the first of the month lets a day of 0 roll back as well: 2024-03-00 is one day
  // before 1 March, which is 2024-02-29. With a month of 0, 2024-00-15 starts from December 2023
  // and gives 2023-12-15.
  const date::sys_days days = date::sys_days(first / 1) + date::days(static_cast<int>(day) - 1);
  return base::DateTime(base::DateTime::Micros(days) + hours(hour) + minutes(minute) +
                        seconds(second) + microseconds(microsecond));
}

// Accepts a ten-character date, alone or followed by a space, a time to the second and an optional
// fraction of one to six digits; anything else is refused. `out` is written only on success, which
// StoreTime relies on.
bool ParseDateTime(std::string_view text, base::DateTime& out) {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The length test must stand before text[4] and text[7], since an index past the end of a
  // string_view is undefined.
  if (!ReadNumber(text, 0, 4, year) || text.size() < 10 || text[4] != '-' ||
      !ReadNumber(text, 5, 2, month) || text[7] != '-' || !ReadNumber(text, 8, 2, day)) {
    return false;
  }
  unsigned long microsecond = 0;
  if (text.size() > 10) {
    if (text.size() < 19 || text[10] != ' ' || !ReadNumber(text, 11, 2, hour) || text[13] != ':' ||
        !ReadNumber(text, 14, 2, minute) || text[16] != ':' || !ReadNumber(text, 17, 2, second)) {
      return false;
    }
    if (text.size() > 19) {
      // The point sits at index 19 and the digits start at 20. The size is at least 20 here, so
      // the subtraction cannot wrap; a bare point gives 0 digits and is refused.
      const std::size_t digits = text.size() - 20;
      unsigned fraction = 0;
      if (text[19] != '.' || digits == 0 || digits > 6 || !ReadNumber(text, 20, digits, fraction)) {
        return false;
      }
      microsecond = fraction;
      // Scales by how many digits were written, not by the number's size: ".25" goes from 25 to
      // 250000 in four steps, and ".05" goes from 5 to 50000, so its leading zero still counts.
      for (std::size_t i = digits; i < 6; ++i) microsecond *= 10;
    }
  }
  out = DateTimeFromParts(year, month, day, hour, minute, second, microsecond);
  return true;
}

Value CellValue(const Cell& cell) {
  switch (cell.kind) {
    case Cell::Kind::kNull:
      return Value();
    case Cell::Kind::kInt:
      return cell.int_value;
    case Cell::Kind::kUint:
      return cell.uint_value;
    case Cell::Kind::kDouble:
      return cell.double_value;
    case Cell::Kind::kTime:
      return cell.time_value;
    case Cell::Kind::kBytes:
      // The bytes are copied into a string of the Value's own, so it does not depend on the cell's
      // buffer after the scan.
      return Bytes{std::string(cell.bytes)};
  }
  return Value();
}

base::Result<void> ScanCell(const Cell& cell, const Dest& dest) {
  // Settled before the dispatch below, so the Store functions never see a NULL meant for a
  // nullable field.
  if (cell.kind == Cell::Kind::kNull && dest.valid != nullptr) {
    *dest.valid = false;
    StoreZero(dest);
    return {};
  }
  // Needed when a field is reused across rows: it may still carry false from an earlier NULL.
  if (dest.valid != nullptr) *dest.valid = true;
  // These two kinds can take a NULL themselves, as the empty Value that CellValue makes of it. A
  // plain field has no way to show one, so it gets an error instead of a made-up zero.
  if (cell.kind == Cell::Kind::kNull && dest.kind != Dest::Kind::kValue &&
      dest.kind != Dest::Kind::kScanner) {
    return base::Fail(fmt::format("converting NULL to {} is unsupported", KindName(dest.kind)));
  }
  switch (dest.kind) {
    case Dest::Kind::kInt8:
      return StoreInteger<std::int8_t>(cell, dest);
    case Dest::Kind::kInt32:
      return StoreInteger<std::int32_t>(cell, dest);
    case Dest::Kind::kInt64:
      return StoreInteger<std::int64_t>(cell, dest);
    case Dest::Kind::kBool:
      return StoreBool(cell, dest);
    case Dest::Kind::kDouble:
      return StoreDouble(cell, dest);
    case Dest::Kind::kText:
      return StoreText(cell, dest);
    case Dest::Kind::kTextView:
      return StoreTextView(cell, dest);
    case Dest::Kind::kTime:
      return StoreTime(cell, dest);
    case Dest::Kind::kValue:
      *static_cast<Value*>(dest.target) = CellValue(cell);
      return {};
    case Dest::Kind::kScanner:
      // The scanner's own result is passed on unchanged, so a value it refuses fails the scan.
      return dest.scan(dest.target, CellValue(cell));
  }
  return base::Fail("unknown scan destination");
}

}  // namespace mysql
