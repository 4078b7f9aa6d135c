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

// Every built-in: its name and the argument counts it takes, for the
// compile step (which compiles only calls that can succeed) and for the
// call itself (which refuses the others), the one place either looks.
struct BuiltinEntry {
  std::string_view name;
  Builtin id;
  std::size_t min_args;
  std::size_t max_args;
};
constexpr std::size_t kAny = SIZE_MAX;
constexpr std::array<BuiltinEntry, 18> kBuiltins = {{
    {"and", Builtin::kAnd, 1, kAny},
    {"or", Builtin::kOr, 1, kAny},
    {"not", Builtin::kNot, 1, 1},
    {"len", Builtin::kLen, 1, 1},
    {"index", Builtin::kIndex, 1, kAny},
    {"slice", Builtin::kSlice, 1, 3},
    {"eq", Builtin::kEq, 2, kAny},
    {"ne", Builtin::kNe, 2, 2},
    {"lt", Builtin::kLt, 2, 2},
    {"le", Builtin::kLe, 2, 2},
    {"gt", Builtin::kGt, 2, 2},
    {"ge", Builtin::kGe, 2, 2},
    {"print", Builtin::kPrint, 0, kAny},
    {"printf", Builtin::kPrintf, 1, kAny},
    {"println", Builtin::kPrintln, 0, kAny},
    {"html", Builtin::kHtml, 0, kAny},
    {"js", Builtin::kJs, 0, kAny},
    {"urlquery", Builtin::kUrlquery, 0, kAny},
}};

const BuiltinEntry* EntryOf(Builtin b) {
  for (const BuiltinEntry& entry : kBuiltins) {
    if (entry.id == b) return &entry;
  }
  return nullptr;
}

// The arguments of a call, held in one array or by reference.
class Args {
 public:
  explicit Args(std::span<const Value> values)
      : values_(values), size_(values.size()), by_ref_(false) {}
  explicit Args(std::span<const Value* const> refs)
      : refs_(refs), size_(refs.size()), by_ref_(true) {}

  std::size_t size() const { return size_; }
  const Value& operator[](std::size_t i) const { return by_ref_ ? *refs_[i] : values_[i]; }
  const Value& back() const { return (*this)[size_ - 1]; }

  // The arguments as one array, for the functions that take them so. Copies
  // of referenced values borrow their text.
  std::span<const Value> Array(std::vector<Value>& storage) const {
    if (!by_ref_) return values_;
    storage.reserve(size_);
    for (const Value* v : refs_) storage.push_back(v->BorrowView());
    return storage;
  }

 private:
  std::span<const Value> values_;
  std::span<const Value* const> refs_;
  std::size_t size_;
  bool by_ref_;
};

}  // namespace

// long double holds every 64-bit integer exactly, so mixing integers and
// floats loses nothing.
std::partial_ordering CompareNumbers(const Value& a, const Value& b) {
  const Kind ka = a.kind();
  const Kind kb = b.kind();
  if (ka == Kind::kInt && kb == Kind::kInt) return a.Int() <=> b.Int();
  if (ka == Kind::kUint && kb == Kind::kUint) return a.Uint() <=> b.Uint();
  if (ka == Kind::kInt && kb == Kind::kUint) {
    if (a.Int() < 0) return std::partial_ordering::less;
    return static_cast<std::uint64_t>(a.Int()) <=> b.Uint();
  }
  if (ka == Kind::kUint && kb == Kind::kInt) {
    if (b.Int() < 0) return std::partial_ordering::greater;
    return a.Uint() <=> static_cast<std::uint64_t>(b.Int());
  }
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
  return as_long_double(a) <=> as_long_double(b);
}

namespace {

bool IsNumber(const Value& v) {
  const Kind k = v.kind();
  return k == Kind::kInt || k == Kind::kUint || k == Kind::kFloat;
}
bool IsTextLike(const Value& v) {
  return v.kind() == Kind::kText || v.kind() == Kind::kTrusted;
}

base::Error IncompatibleError(const Value& a, const Value& b) {
  return base::Error(
      fmt::format("incompatible types for comparison: {} and {}", a.TypeName(), b.TypeName()));
}

// Equality as eq sees it: nil equals only nil.
base::Result<bool> Equal(const Value& a, const Value& b) {
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  if (IsNumber(a) && IsNumber(b)) return CompareNumbers(a, b) == 0;
  if (IsTextLike(a) && IsTextLike(b)) return a.Text() == b.Text();
  if (a.kind() == Kind::kBool && b.kind() == Kind::kBool) return a.Bool() == b.Bool();
  if (a.kind() == Kind::kTime && b.kind() == Kind::kTime) return a.Time() == b.Time();
  if (a.kind() != b.kind()) return std::unexpected(IncompatibleError(a, b));
  return base::Fail(fmt::format("cannot compare values of type {}", a.TypeName()));
}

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

base::Result<void> WantArgs(const Args& args, std::size_t min, std::size_t max) {
  if (args.size() >= min && args.size() <= max) return {};
  if (min == max) {
    return base::Fail(fmt::format("wrong number of arguments: want {}, got {}", min, args.size()));
  }
  if (args.size() < min) {
    return base::Fail(
        fmt::format("wrong number of arguments: want at least {}, got {}", min, args.size()));
  }
  return base::Fail(
      fmt::format("wrong number of arguments: want at most {}, got {}", max, args.size()));
}

base::Result<std::int64_t> IndexArg(const Value& v) {
  switch (v.kind()) {
    case Kind::kInt:
      return v.Int();
    case Kind::kUint:
      if (v.Uint() > static_cast<std::uint64_t>(INT64_MAX)) break;
      return static_cast<std::int64_t>(v.Uint());
    default:
      return base::Fail(fmt::format("cannot index with {}", v.TypeName()));
  }
  return base::Fail(fmt::format("index out of range: {}", v.Uint()));
}

base::Result<Value> Len(const Value& v) {
  switch (v.kind()) {
    case Kind::kText:
    case Kind::kTrusted:
      return Value(v.Text().size());
    case Kind::kList:
      return Value(v.Items().size());
    case Kind::kMap:
      return Value(v.Entries().size());
    default:
      return base::Fail(fmt::format("len of {}", v.TypeName()));
  }
}

base::Result<Value> Index(const Args& args) {
  Value current = args[0];
  for (std::size_t k = 1; k < args.size(); ++k) {
    const Value& key = args[k];
    switch (current.kind()) {
      case Kind::kList: {
        auto i = IndexArg(key);
        if (!i) return std::unexpected(i.error());
        const List& items = current.Items();
        if (*i < 0 || static_cast<std::uint64_t>(*i) >= items.size()) {
          return base::Fail(fmt::format("index out of range: {}", *i));
        }
        current = Value(items[static_cast<std::size_t>(*i)]);
        break;
      }
      case Kind::kMap: {
        if (!IsTextLike(key))
          return base::Fail(fmt::format("map key is {}, not text", key.TypeName()));
        const Value* found = current.Entries().Find(key.Text());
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

base::Result<Value> SliceWithin(const Value& v, const Args& bounds);

base::Result<Value> Slice(const Args& args) {
  std::array<const Value*, 2> bounds{};
  for (std::size_t k = 1; k < args.size(); ++k) bounds[k - 1] = &args[k];
  return SliceWithin(args[0], Args(std::span<const Value* const>(bounds.data(), args.size() - 1)));
}

// The slice of `v` between `bounds`, none, one or two of them.
base::Result<Value> SliceWithin(const Value& v, const Args& bounds) {
  std::size_t size;
  if (IsTextLike(v)) {
    size = v.Text().size();
  } else if (v.kind() == Kind::kList) {
    size = v.Items().size();
  } else {
    return base::Fail(fmt::format("cannot slice {}", v.TypeName()));
  }
  std::int64_t range[2] = {0, static_cast<std::int64_t>(size)};
  for (std::size_t k = 0; k < bounds.size(); ++k) {
    auto i = IndexArg(bounds[k]);
    if (!i) return std::unexpected(i.error());
    if (*i < 0 || static_cast<std::uint64_t>(*i) > size) {
      return base::Fail(fmt::format("slice index out of range: {}", *i));
    }
    range[k] = *i;
  }
  if (range[0] > range[1]) {
    return base::Fail(fmt::format("invalid slice indexes: {} > {}", range[0], range[1]));
  }
  const auto from = static_cast<std::size_t>(range[0]);
  const auto to = static_cast<std::size_t>(range[1]);
  if (IsTextLike(v)) return v.TextSlice(from, to);
  const List& items = v.Items();
  return Value(List(items.begin() + static_cast<std::ptrdiff_t>(from),
                    items.begin() + static_cast<std::ptrdiff_t>(to)));
}

base::Result<Value> Compare(Builtin b, const Args& args) {
  if (b == Builtin::kEq) {
    for (std::size_t k = 1; k < args.size(); ++k) {
      auto equal = Equal(args[0], args[k]);
      if (!equal) return std::unexpected(equal.error());
      if (*equal) return Value(true);
    }
    return Value(false);
  }
  auto result = CompareTwo(b, args[0], args[1]);
  if (!result) return std::unexpected(result.error());
  return Value(*result);
}

base::Result<Value> Call(Builtin b, const Args& args);

}  // namespace

Builtin FindBuiltin(std::string_view name) {
  for (const BuiltinEntry& entry : kBuiltins) {
    if (entry.name == name) return entry.id;
  }
  return Builtin::kNone;
}

std::string_view BuiltinName(Builtin b) {
  const BuiltinEntry* entry = EntryOf(b);
  return entry != nullptr ? entry->name : "?";
}

bool AcceptsArgCount(Builtin b, std::size_t count) {
  const BuiltinEntry* entry = EntryOf(b);
  return entry != nullptr && count >= entry->min_args && count <= entry->max_args;
}

bool Satisfies(Builtin b, std::partial_ordering order) {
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

base::Result<bool> CompareTwo(Builtin b, const Value& x, const Value& y) {
  if (b == Builtin::kEq || b == Builtin::kNe) {
    auto equal = Equal(x, y);
    if (!equal) return std::unexpected(equal.error());
    return *equal == (b == Builtin::kEq);
  }
  auto order = Order(x, y);
  if (!order) return std::unexpected(order.error());
  return Satisfies(b, *order);
}

base::Result<Value> LenOf(const Value& v) {
  return Len(v);
}

base::Result<Value> SliceOf(const Value& v, std::span<const Value* const> bounds) {
  return SliceWithin(v, Args(bounds));
}

base::Result<Value> CallBuiltin(Builtin b, std::span<const Value> args) {
  return Call(b, Args(args));
}

base::Result<Value> CallBuiltin(Builtin b, std::span<const Value* const> args) {
  return Call(b, Args(args));
}

namespace {

base::Result<Value> Call(Builtin b, const Args& args) {
  if (const BuiltinEntry* entry = EntryOf(b)) {
    if (auto ok = WantArgs(args, entry->min_args, entry->max_args); !ok) {
      return std::unexpected(ok.error());
    }
  }
  std::vector<Value> storage;  // for the functions that take the arguments as an array
  switch (b) {
    case Builtin::kAnd:
    case Builtin::kOr: {
      const bool want = b == Builtin::kOr;
      for (std::size_t k = 0; k + 1 < args.size(); ++k) {
        if (Truth(args[k]) == want) return args[k];
      }
      return args.back();
    }
    case Builtin::kNot:
      return Value(!Truth(args[0]));
    case Builtin::kLen:
      return Len(args[0]);
    case Builtin::kIndex:
      return Index(args);
    case Builtin::kSlice:
      return Slice(args);
    case Builtin::kEq:
    case Builtin::kNe:
    case Builtin::kLt:
    case Builtin::kLe:
    case Builtin::kGt:
    case Builtin::kGe:
      return Compare(b, args);
    case Builtin::kPrint:
      return Value(Sprint(args.Array(storage)));
    case Builtin::kPrintln:
      return Value(Sprintln(args.Array(storage)));
    case Builtin::kPrintf: {
      if (!IsTextLike(args[0])) {
        return base::Fail(fmt::format("format is {}, not text", args[0].TypeName()));
      }
      auto text = Sprintf(args[0].Text(), args.Array(storage).subspan(1));
      if (!text) return std::unexpected(text.error());
      return Value(std::move(*text));
    }
    case Builtin::kHtml:
    case Builtin::kJs:
    case Builtin::kUrlquery: {
      const std::string text = Sprint(args.Array(storage));
      std::string out;
      if (b == Builtin::kHtml) {
        EscapeHtml(text, out);
      } else if (b == Builtin::kJs) {
        EscapeJsString(text, out);
      } else {
        EscapeUrlQuery(text, out);
      }
      return Value(std::move(out));
    }
    case Builtin::kNone:
      break;
  }
  return base::Fail("not a built-in function");
}

}  // namespace
}  // namespace html::detail
