#pragma once

// The commonest compiled expressions, read straight from dot without
// making a value of their result: dot itself, a constant, one field of dot,
// text cut by constant bounds, the length of text, and comparisons of
// integers. Each function answers, or returns false where the expression
// has another shape or its value is not of the kind asked for; the executor
// then evaluates it the full way, which gives the same result or reports the
// error. Nothing here has an effect, so giving up is always safe.

#include <cstddef>
#include <string_view>

#include "html/detail/compile.hpp"
#include "html/value.hpp"

namespace html::detail {

// Dot, a constant or one field of dot (a missing map key gives nil). A
// record field's value is made into `temp`, which must be nil. Inline: every
// direct read starts here.
inline const Value* DirectOperand(const CompiledExpr& e, const Value& dot, Value& temp) {
  switch (e.operand) {
    case DirectOperandKind::kConstant:
      return e.constant;
    case DirectOperandKind::kDot:
      return &dot;
    case DirectOperandKind::kField:
      break;
    case DirectOperandKind::kNone:
      return nullptr;
  }
  switch (dot.kind()) {
    case Kind::kRecord:
      return e.fields[0].Read(dot.Fields(), temp) ? &temp : nullptr;
    case Kind::kMap: {
      static const Value kNil;
      const Value* found = dot.Entries().Find(e.fields[0].name());
      return found != nullptr ? found : &kNil;
    }
    default:
      return nullptr;
  }
}

// The bytes [from, to) that `slice`, a slice by constant bounds, cuts out of
// text of `size` bytes; false when the bounds do not fit it.
bool ConstantSlice(const CompiledExpr& slice, std::size_t size, std::size_t& from, std::size_t& to);

// Plain text (not trusted text): a direct operand, or a slice of one by
// constant bounds. Points into the operand's text, or into `temp`.
inline bool DirectText(const CompiledExpr& e, const Value& dot, Value& temp,
                       std::string_view& text) {
  const bool slice = e.op == CompiledOp::kBuiltin;
  if (slice && !e.direct_slice) return false;
  const Value* v = DirectOperand(slice ? e.args[0] : e, dot, temp);
  if (v == nullptr || v->kind() != Kind::kText) return false;
  text = v->Text();
  if (!slice) return true;
  std::size_t from = 0;
  std::size_t to = 0;
  if (!ConstantSlice(e, text.size(), from, to)) return false;
  text = text.substr(from, to - from);
  return true;
}

// The truth an if tests: of a direct operand, of not, or of eq, ne, lt,
// le, gt and ge between integers (direct operands, or len of direct text).
bool DirectTruth(const CompiledExpr& e, const Value& dot, bool& truth);

}  // namespace html::detail
