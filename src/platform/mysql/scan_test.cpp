/*
 * Checks the conversion of single cells and the parsing of date text without a server, by building
 * cells by hand and passing them to ScanCell or ParseDateTime. Most cases sit in tables, where a
 * row pairs an input with the stored value or with part of the error message. The remaining tests
 * cover what a table of plain fields does not show: nullable fields, untyped values and a text
 * view that lacks its arena.
 */
#include <gtest/gtest.h>

#include <limits>

#include "mysql/cell.hpp"

namespace mysql {
namespace {

// The makers from here to Time set the kind and the one member that goes with it. Where a case
// needs a NULL, it uses a plain Cell{}.
Cell Int(std::int64_t v) {
  Cell cell;
  cell.kind = Cell::Kind::kInt;
  cell.int_value = v;
  return cell;
}
Cell Uint(std::uint64_t v) {
  Cell cell;
  cell.kind = Cell::Kind::kUint;
  cell.uint_value = v;
  return cell;
}
Cell Real(double v) {
  Cell cell;
  cell.kind = Cell::Kind::kDouble;
  cell.double_value = v;
  return cell;
}
Cell Text(std::string_view v) {
  Cell cell;
  cell.kind = Cell::Kind::kBytes;
  cell.bytes = v;
  return cell;
}
Cell Time(base::DateTime v) {
  Cell cell;
  cell.kind = Cell::Kind::kTime;
  cell.time_value = v;
  return cell;
}

TEST(ScanCellTest, ConvertsWhatFitsAndRejectsWhatDoesNot) {
  struct Case {
    const char* what;
    Cell cell;
    Dest::Kind kind;
    std::string expected;  // the stored value as text, or "error: <part of message>"
  };
  // A leap day with a fraction of a second, so that a wrong calendar step or a lost fraction would
  // show in the text.
  const base::DateTime noon = base::DateTime::FromCivil(2024, 2, 29, 12, 30, 5, 250000);
  // Several rows sit right at a limit: 1 << 31 is one past the largest int32, -128 is the smallest
  // int8 and -129 is one below it. The largest uint64 checks that AsInteger refuses it rather than
  // letting the cast make it -1.
  const Case cases[] = {
      {"int to int32", Int(-7), Dest::Kind::kInt32, "-7"},
      {"int over int32", Int(std::int64_t{1} << 31), Dest::Kind::kInt32, "error: out of range"},
      {"int under int8", Int(-129), Dest::Kind::kInt8, "error: out of range"},
      {"int8 edge", Int(-128), Dest::Kind::kInt8, "-128"},
      {"uint past int64", Uint(std::numeric_limits<std::uint64_t>::max()), Dest::Kind::kInt64,
       "error: out of range"},
      {"decimal text to int", Text("42"), Dest::Kind::kInt64, "42"},
      {"fraction to int", Text("4.5"), Dest::Kind::kInt32, "error: invalid syntax"},
      {"whole float to int", Real(3), Dest::Kind::kInt32, "3"},
      {"1 to bool", Int(1), Dest::Kind::kBool, "true"},
      {"0 to bool", Int(0), Dest::Kind::kBool, "false"},
      {"2 to bool", Int(2), Dest::Kind::kBool, "error: neither 0 nor 1"},
      {"int to text", Int(-12), Dest::Kind::kText, "-12"},
      {"decimal stays text", Text("12.50"), Dest::Kind::kText, "12.50"},
      {"time to text", Time(noon), Dest::Kind::kText, "2024-02-29 12:30:05.250000"},
      {"time to time", Time(noon), Dest::Kind::kTime, "2024-02-29 12:30:05.250000"},
      {"date text to time", Text("2024-02-29"), Dest::Kind::kTime, "2024-02-29 00:00:00"},
      {"int to time", Int(5), Dest::Kind::kTime, "error: unsupported"},
      {"NULL to text", Cell{}, Dest::Kind::kText, "error: converting NULL to text is unsupported"},
      // A field that views its text gets what a text field gets, kept in
      // the arena.
      {"bytes to text view", Text("Bilge pumps & seals, a title past a short string"),
       Dest::Kind::kTextView, "Bilge pumps & seals, a title past a short string"},
      {"int to text view", Int(-12), Dest::Kind::kTextView, "-12"},
      {"time to text view", Time(noon), Dest::Kind::kTextView, "2024-02-29 12:30:05.250000"},
      {"empty to text view", Text(""), Dest::Kind::kTextView, ""},
      {"NULL to text view", Cell{}, Dest::Kind::kTextView,
       "error: converting NULL to text is unsupported"},
      {"NULL to int32", Cell{}, Dest::Kind::kInt32,
       "error: converting NULL to int32 is unsupported"},
  };
  // The targets are declared inside the loop, so a case cannot pass on a value left by the one
  // before.
  for (const Case& c : cases) {
    std::int8_t i8 = 0;
    std::int32_t i32 = 0;
    std::int64_t i64 = 0;
    bool flag = false;
    std::string text;
    std::string_view view;
    // Has to live until the end of the case, because `view` points into it when `stored` is read.
    base::TextArena arena;
    base::DateTime time;
    // A placeholder that the switch replaces; its null target must not reach ScanCell.
    Dest dest{c.kind, nullptr};
    switch (c.kind) {
      case Dest::Kind::kInt8:
        dest = Into(i8);
        break;
      case Dest::Kind::kInt32:
        dest = Into(i32);
        break;
      case Dest::Kind::kInt64:
        dest = Into(i64);
        break;
      case Dest::Kind::kBool:
        dest = Into(flag);
        break;
      case Dest::Kind::kText:
        dest = Into(text);
        break;
      case Dest::Kind::kTextView:
        dest = Into(view);
        // Into is given only the view, so the arena is attached by hand.
        dest.text = &arena;
        break;
      case Dest::Kind::kTime:
        dest = Into(time);
        break;
      // Kinds without a target above stop the test here, so a new kind in the table needs a case
      // both in this switch and in the one that reads the result back.
      default:
        FAIL() << c.what;
    }
    const auto scanned = ScanCell(c.cell, dest);
    // The prefix is 7 characters long, and the rest need only occur somewhere in the message: "out
    // of range" matches "converting int64 2147483648 to int32: value out of range".
    if (c.expected.starts_with("error: ")) {
      ASSERT_FALSE(scanned.has_value()) << c.what;
      EXPECT_NE(scanned.error().message().find(c.expected.substr(7)), std::string::npos)
          << c.what << ": " << scanned.error().message();
      continue;
    }
    ASSERT_TRUE(scanned.has_value()) << c.what << ": " << scanned.error().message();
    std::string stored;
    switch (c.kind) {
      case Dest::Kind::kInt8:
        stored = std::to_string(i8);
        break;
      case Dest::Kind::kInt32:
        stored = std::to_string(i32);
        break;
      case Dest::Kind::kInt64:
        stored = std::to_string(i64);
        break;
      case Dest::Kind::kBool:
        stored = flag ? "true" : "false";
        break;
      case Dest::Kind::kText:
        stored = text;
        break;
      case Dest::Kind::kTextView:
        stored = view;
        // Equal text alone would not show a copy, so the addresses are compared too: the view must
        // not point at the cell's own bytes.
        if (c.cell.kind == Cell::Kind::kBytes) {
          EXPECT_NE(view.data(), c.cell.bytes.data()) << c.what << ": a view of the cursor's bytes";
        }
        break;
      case Dest::Kind::kTime: {
        std::string as_text;
        // The time is turned into text by ScanCell itself, so this case also depends on the
        // time-to-text conversion, which has a row of its own in the table.
        ASSERT_TRUE(ScanCell(Time(time), Into(as_text)).has_value());
        stored = as_text;
        break;
      }
      default:
        break;
    }
    EXPECT_EQ(stored, c.expected) << c.what;
  }
}

TEST(ScanCellTest, NullClearsANullableFieldAndZeroesItsValue) {
  // The fields start out valid and filled, so the test fails if the scan leaves either the flag or
  // the old value in place.
  NullString text{"left over", true};
  NullInt32 number{7, true};
  NullTime time{base::DateTime::Now(), true};
  ASSERT_TRUE(ScanCell(Cell{}, Into(text)).has_value());
  ASSERT_TRUE(ScanCell(Cell{}, Into(number)).has_value());
  ASSERT_TRUE(ScanCell(Cell{}, Into(time)).has_value());
  EXPECT_EQ(text, NullString{});
  EXPECT_EQ(number, NullInt32{});
  EXPECT_EQ(time, NullTime{});

  // The same field takes a value after its NULL, as happens when one struct is reused from row to
  // row; the flag must go back to true.
  ASSERT_TRUE(ScanCell(Int(5), Into(number)).has_value());
  EXPECT_EQ(number, (NullInt32{5, true}));
}

TEST(ScanCellTest, UntypedFieldsTakeTheValueAsDelivered) {
  const base::DateTime when = base::DateTime::FromCivil(2023, 1, 2, 3, 4, 5);
  struct Case {
    Cell cell;
    Value expected;
  };
  // The expected values spell out their types: a signed 3 and an unsigned 3 are different
  // deliveries, and text arrives as Bytes, not as a string.
  const Case cases[] = {
      {Cell{}, Value()},
      {Int(-3), Value(std::int64_t{-3})},
      {Uint(3), Value(std::uint64_t{3})},
      {Real(0.5), Value(0.5)},
      {Text("abc"), Value(Bytes{"abc"})},
      {Time(when), Value(when)},
  };
  for (const Case& c : cases) {
    // Starts with a string, which no case expects, so a scan that stored nothing would be noticed,
    // for NULL as well.
    Value value = std::string("stale");
    ASSERT_TRUE(ScanCell(c.cell, Into(value)).has_value());
    EXPECT_EQ(value, c.expected) << TypeName(c.expected);
  }
}

TEST(ParseDateTimeTest, ReadsTheServersTextFormsAsUtc) {
  struct Case {
    std::string_view text;
    bool ok;
    base::DateTime expected;
  };
  // The fraction ".25" must come out as 250000 microseconds, not 25. The refused forms each break
  // one rule: a T where the space belongs, a month and day of one digit, a point with no digits
  // after it, and no text at all.
  const Case cases[] = {
      {"2024-05-01", true, base::DateTime::FromCivil(2024, 5, 1)},
      {"2024-05-01 13:45:07", true, base::DateTime::FromCivil(2024, 5, 1, 13, 45, 7)},
      {"2024-05-01 13:45:07.25", true, base::DateTime::FromCivil(2024, 5, 1, 13, 45, 7, 250000)},
      {"0000-00-00", true, base::DateTime()},
      {"0000-00-00 00:00:00", true, base::DateTime()},
      {"2024-05-01T13:45:07", false, {}},
      {"2024-5-1", false, {}},
      {"2024-05-01 13:45:07.", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    base::DateTime parsed;
    EXPECT_EQ(ParseDateTime(c.text, parsed), c.ok) << c.text;
    // For refused text only the return value is checked, since there is no parsed time to compare.
    if (c.ok) {
      EXPECT_EQ(parsed, c.expected) << c.text;
    }
  }
  // Calls the builder directly with all parts zero, a route that does not pass through the text
  // parser.
  EXPECT_TRUE(DateTimeFromParts(0, 0, 0, 0, 0, 0, 0).IsZero());
}

// A view without an arena would point into the cursor's buffer, reused by
// the next row: it is refused.
TEST(ScanCellTest, ATextViewNeedsAnArena) {
  std::string_view view;
  // Into leaves the arena unset here, and the cell holds good text, so the missing arena is the
  // only reason to fail.
  const auto scanned = ScanCell(Text("x"), Into(view));
  ASSERT_FALSE(scanned.has_value());
  EXPECT_EQ(scanned.error().message(), "text view scanned without an arena to hold it");
}

}  // namespace
}  // namespace mysql
