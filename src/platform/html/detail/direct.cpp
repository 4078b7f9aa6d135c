#include "html/detail/direct.hpp"

#include <compare>
#include <cstdint>

namespace html {
namespace {

// An integer of either signedness.
struct Integer {
  bool is_unsigned = false;
  std::int64_t i = 0;
  std::uint64_t u = 0;
};

bool AsInteger(const Value& v, Integer& out) {
  switch (v.kind()) {
    case Kind::kInt:
      out.i = v.Int();
      return true;
    case Kind::kUint:
      out.is_unsigned = true;
      out.u = v.Uint();
      return true;
    default:
      return false;
  }
}

std::strong_ordering Order(const Integer& x, const Integer& y) {
  if (!x.is_unsigned && !y.is_unsigned) return x.i <=> y.i;
  if (x.is_unsigned && y.is_unsigned) return x.u <=> y.u;
  if (!x.is_unsigned) {
    if (x.i < 0) return std::strong_ordering::less;
    return static_cast<std::uint64_t>(x.i) <=> y.u;
  }
  if (y.i < 0) return std::strong_ordering::greater;
  return x.u <=> static_cast<std::uint64_t>(y.i);
}

// An integer operand, or the length of direct text.
[[gnu::always_inline]] inline bool DirectInteger(const CompiledExpr& e, const Value& dot,
                                                 Integer& out) {
  Value temp;
  if (e.op == CompiledOp::kBuiltin) {
    std::string_view text;
    if (e.builtin != Builtin::kLen || !e.fields.empty() ||
        !DirectText(e.args[0], dot, temp, text)) {
      return false;
    }
    out.is_unsigned = true;
    out.u = text.size();
    return true;
  }
  const Value* v = DirectOperand(e, dot, temp);
  return v != nullptr && AsInteger(*v, out);
}

}  // namespace

std::optional<std::strong_ordering> IntegerOrder(const Value& x, const Value& y) {
  Integer a;
  Integer b;
  if (!AsInteger(x, a) || !AsInteger(y, b)) return std::nullopt;
  return Order(a, b);
}

bool Holds(Builtin b, std::strong_ordering order) {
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

bool ConstantSlice(const CompiledExpr& slice, std::size_t size, std::size_t& from,
                   std::size_t& to) {
  std::uint64_t range[2] = {0, size};
  for (int k = 0; k < slice.constant_bounds; ++k) {
    const auto bound = static_cast<std::uint64_t>(slice.bounds[static_cast<std::size_t>(k)]);
    if (bound > size) return false;
    range[k] = bound;
  }
  if (range[0] > range[1]) return false;
  from = static_cast<std::size_t>(range[0]);
  to = static_cast<std::size_t>(range[1]);
  return true;
}

bool DirectTruth(const CompiledExpr& e, const Value& dot, bool& truth) {
  if (e.op != CompiledOp::kBuiltin) {
    Value temp;
    const Value* v = DirectOperand(e, dot, temp);
    if (v == nullptr) return false;
    truth = Truth(*v);
    return true;
  }
  if (!e.fields.empty()) return false;
  switch (e.builtin) {
    case Builtin::kNot: {
      bool inner = false;
      if (!DirectTruth(e.args[0], dot, inner)) return false;
      truth = !inner;
      return true;
    }
    case Builtin::kEq:
    case Builtin::kNe:
    case Builtin::kLt:
    case Builtin::kLe:
    case Builtin::kGt:
    case Builtin::kGe: {
      if (e.args.size() != 2) return false;
      Integer x;
      Integer y;
      if (!DirectInteger(e.args[0], dot, x) || !DirectInteger(e.args[1], dot, y)) return false;
      truth = Holds(e.builtin, Order(x, y));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace html
