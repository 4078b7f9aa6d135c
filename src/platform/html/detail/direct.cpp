#include "html/detail/direct.hpp"

#include <compare>
#include <cstdint>

namespace html {
namespace {

const Value kNil;

// An integer operand, or the length of direct text, into `out`.
bool DirectInteger(const CompiledExpr& e, const Value& dot, Value& out) {
  Value temp;
  if (e.op == CompiledOp::kBuiltin) {
    std::string_view text;
    if (e.builtin != Builtin::kLen || !e.fields.empty() ||
        !DirectText(e.args[0], dot, temp, text)) {
      return false;
    }
    out = Value(text.size());
    return true;
  }
  const Value* v = DirectOperand(e, dot, temp);
  if (v == nullptr || (v->kind() != Kind::kInt && v->kind() != Kind::kUint)) return false;
  out = *v;
  return true;
}

}  // namespace

std::optional<std::strong_ordering> IntegerOrder(const Value& x, const Value& y) {
  const Kind kx = x.kind();
  const Kind ky = y.kind();
  if (kx == Kind::kInt && ky == Kind::kInt) return x.Int() <=> y.Int();
  if (kx == Kind::kUint && ky == Kind::kUint) return x.Uint() <=> y.Uint();
  if (kx == Kind::kInt && ky == Kind::kUint) {
    if (x.Int() < 0) return std::strong_ordering::less;
    return static_cast<std::uint64_t>(x.Int()) <=> y.Uint();
  }
  if (kx == Kind::kUint && ky == Kind::kInt) {
    if (y.Int() < 0) return std::strong_ordering::greater;
    return x.Uint() <=> static_cast<std::uint64_t>(y.Int());
  }
  return std::nullopt;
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

const Value* DirectOperand(const CompiledExpr& e, const Value& dot, Value& temp) {
  if (e.op == CompiledOp::kConstant) return e.constant;
  if (e.op != CompiledOp::kDot || e.fields.size() > 1) return nullptr;
  if (e.fields.empty()) return &dot;
  switch (dot.kind()) {
    case Kind::kRecord:
      return e.fields[0].Read(dot.Fields(), temp) ? &temp : nullptr;
    case Kind::kMap: {
      const Value* found = dot.Entries().Find(e.fields[0].name());
      return found != nullptr ? found : &kNil;
    }
    default:
      return nullptr;
  }
}

bool DirectText(const CompiledExpr& e, const Value& dot, Value& temp, std::string_view& text) {
  if (e.op != CompiledOp::kBuiltin) {
    const Value* v = DirectOperand(e, dot, temp);
    if (v == nullptr || v->kind() != Kind::kText) return false;
    text = v->Text();
    return true;
  }
  if (e.builtin != Builtin::kSlice || e.constant_bounds < 0 || !e.fields.empty()) return false;
  std::string_view whole;
  if (!DirectText(e.args[0], dot, temp, whole)) return false;
  std::uint64_t range[2] = {0, whole.size()};
  for (int k = 0; k < e.constant_bounds; ++k) {
    const auto bound = static_cast<std::uint64_t>(e.bounds[static_cast<std::size_t>(k)]);
    if (bound > whole.size()) return false;
    range[k] = bound;
  }
  if (range[0] > range[1]) return false;
  text = whole.substr(static_cast<std::size_t>(range[0]),
                      static_cast<std::size_t>(range[1] - range[0]));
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
      Value x;
      Value y;
      if (!DirectInteger(e.args[0], dot, x) || !DirectInteger(e.args[1], dot, y)) return false;
      truth = Holds(e.builtin, *IntegerOrder(x, y));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace html
