/*
 * Implements the functions a template can call by name, over values whose kind is known only at
 * run time. One table ties each name to an id, its argument limits and the function that does the
 * work. FindBuiltin turns a name into an id, and CallBuiltin checks the argument count before it
 * calls through the table; that order matters, since several functions read arguments without
 * checking that they exist. Failures come back as error results.
 */
#include "html/detail/builtins.hpp"

#include <fmt/format.h>

#include <array>
#include <compare>
#include <utility>
#include <vector>

#include "html/detail/escapers.hpp"
#include "html/detail/print.hpp"

namespace html::detail {
namespace {

// long double holds every 64-bit integer exactly, so mixing integers and
// floats loses nothing.
std::partial_ordering CompareNumbers(const Value& a, const Value& b) {
  if (const auto order = IntegerOrder(a, b)) return *order;
  const auto as_long_double = [](const Value& v) -> long double {
    switch (v.kind()) {
      case Kind::kInt:
        return static_cast<long double>(v.Int());
      case Kind::kUint:
        return static_cast<long double>(v.Uint());
      default:
        return static_cast<long double>(v.Float());
    }
  };
  // A NaN makes this unordered, so Equal's test against 0 is false, and CompareValues gives false
  // for eq and true for ne.
  return as_long_double(a) <=> as_long_double(b);
}

bool IsNumber(const Value& v) {
  const Kind k = v.kind();
  return k == Kind::kInt || k == Kind::kUint || k == Kind::kFloat;
}
// Trusted text counts as text in comparisons, map keys and formats, so the two kinds can be mixed
// there.
bool IsTextLike(const Value& v) {
  return v.kind() == Kind::kText || v.kind() == Kind::kTrusted;
}

base::Error IncompatibleError(const Value& a, const Value& b) {
  return base::Error(
      fmt::format("incompatible types for comparison: {} and {}", a.TypeName(), b.TypeName()));
}

// Equality as eq sees it: nil equals only nil.
base::Result<bool> Equal(const Value& a, const Value& b) {
  // Settled first so that nil against another kind is simply false, where other mismatched kinds
  // are an error further down.
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  if (IsNumber(a) && IsNumber(b)) return CompareNumbers(a, b) == 0;
  if (IsTextLike(a) && IsTextLike(b)) return a.Text() == b.Text();
  if (a.kind() == Kind::kBool && b.kind() == Kind::kBool) return a.Bool() == b.Bool();
  if (a.kind() == Kind::kTime && b.kind() == Kind::kTime) return a.Time() == b.Time();
  // Kinds that may be mixed have returned by now, so 1 against "1" ends here, while two lists go
  // on to the message for a single type.
  if (a.kind() != b.kind()) return std::unexpected(IncompatibleError(a, b));
  return base::Fail(fmt::format("cannot compare values of type {}", a.TypeName()));
}

// Unlike in Equal, nil gets no special case: nil against 1 is a type mismatch, and two nils cannot
// be ordered either.
base::Result<std::partial_ordering> Order(const Value& a, const Value& b) {
  if (IsNumber(a) && IsNumber(b)) return CompareNumbers(a, b);
  if (IsTextLike(a) && IsTextLike(b)) {
    return std::partial_ordering(a.Text().compare(b.Text()) <=> 0);
  }
  if (a.kind() == Kind::kTime && b.kind() == Kind::kTime) {
    return std::partial_ordering(a.Time() <=> b.Time());
  }
  const bool same_kind = a.kind() == b.kind() || (IsTextLike(a) && IsTextLike(b));
  if (!same_kind) return std::unexpected(IncompatibleError(a, b));
  return base::Fail(fmt::format("cannot order values of type {}", a.TypeName()));
}

base::Result<std::int64_t> IndexArg(const Value& v) {
  switch (v.kind()) {
    case Kind::kInt:
      return v.Int();
    case Kind::kUint:
      // A larger value does not fit the signed result: 9223372036854775808 leaves the switch for
      // the range error below instead of turning negative.
      if (v.Uint() > static_cast<std::uint64_t>(INT64_MAX)) break;
      return static_cast<std::int64_t>(v.Uint());
    default:
      return base::Fail(fmt::format("cannot index with {}", v.TypeName()));
  }
  return base::Fail(fmt::format("index out of range: {}", v.Uint()));
}

base::Result<Value> Len(const Value& v) {
  if (const auto length = LengthOf(v)) return Value(*length);
  return base::Fail(fmt::format("len of {}", v.TypeName()));
}

base::Result<Value> Index(BuiltinArgs args) {
  // Each key is applied to the result of the one before, so `index x 1 "a"` takes item 1 of x and
  // then its entry a. With no keys the value itself is returned.
  Value current = *args[0];
  for (std::size_t k = 1; k < args.size(); ++k) {
    const Value& key = *args[k];
    switch (current.kind()) {
      case Kind::kList: {
        auto i = IndexArg(key);
        if (!i) return std::unexpected(i.error());
        const List& items = current.Items();
        // IndexArg lets negative integers through, so they are refused here, before the cast would
        // turn -1 into a huge unsigned number.
        if (*i < 0 || static_cast<std::uint64_t>(*i) >= items.size()) {
          return base::Fail(fmt::format("index out of range: {}", *i));
        }
        // `items` refers into what `current` holds, so the element is copied into a temporary
        // before the assignment replaces `current`.
        current = Value(items[static_cast<std::size_t>(*i)]);
        break;
      }
      case Kind::kMap: {
        if (!IsTextLike(key))
          return base::Fail(fmt::format("map key is {}, not text", key.TypeName()));
        const Value* found = current.Entries().Find(key.Text());
        // A missing key gives nil, not an error as a missing record field does; one more key after
        // it then fails with "index of nil".
        current = found ? *found : Value();
        break;
      }
      case Kind::kRecord: {
        if (!IsTextLike(key)) {
          return base::Fail(fmt::format("field name is {}, not text", key.TypeName()));
        }
        auto field = current.Fields().Field(key.Text());
        if (!field) {
          return base::Fail(fmt::format("{} has no field {}", current.TypeName(), key.Text()));
        }
        current = std::move(*field);
        break;
      }
      case Kind::kNull:
        return base::Fail("index of nil");
      default:
        return base::Fail(fmt::format("cannot index {}", current.TypeName()));
    }
  }
  return current;
}

base::Result<Value> Slice(BuiltinArgs args) {
  const Value& v = *args[0];
  std::size_t size;
  if (IsTextLike(v)) {
    size = v.Text().size();
  } else if (v.kind() == Kind::kList) {
    size = v.Items().size();
  } else {
    return base::Fail(fmt::format("cannot slice {}", v.TypeName()));
  }
  // Each bound is checked as it is read: one out of range is the error even
  // when a later one is no integer at all.
  std::array<std::int64_t, 2> bounds{};
  // Counts the bounds stored so far. The table allows slice three arguments at most, so the two
  // places in `bounds` are enough.
  std::size_t read = 0;
  for (const Value* bound : args.subspan(1)) {
    auto i = IndexArg(*bound);
    if (!i) {
      if (auto earlier = SliceRange(size, std::span(bounds.data(), read)); !earlier) {
        return std::unexpected(SliceError(earlier.error()));
      }
      return std::unexpected(i.error());
    }
    bounds[read++] = *i;
  }
  const auto range = SliceRange(size, std::span<const std::int64_t>(bounds.data(), read));
  if (!range) return std::unexpected(SliceError(range.error()));
  const auto [from, to] = *range;
  if (IsTextLike(v)) return v.TextSlice(from, to);
  const List& items = v.Items();
  // `to` is exclusive: from 1 and to 3 copy items 1 and 2 into a new list.
  return Value(List(items.begin() + static_cast<std::ptrdiff_t>(from),
                    items.begin() + static_cast<std::ptrdiff_t>(to)));
}

// The arguments as one array, for the functions that take them so. The
// copies borrow their text.
std::span<const Value> AsArray(BuiltinArgs args, std::vector<Value>& storage) {
  // The returned span views `storage`, and the copies borrow from `args`, so both must outlive its
  // use; callers build their text before either goes away.
  storage.reserve(args.size());
  for (const Value* v : args) storage.push_back(v->BorrowView());
  return storage;
}

// "and" and "or": the first argument that decides, else the last.
template <bool kStopOn>
base::Result<Value> FirstDeciding(BuiltinArgs args) {
  // The last argument is not tested, since it is the result whatever its truth: `or false nil`
  // gives nil. The table's minimum of one argument keeps back() valid.
  for (std::size_t k = 0; k + 1 < args.size(); ++k) {
    if (Truth(*args[k]) == kStopOn) return *args[k];
  }
  return *args.back();
}

base::Result<Value> Not(BuiltinArgs args) {
  return Value(!Truth(*args[0]));
}

base::Result<Value> LenCall(BuiltinArgs args) {
  return Len(*args[0]);
}

// eq compares its first argument with each of the others, true at the
// first that is equal; the others take exactly two.
template <Builtin kWhich>
base::Result<Value> Compare(BuiltinArgs args) {
  for (std::size_t k = 1; k < args.size(); ++k) {
    auto result = CompareTwo(kWhich, *args[0], *args[k]);
    if (!result) return std::unexpected(result.error());
    // Only eq goes on after a false: `eq 1 2 1` fails at 2 and succeeds at the second 1. An error
    // ends it at once, even if a later argument would match.
    if (*result || kWhich != Builtin::kEq) return Value(*result);
  }
  return Value(false);
}

base::Result<Value> Print(BuiltinArgs args) {
  std::vector<Value> storage;
  return Value(Sprint(AsArray(args, storage)));
}

base::Result<Value> Println(BuiltinArgs args) {
  std::vector<Value> storage;
  return Value(Sprintln(AsArray(args, storage)));
}

base::Result<Value> Printf(BuiltinArgs args) {
  const Value& format = *args[0];
  if (!IsTextLike(format)) {
    return base::Fail(fmt::format("format is {}, not text", format.TypeName()));
  }
  std::vector<Value> storage;
  auto text = Sprintf(format.Text(), AsArray(args.subspan(1), storage));
  if (!text) return std::unexpected(text.error());
  return Value(std::move(*text));
}

// html, js and urlquery: the printed arguments escaped, as plain text.
template <void (*kEscape)(std::string_view, std::string&)>
base::Result<Value> Escaped(BuiltinArgs args) {
  std::vector<Value> storage;
  const std::string text = Sprint(AsArray(args, storage));
  std::string out;
  kEscape(text, out);
  return Value(std::move(out));
}

constexpr std::size_t kAny = SIZE_MAX;
// The two numbers are the fewest and most arguments, the operand or format included. Functions
// index `args` relying on them, so changing a limit means checking the function too.
constexpr std::array<BuiltinEntry, 18> kBuiltins = {{
    {"and", Builtin::kAnd, 1, kAny, FirstDeciding<false>},
    {"or", Builtin::kOr, 1, kAny, FirstDeciding<true>},
    {"not", Builtin::kNot, 1, 1, Not},
    {"len", Builtin::kLen, 1, 1, LenCall},
    {"index", Builtin::kIndex, 1, kAny, Index},
    {"slice", Builtin::kSlice, 1, 3, Slice},
    {"eq", Builtin::kEq, 2, kAny, Compare<Builtin::kEq>},
    {"ne", Builtin::kNe, 2, 2, Compare<Builtin::kNe>},
    {"lt", Builtin::kLt, 2, 2, Compare<Builtin::kLt>},
    {"le", Builtin::kLe, 2, 2, Compare<Builtin::kLe>},
    {"gt", Builtin::kGt, 2, 2, Compare<Builtin::kGt>},
    {"ge", Builtin::kGe, 2, 2, Compare<Builtin::kGe>},
    {"print", Builtin::kPrint, 0, kAny, Print},
    {"printf", Builtin::kPrintf, 1, kAny, Printf},
    {"println", Builtin::kPrintln, 0, kAny, Println},
    {"html", Builtin::kHtml, 0, kAny, Escaped<EscapeHtml>},
    {"js", Builtin::kJs, 0, kAny, Escaped<EscapeJsString>},
    {"urlquery", Builtin::kUrlquery, 0, kAny, Escaped<EscapeUrlQuery>},
}};

// Each row sits at its enumerator's place, so that EntryOf is an index.
constexpr bool TableFollowsTheEnumeration() {
  for (std::size_t i = 0; i < kBuiltins.size(); ++i) {
    // Ids count from 1, so row 0 must hold id 1. A row added or moved out of step fails the
    // static_assert at build time.
    if (static_cast<std::size_t>(kBuiltins[i].id) != i + 1) return false;
  }
  return true;
}
static_assert(TableFollowsTheEnumeration());

}  // namespace

Builtin FindBuiltin(std::string_view name) {
  for (const BuiltinEntry& entry : kBuiltins) {
    if (entry.name == name) return entry.id;
  }
  // kNone has no table row, so a caller must test for it before using EntryOf or CheckArgCount.
  return Builtin::kNone;
}

const BuiltinEntry& EntryOf(Builtin b) {
  return kBuiltins[static_cast<std::size_t>(b) - 1];
}

base::Result<void> CheckArgCount(Builtin b, std::size_t count) {
  const BuiltinEntry& entry = EntryOf(b);
  if (count >= entry.min_args && count <= entry.max_args) return {};
  if (entry.min_args == entry.max_args) {
    return base::Fail(
        fmt::format("wrong number of arguments: want {}, got {}", entry.min_args, count));
  }
  if (count < entry.min_args) {
    return base::Fail(
        fmt::format("wrong number of arguments: want at least {}, got {}", entry.min_args, count));
  }
  return base::Fail(
      fmt::format("wrong number of arguments: want at most {}, got {}", entry.max_args, count));
}

base::Result<bool> CompareValues(Builtin b, const Value& x, const Value& y) {
  if (b == Builtin::kEq || b == Builtin::kNe) {
    auto equal = Equal(x, y);
    if (!equal) return std::unexpected(equal.error());
    // Comparing with false inverts the result for ne: `ne 1 2` is false == false, so true. Values
    // that cannot be compared stay an error for ne too.
    return *equal == (b == Builtin::kEq);
  }
  auto order = Order(x, y);
  if (!order) return std::unexpected(order.error());
  return Satisfies(b, *order);
}

base::Error SliceError(const SliceFault& fault) {
  if (fault.out_of_range) {
    return base::Error(fmt::format("slice index out of range: {}", fault.from));
  }
  return base::Error(fmt::format("invalid slice indexes: {} > {}", fault.from, fault.to));
}

base::Result<Value> CallBuiltin(Builtin b, std::span<const Value> args) {
  if (auto ok = CheckArgCount(b, args.size()); !ok) return std::unexpected(ok.error());
  // These point at the caller's values in place, so `args` must stay alive through the call.
  std::vector<const Value*> refs;
  refs.reserve(args.size());
  for (const Value& v : args) refs.push_back(&v);
  return EntryOf(b).call(refs);
}

}  // namespace html::detail
