#pragma once

// The functions every template can call, in one table that both the
// compile step (which binds each call to its entry and checks its argument
// count) and the executor (which calls the entry's function) read.

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "html/value.hpp"

namespace html::detail {

enum class Builtin : std::uint8_t {
  kNone,
  kAnd,
  kOr,
  kNot,
  kLen,
  kIndex,
  kSlice,
  kEq,
  kNe,
  kLt,
  kLe,
  kGt,
  kGe,
  kPrint,
  kPrintf,
  kPrintln,
  kHtml,
  kJs,
  kUrlquery,
};

// A built-in's arguments, evaluated, each a value that outlives the call.
using BuiltinArgs = std::span<const Value* const>;

struct BuiltinEntry {
  std::string_view name;
  Builtin id;
  std::size_t min_args;
  std::size_t max_args;
  // Called only with an argument count the entry accepts. "and" and "or"
  // are evaluated lazily by the executor; given all their arguments here
  // they answer the same.
  base::Result<Value> (*call)(BuiltinArgs args);
};

Builtin FindBuiltin(std::string_view name);
const BuiltinEntry& EntryOf(Builtin b);  // b is not kNone
inline std::string_view BuiltinName(Builtin b) {
  return EntryOf(b).name;
}

// Whether `b` takes `count` arguments, with the "wrong number of arguments"
// error a call with any other count fails with.
base::Result<void> CheckArgCount(Builtin b, std::size_t count);

// False for false, zero numbers, nil, empty text, lists and maps; true for
// everything else. Inline: every if and with asks it.
inline bool Truth(const Value& v) {
  switch (v.kind()) {
    case Kind::kNull:
      return false;
    case Kind::kBool:
      return v.Bool();
    case Kind::kInt:
      return v.Int() != 0;
    case Kind::kUint:
      return v.Uint() != 0;
    case Kind::kFloat:
      return v.Float() != 0;
    case Kind::kText:
    case Kind::kTrusted:
      return !v.Text().empty();
    case Kind::kList:
      return !v.Items().empty();
    case Kind::kMap:
      return !v.Entries().empty();
    case Kind::kTime:
    case Kind::kRecord:
      return true;
  }
  return true;
}

// What len gives for text, lists and maps; nothing for other kinds, which
// len refuses. Inline: every date a page prints asks it first.
inline std::optional<std::size_t> LengthOf(const Value& v) {
  switch (v.kind()) {
    case Kind::kText:
    case Kind::kTrusted:
      return v.Text().size();
    case Kind::kList:
      return v.Items().size();
    case Kind::kMap:
      return v.Entries().size();
    default:
      return std::nullopt;
  }
}

// Whether `order` between two values satisfies `b`, one of eq, ne, lt,
// le, gt and ge.
inline bool Satisfies(Builtin b, std::partial_ordering order) {
  switch (b) {
    case Builtin::kEq:
      return order == 0;
    case Builtin::kNe:
      return order != 0;
    case Builtin::kLt:
      return order < 0;
    case Builtin::kLe:
      return order <= 0;
    case Builtin::kGt:
      return order > 0;
    default:
      return order >= 0;
  }
}

// The order of two integers, signed or not, by value; nothing unless both
// are integers.
inline std::optional<std::strong_ordering> IntegerOrder(const Value& a, const Value& b) {
  const Kind ka = a.kind();
  const Kind kb = b.kind();
  if (ka == Kind::kInt && kb == Kind::kInt) return a.Int() <=> b.Int();
  if (ka == Kind::kUint && kb == Kind::kUint) return a.Uint() <=> b.Uint();
  if (ka == Kind::kInt && kb == Kind::kUint) {
    if (a.Int() < 0) return std::strong_ordering::less;
    return static_cast<std::uint64_t>(a.Int()) <=> b.Uint();
  }
  if (ka == Kind::kUint && kb == Kind::kInt) {
    if (b.Int() < 0) return std::strong_ordering::greater;
    return a.Uint() <=> static_cast<std::uint64_t>(b.Int());
  }
  return std::nullopt;
}

// CompareTwo for values other than two integers.
base::Result<bool> CompareValues(Builtin b, const Value& x, const Value& y);

// What eq, ne, lt, le, gt or ge (`b`) says of two values: the one
// comparison every call of them makes, whether it asks for a value or, as
// an if does, only for a truth. Integers, most of what templates compare,
// are compared here.
inline base::Result<bool> CompareTwo(Builtin b, const Value& x, const Value& y) {
  if (const auto order = IntegerOrder(x, y)) return Satisfies(b, *order);
  return CompareValues(b, x, y);
}

// What is wrong with slice bounds: one out of range (`from` is that bound),
// or two in the wrong order. Kept small so that cutting needs no room for
// an error's text; SliceError gives the text.
struct SliceFault {
  bool out_of_range;
  std::int64_t from;
  std::int64_t to;
};
base::Error SliceError(const SliceFault& fault);

// The bytes or items [from, to) that slice's `bounds` (none, one or two of
// them, read as integers) cut out of `size`: the one place slice bounds
// are checked. Inline: dates are cut from text several times a row.
inline std::expected<std::pair<std::size_t, std::size_t>, SliceFault> SliceRange(
    std::size_t size, std::span<const std::int64_t> bounds) {
  std::int64_t range[2] = {0, static_cast<std::int64_t>(size)};
  const auto within = [size](std::int64_t bound) {
    return bound >= 0 && static_cast<std::uint64_t>(bound) <= size;
  };
  // Unrolled: a slice has at most two bounds.
  if (!bounds.empty()) {
    if (!within(bounds[0])) return std::unexpected(SliceFault{true, bounds[0], 0});
    range[0] = bounds[0];
    if (bounds.size() > 1) {
      if (!within(bounds[1])) return std::unexpected(SliceFault{true, bounds[1], 0});
      range[1] = bounds[1];
    }
  }
  if (range[0] > range[1]) return std::unexpected(SliceFault{false, range[0], range[1]});
  return std::pair(static_cast<std::size_t>(range[0]), static_cast<std::size_t>(range[1]));
}

// Calls `b` with evaluated arguments, checking their count first.
base::Result<Value> CallBuiltin(Builtin b, std::span<const Value> args);

}  // namespace html::detail
