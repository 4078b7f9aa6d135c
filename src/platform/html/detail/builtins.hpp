#pragma once

#include <compare>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/error.hpp"
#include "html/value.hpp"

namespace html::detail {

// The functions every template can call.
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

Builtin FindBuiltin(std::string_view name);
std::string_view BuiltinName(Builtin b);
// Whether `b` takes `count` arguments; a call with any other count fails
// ("wrong number of arguments").
bool AcceptsArgCount(Builtin b, std::size_t count);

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

// Calls `b` with evaluated arguments. "and" and "or" are evaluated lazily by
// the executor; given all their arguments here they answer the same.
base::Result<Value> CallBuiltin(Builtin b, std::span<const Value> args);
// The same with the arguments by reference, so that the executor calls a
// built-in without copying the values it passes.
base::Result<Value> CallBuiltin(Builtin b, std::span<const Value* const> args);

// Single built-ins whose argument count the caller has checked, for calls
// compiled with their function known: what the call would give, without
// gathering the arguments first. `b` is one of eq, ne, lt, le, gt, ge.
base::Result<bool> CompareTwo(Builtin b, const Value& x, const Value& y);
// The order of two numbers (of any of the three kinds) by value.
std::partial_ordering CompareNumbers(const Value& a, const Value& b);
// Whether `order` between two values satisfies `b`, one of eq, ne, lt, le,
// gt and ge.
bool Satisfies(Builtin b, std::partial_ordering order);
base::Result<Value> LenOf(const Value& v);
// slice with the one or two bounds after the value.
base::Result<Value> SliceOf(const Value& v, std::span<const Value* const> bounds);

}  // namespace html::detail
