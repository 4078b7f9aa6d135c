#pragma once

// The functions every template can call, in one table that both the
// compile step (which binds each call to its entry and checks its argument
// count) and the executor (which calls the entry's function) read.

#include <cstdint>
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

// What eq, ne, lt, le, gt or ge (`b`) says of two values: the one
// comparison every call of them makes, whether it asks for a value or, as
// an if does, only for a truth.
base::Result<bool> CompareTwo(Builtin b, const Value& x, const Value& y);

// The bytes or items [from, to) that slice's `bounds` (none, one or two of
// them, read as integers) cut out of `size`: the one place slice bounds
// are checked.
base::Result<std::pair<std::size_t, std::size_t>> SliceRange(std::size_t size,
                                                             std::span<const std::int64_t> bounds);

// Calls `b` with evaluated arguments, checking their count first.
base::Result<Value> CallBuiltin(Builtin b, std::span<const Value> args);

}  // namespace html::detail
