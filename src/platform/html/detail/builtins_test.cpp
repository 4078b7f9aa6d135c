/*
 * Runs the built-in functions on ready-made values through CallBuiltin and compares what comes
 * back as text. The Call helper folds both outcomes into one string: a result in its print form,
 * or a failure as its message after "ERROR: ". The tests therefore pin the exact wording of errors
 * as well as values, so rewording a message breaks them. The last test makes no calls and checks
 * name lookup in both directions.
 */
#include "html/detail/builtins.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "html/detail/print.hpp"

namespace html {
using namespace detail;
namespace {

std::string Call(Builtin b, std::vector<Value> args) {
  const auto result = CallBuiltin(b, args);
  return result ? PrintForm(*result) : "ERROR: " + result.error().message();
}

TEST(BuiltinsTest, NumbersCompareByValueAcrossKinds) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMaxU = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(Call(Builtin::kLt, {kMin, kMaxU}), "true");
  // Cast to unsigned, -1 would become 2^64 - 1 and equal kMaxU, so a negative operand must be
  // ordered by its sign before any cast.
  EXPECT_EQ(Call(Builtin::kGt, {kMaxU, std::int64_t{-1}}), "true");
  EXPECT_EQ(
      Call(Builtin::kEq, {std::uint64_t{1} << 63, static_cast<double>(std::uint64_t{1} << 63)}),
      "true");
  // 2^53 + 1 has no double of its own; the comparison must not round it.
  EXPECT_EQ(
      Call(Builtin::kEq, {(std::int64_t{1} << 53) + 1, static_cast<double>(std::int64_t{1} << 53)}),
      "false");
  // NaN is unordered even against itself, and eq holds only for an order of exactly zero.
  EXPECT_EQ(Call(Builtin::kEq, {std::nan(""), std::nan("")}), "false");
  EXPECT_EQ(Call(Builtin::kLe, {2, 2.0}), "true");
}

TEST(BuiltinsTest, ComparisonErrors) {
  EXPECT_EQ(Call(Builtin::kEq, {1}), "ERROR: wrong number of arguments: want at least 2, got 1");
  EXPECT_EQ(Call(Builtin::kLt, {true, false}), "ERROR: cannot order values of type bool");
  EXPECT_EQ(Call(Builtin::kEq, {List{}, List{}}), "ERROR: cannot compare values of type list");
  EXPECT_EQ(Call(Builtin::kLt, {nullptr, 1}),
            "ERROR: incompatible types for comparison: nil and int");
  EXPECT_EQ(Call(Builtin::kEq, {"1", 1}), "ERROR: incompatible types for comparison: text and int");
}

TEST(BuiltinsTest, IndexAndSliceBounds) {
  const Value list = List{"a", "b", "c"};
  EXPECT_EQ(Call(Builtin::kIndex, {list, std::uint64_t{2}}), "c");
  EXPECT_EQ(Call(Builtin::kIndex, {list, -1}), "ERROR: index out of range: -1");
  EXPECT_EQ(Call(Builtin::kIndex, {list, "x"}), "ERROR: cannot index with text");
  EXPECT_EQ(Call(Builtin::kIndex, {nullptr, 0}), "ERROR: index of nil");
  EXPECT_EQ(Call(Builtin::kIndex, {list}), "[a b c]");
  EXPECT_EQ(Call(Builtin::kSlice, {list, 1, 3}), "[b c]");
  // A bound may equal the size: 3 of 3 bytes leaves [3, 3), which is empty rather than an error.
  EXPECT_EQ(Call(Builtin::kSlice, {"abc", 3}), "");
  EXPECT_EQ(Call(Builtin::kSlice, {"abc", 4}), "ERROR: slice index out of range: 4");
  EXPECT_EQ(Call(Builtin::kSlice, {"abc", 2, 1}), "ERROR: invalid slice indexes: 2 > 1");
  // Bounds are checked in order, each as it is read.
  EXPECT_EQ(Call(Builtin::kSlice, {"abc", 9, "x"}), "ERROR: slice index out of range: 9");
  EXPECT_EQ(Call(Builtin::kSlice, {"abc", 1, "x"}), "ERROR: cannot index with text");
  EXPECT_EQ(Call(Builtin::kSlice, {"abc", -1, 9}), "ERROR: slice index out of range: -1");
  // The count includes the value being sliced, so three bounds make four arguments.
  EXPECT_EQ(Call(Builtin::kSlice, {"abc", 0, 1, 2}),
            "ERROR: wrong number of arguments: want at most 3, got 4");
}

TEST(BuiltinsTest, NamesRoundTrip) {
  for (const char* name : {"and", "or", "not", "len", "index", "slice", "eq", "ne", "lt", "le",
                           "gt", "ge", "print", "printf", "println", "html", "js", "urlquery"}) {
    const Builtin b = FindBuiltin(name);
    // Has to end the test on failure, since BuiltinName below must not be given kNone.
    ASSERT_NE(b, Builtin::kNone) << name;
    EXPECT_EQ(BuiltinName(b), name);
  }
  EXPECT_EQ(FindBuiltin("call"), Builtin::kNone);
}

}  // namespace
}  // namespace html
