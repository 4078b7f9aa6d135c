#include "html/detail/compile.hpp"

#include <limits>

#include "html/detail/ast.hpp"

namespace html::detail {
namespace {

std::optional<CompiledExpr> CompileCommand(const Command& command,
                                           std::optional<CompiledExpr> piped);

// Records the bounds of `slice` when every one is a non-negative integer
// written in the template, as dates are cut ("slice . 0 10").
void NoteConstantBounds(CompiledExpr& slice) {
  const std::size_t given = slice.args.size() - 1;
  for (std::size_t k = 0; k < given; ++k) {
    const CompiledExpr& bound = slice.args[k + 1];
    if (bound.op != CompiledOp::kConstant || bound.constant->kind() != Kind::kInt ||
        bound.constant->Int() < 0) {
      return;
    }
    slice.bounds[k] = bound.constant->Int();
  }
  slice.constant_bounds = static_cast<std::int8_t>(given);
}

std::vector<FieldKey> Keys(const std::vector<std::string>& names) {
  std::vector<FieldKey> keys;
  keys.reserve(names.size());
  for (const std::string& name : names) keys.emplace_back(name);
  return keys;
}

// The commands of `pipe`, each one's value piped into the next.
std::optional<CompiledExpr> CompileCommands(const Pipeline& pipe) {
  std::optional<CompiledExpr> value;
  for (const Command& command : pipe.commands) {
    value = CompileCommand(command, std::move(value));
    if (!value) return std::nullopt;
  }
  return value;
}

// A parenthesized pipeline as an expression: only one that declares nothing.
std::optional<CompiledExpr> CompileInner(const Pipeline& pipe) {
  if (!pipe.decls.empty()) return std::nullopt;
  return CompileCommands(pipe);
}

std::optional<CompiledExpr> CompileOperand(const Expr& e) {
  CompiledExpr c;
  switch (e.kind) {
    case ExprKind::kDot:
      c.op = CompiledOp::kDot;
      return c;
    case ExprKind::kConstant:
      c.op = CompiledOp::kConstant;
      c.constant = &e.constant;
      return c;
    case ExprKind::kField:
      c.op = CompiledOp::kDot;
      c.fields = Keys(e.fields);
      return c;
    case ExprKind::kVariable:
      c.op = CompiledOp::kVariable;
      c.slot = e.slot;
      c.fields = Keys(e.fields);
      return c;
    case ExprKind::kPipe:
    case ExprKind::kChain: {
      auto inner = CompileInner(*e.pipe);
      if (!inner) return std::nullopt;
      if (e.fields.empty()) return inner;
      // Fields of a built-in's result read it where the call put it; fields
      // of anything else extend the path already there.
      if (inner->op == CompiledOp::kConstant) return std::nullopt;  // fails when reached
      for (const std::string& name : e.fields) inner->fields.emplace_back(name);
      return inner;
    }
    case ExprKind::kFunction:
      // Named as an argument, a function is called without arguments.
      if (e.function != nullptr || !AcceptsArgCount(e.builtin, 0)) return std::nullopt;
      c.op = CompiledOp::kBuiltin;
      c.builtin = e.builtin;
      return c;
  }
  return std::nullopt;
}

// One command; `piped` is the value of the commands before it, which a
// function receives as its last argument.
std::optional<CompiledExpr> CompileCommand(const Command& command,
                                           std::optional<CompiledExpr> piped) {
  const Expr& first = command.args.front();
  if (first.kind != ExprKind::kFunction) {
    if (piped) return std::nullopt;  // the parser refuses this
    return CompileOperand(first);
  }
  if (first.function != nullptr) return std::nullopt;
  const std::size_t count = command.args.size() - 1 + (piped ? 1 : 0);
  if (!AcceptsArgCount(first.builtin, count) || count > kMaxCompiledArgs) return std::nullopt;
  CompiledExpr call;
  call.op = CompiledOp::kBuiltin;
  call.builtin = first.builtin;
  call.args.reserve(count);
  for (std::size_t i = 1; i < command.args.size(); ++i) {
    auto arg = CompileOperand(command.args[i]);
    if (!arg) return std::nullopt;
    call.args.push_back(std::move(*arg));
  }
  if (piped) {
    call.args.push_back(std::move(*piped));
    call.piped_last = true;
  }
  return call;
}

// Marks `e` and its arguments with what each is to a direct read
// (detail/direct.hpp), once the expression is complete.
void NoteDirectShapes(CompiledExpr& e) {
  for (CompiledExpr& arg : e.args) NoteDirectShapes(arg);
  if (e.op == CompiledOp::kBuiltin && e.builtin == Builtin::kSlice) NoteConstantBounds(e);
  if (e.op == CompiledOp::kConstant) {
    e.operand = DirectOperandKind::kConstant;
  } else if (e.op == CompiledOp::kDot && e.fields.empty()) {
    e.operand = DirectOperandKind::kDot;
  } else if (e.op == CompiledOp::kDot && e.fields.size() == 1) {
    e.operand = DirectOperandKind::kField;
  }
  e.direct_slice = e.op == CompiledOp::kBuiltin && e.builtin == Builtin::kSlice &&
                   e.constant_bounds >= 0 && e.fields.empty() &&
                   e.args[0].operand != DirectOperandKind::kNone;
}

}  // namespace

bool FieldKey::ReadLooking(const Record& record, Value& out) const {
  const void* shape = record.Shape();
  if (shape == nullptr) {
    auto field = record.Field(name_);
    if (!field) return false;
    out = std::move(*field);
    return true;
  }
  const auto packed_shape = reinterpret_cast<std::uintptr_t>(shape);
  const int index = record.FieldIndex(name_);
  if (index < 0) return false;
  const bool fits =
      packed_shape >> (std::numeric_limits<std::uintptr_t>::digits - kPositionBits) == 0 &&
      static_cast<std::uintptr_t>(index) <= kPositionMask;
  if (fits) {
    last_.store(packed_shape << kPositionBits | static_cast<std::uintptr_t>(index),
                std::memory_order_relaxed);
  }
  out = record.FieldAt(index);
  return true;
}

std::shared_ptr<const CompiledExpr> CompilePipeline(const Pipeline& pipe) {
  auto value = CompileCommands(pipe);
  if (!value) return nullptr;
  NoteDirectShapes(*value);
  return std::make_shared<const CompiledExpr>(std::move(*value));
}

}  // namespace html::detail
