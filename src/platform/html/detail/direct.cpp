/*
 * Answers conditions by recursion: DirectTruth unwraps each not, and for a comparison has
 * DirectInteger fetch both sides, as integers or as lengths of text. A result parameter is written
 * only on success, so after false the caller's variable still holds its old value.
 */
#include "html/detail/direct.hpp"

#include <cstdint>

#include "html/detail/builtins.hpp"

namespace html::detail {
namespace {

// An integer operand, or the length of direct text made into `temp`, which
// must be nil; null for anything else.
const Value* DirectInteger(const CompiledExpr& e, const Value& dot, Value& temp) {
  if (e.op == CompiledOp::kBuiltin) {
    std::string_view text;
    if (e.builtin != Builtin::kLen || !e.fields.empty() ||
        !DirectText(e.args[0], dot, temp, text)) {
      return nullptr;
    }
    // The text may point into temp, so its size is taken before the assignment replaces it.
    temp = Value(text.size());
    return &temp;
  }
  const Value* v = DirectOperand(e, dot, temp);
  if (v == nullptr || (v->kind() != Kind::kInt && v->kind() != Kind::kUint)) return nullptr;
  return v;
}

}  // namespace

bool ConstantSlice(const CompiledExpr& slice, std::size_t size, std::size_t& from,
                   std::size_t& to) {
  std::uint64_t range[2] = {0, size};
  for (int k = 0; k < slice.constant_bounds; ++k) {
    // A negative bound would wrap to a huge number and fail the size test. Bounds left out keep
    // their defaults: a single bound 2 on 5 bytes gives [2, 5).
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
      // Each side has its own temporary because x may point into x_temp while y is being read.
      Value x_temp;
      Value y_temp;
      const Value* x = DirectInteger(e.args[0], dot, x_temp);
      const Value* y = x != nullptr ? DirectInteger(e.args[1], dot, y_temp) : nullptr;
      // Also covers a failed x, for which y is never read.
      if (y == nullptr) return false;
      truth = Satisfies(e.builtin, CompareNumbers(*x, *y));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace html::detail
