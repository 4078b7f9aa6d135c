/*
 * Checks the dynamic value, its map and its record wrappers through their public interface: the
 * kind each constructor gives, when text and lists are shared or copied, and how fields are read
 * from a struct through a table. Sharing is tested by comparing addresses, since equal contents
 * would also pass for a copy. One small struct and its field table serve both the record tests and
 * the copy-and-move test, which compares values by their printed form.
 */
#include "html/value.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace html {
using namespace detail;
namespace {

TEST(ValueTest, KindsFromConstructors) {
  const std::string owned = "text";
  // Integer rows reach the constrained constructors by signedness, whatever their width. The
  // literal row needs the const char* constructor: without it, a pointer would convert to bool in
  // preference to a string class.
  const std::pair<Value, Kind> cases[] = {
      {Value(), Kind::kNull},
      {Value(nullptr), Kind::kNull},
      {Value(true), Kind::kBool},
      {Value(std::int8_t{-1}), Kind::kInt},
      {Value(-5L), Kind::kInt},
      {Value(std::uint16_t{5}), Kind::kUint},
      {Value(std::uint64_t{5}), Kind::kUint},
      {Value(1.5f), Kind::kFloat},
      {Value("literal"), Kind::kText},
      {Value(std::string_view("view")), Kind::kText},
      {Value::Borrowed(owned), Kind::kText},
      {Value(base::DateTime()), Kind::kTime},
      {Value(List{}), Kind::kList},
      {Value(Map{}), Kind::kMap},
      {Value::Html("<b>"), Kind::kTrusted},
  };
  for (const auto& [value, kind] : cases) {
    EXPECT_EQ(value.kind(), kind) << value.TypeName();
  }
}

TEST(ValueTest, BorrowedTextIsAViewAndCopiesShareLists) {
  const std::string owned = "some longer text that would need a heap copy";
  const Value borrowed = Value::Borrowed(owned);
  EXPECT_EQ(borrowed.Text().data(), owned.data());

  const Value own(owned);
  // The borrowed value is a temporary, but the address it gives belongs to `own`, which is still
  // alive.
  EXPECT_EQ(own.BorrowView().Text().data(), own.Text().data());

  const Value list = List{1, 2};
  const Value copy = list;  // NOLINT(performance-unnecessary-copy-initialization)
  // Copying a list value copies a shared pointer, so both values refer to the very same vector.
  EXPECT_EQ(&copy.Items(), &list.Items());
}

TEST(ValueTest, TextSliceBorrowsOnlyFromBorrowedText) {
  const std::string text = "2024-03-15T00:00:00Z";
  const Value borrowed = Value::Borrowed(text);
  // The end is exclusive: bytes 5 and 6 of the date are "03", the month.
  const Value cut = borrowed.TextSlice(5, 7);
  EXPECT_EQ(cut.kind(), Kind::kText);
  EXPECT_EQ(cut.Text(), "03");
  EXPECT_EQ(cut.Text().data(), text.data() + 5);  // a view into the caller's text

  const Value owned(text);
  const Value copied = owned.TextSlice(0, 4);
  EXPECT_EQ(copied.Text(), "2024");
  // The slice of owned text has to be a copy, or it would dangle once the value it was cut from is
  // gone.
  EXPECT_NE(copied.Text().data(), owned.Text().data());

  // Cutting trusted text gives plain text: a piece of vouched markup is not.
  const Value piece = Value::Html("<b>bold</b>").TextSlice(0, 3);
  EXPECT_EQ(piece.kind(), Kind::kText);
  EXPECT_EQ(piece.Text(), "<b>");
}

TEST(ValueTest, MapSortsKeysAndKeepsTheLastOfDuplicates) {
  // Construction leaves a=2, b=3, the later b winning. Set then inserts c=4 after them and
  // replaces a's value with 5, so the loop sees a=5 b=3 c=4.
  Map m{{"b", 1}, {"a", 2}, {"b", 3}};
  m.Set("c", 4);
  m.Set("a", 5);
  std::string order;
  for (const auto& [key, value] : m) order += key + "=" + std::to_string(value.Int()) + " ";
  EXPECT_EQ(order, "a=5 b=3 c=4 ");
  ASSERT_NE(m.Find("b"), nullptr);
  EXPECT_EQ(m.Find("b")->Int(), 3);
  // With three entries Find takes its linear scan, so these lookups do not exercise the binary
  // search used above eight.
  EXPECT_EQ(m.Find("z"), nullptr);
}

struct Point {
  std::string label;
  int x;
};

const FieldTable<Point> kPointFields("Point", {
                                                  {"Label",
                                                   [](const Point& p) {
                                                     // Gives a view of the struct's own label, so the
                                                     // value is good only while that Point lives and its
                                                     // label is unchanged; X below is copied out instead.
                                                     return Value::Borrowed(p.label);
                                                   }},
                                                  {"X",
                                                   [](const Point& p) {
                                                     return Value(p.x);
                                                   }},
                                              });

TEST(ValueTest, RecordsReadFieldsFromTheObject) {
  const Point p{"origin", 7};
  // `ref` keeps just a pointer to `p`, while `owned` on the next line shares ownership of its
  // Point and needs no outside object to stay alive.
  const Value ref = RecordRef(p, kPointFields);
  const Value owned = RecordOf(std::make_shared<const Point>(Point{"moved", 9}), kPointFields);
  EXPECT_EQ(ref.TypeName(), "Point");
  // Equal addresses show that the label was read in place, with no copy on the way through the
  // record.
  EXPECT_EQ(ref.Fields().Field("Label")->Text().data(), p.label.data());
  EXPECT_EQ(ref.Fields().Field("X")->Int(), 7);
  EXPECT_EQ(owned.Fields().Field("Label")->Text(), "moved");
  EXPECT_FALSE(ref.Fields().Field("Y").has_value());
}

TEST(ValueTest, RecordRefsAreRecordsOverEachObjectInOrder) {
  const std::vector<Point> points = {{"a", 1}, {"b", 2}, {"c", 3}};
  const Value list = RecordRefs(std::span<const Point>(points), kPointFields);
  ASSERT_EQ(list.Items().size(), points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Record& record = list.Items()[i].Fields();
    EXPECT_EQ(record.TypeName(), "Point");
    EXPECT_EQ(record.Field("Label")->Text().data(), points[i].label.data());
    // A record's shape is the address of its field table, so records made from one table agree and
    // a field position found in one fits the others.
    EXPECT_EQ(record.Shape(), list.Items()[0].Fields().Shape());
  }
  // The records outlive the list they came in while a value holds one.
  Value kept;
  {
    const Value temporary = RecordRefs(std::span<const Point>(points), kPointFields);
    // The copied pointer shares ownership of the whole block of records, so the block survives
    // `temporary`. The points themselves are only referred to, and `points` must still outlive
    // `kept`.
    kept = temporary.Items()[1];
  }
  EXPECT_EQ(kept.Fields().Field("X")->Int(), 2);
  // An empty span gives an empty list, not nil, so Items() may still be called on it.
  EXPECT_EQ(RecordRefs(std::span<const Point>(), kPointFields).Items().size(), 0U);
}

// Copies and moves keep every kind's value; a moved-from value is still a
// value, and assigning one to itself changes nothing.
TEST(ValueTest, CopiesAndMovesKeepEveryKind) {
  const std::string long_text(64, 'x');
  const Point point{"p", 1};
  const Value originals[] = {
      Value(),
      Value(true),
      Value(-3),
      Value(std::uint64_t{3}),
      Value(2.5),
      Value(long_text),
      Value::Borrowed(long_text),
      Value(base::DateTime()),
      Value(List{1, "two"}),
      Value(Map{{"k", 1}}),
      RecordRef(point, kPointFields),
      Value::Trusted(Trust::kUrl, long_text),
  };
  for (const Value& original : originals) {
    // Taken before any copy or move, so that every later check compares with the untouched
    // original.
    const std::string form = PrintForm(original);
    Value copy = original;
    EXPECT_EQ(copy.kind(), original.kind());
    EXPECT_EQ(PrintForm(copy), form);
    Value moved = std::move(copy);
    EXPECT_EQ(PrintForm(moved), form);
    // For kinds with held storage, `copy` still has its old tag over a moved-from member, which
    // the assignment must destroy before taking the new value.
    copy = moved;  // a moved-from value takes a new one
    EXPECT_EQ(PrintForm(copy), form);
    // The reference makes both assignments below act on one object. Each operator compares
    // addresses first; without that, move assignment would reset the value to nil and then move
    // from the nil.
    Value& alias = moved;
    moved = alias;
    moved = std::move(alias);
    EXPECT_EQ(PrintForm(moved), form) << "self-assignment";
    // Starting from owned text means that each assignment has a live string to destroy before the
    // union can hold another member.
    Value replaced(long_text);
    replaced = original;  // owned text replaced by each kind
    EXPECT_EQ(PrintForm(replaced), form);
  }
  // An owned copy of text is its own; a borrowed one is the same bytes.
  const Value owned(long_text);
  const Value owned_copy = owned;  // NOLINT(performance-unnecessary-copy-initialization)
  // Different addresses show that each value has its own string, so destroying one cannot free the
  // other's bytes.
  EXPECT_NE(owned_copy.Text().data(), owned.Text().data());
  const Value borrowed = Value::Borrowed(long_text);
  const Value borrowed_copy = borrowed;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_EQ(borrowed_copy.Text().data(), long_text.data());
  EXPECT_EQ(Value::Trusted(Trust::kUrl, "/x").trust(), Trust::kUrl);
}

}  // namespace
}  // namespace html
