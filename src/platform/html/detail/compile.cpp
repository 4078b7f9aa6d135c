#include "html/detail/compile.hpp"

#include <limits>
#include <optional>
#include <utility>

#include "html/detail/ast.hpp"

namespace html::detail {
namespace {

Operation CompileCommands(const Pipeline& pipe);

void AddFields(Operation& op, const std::vector<std::string>& names, int line) {
  op.fields_line = line;
  for (const std::string& name : names) op.fields.emplace_back(name);
}

// A call of a built-in or of the caller's function named by `fn`, with no
// arguments yet.
Operation Call(const Expr& fn) {
  Operation op;
  op.kind = fn.function != nullptr ? OpKind::kFunction : OpKind::kBuiltin;
  op.line = fn.line;
  op.builtin = fn.builtin;
  if (fn.function == nullptr) op.entry = &EntryOf(fn.builtin);
  op.function = fn.function;
  op.name = fn.name;
  return op;
}

// A built-in's call once its arguments are all in: whether its argument
// count is refused, and whether it is a call of one argument or a slice by
// bounds the template writes, which run as operations of their own.
void FinishCall(Operation& call) {
  if (call.kind != OpKind::kBuiltin) return;
  call.refused_count = !CheckArgCount(call.builtin, call.args.size()).has_value();
  if (call.refused_count) return;
  if (call.args.size() == 1) {
    // "and" and "or" of one argument give it, as the call does.
    call.kind = OpKind::kUnary;
    return;
  }
  if (call.builtin != Builtin::kSlice) return;
  for (std::size_t i = 1; i < call.args.size(); ++i) {
    const Operation& bound = call.args[i];
    if (bound.kind != OpKind::kConstant || !bound.fields.empty() ||
        bound.constant->kind() != Kind::kInt) {
      return;
    }
    call.bounds[i - 1] = bound.constant->Int();
  }
  call.bound_count = static_cast<std::uint8_t>(call.args.size() - 1);
  call.kind = OpKind::kSlice;
}

Operation CompileOperand(const Expr& e) {
  Operation op;
  op.line = e.line;
  switch (e.kind) {
    case ExprKind::kDot:
      op.kind = OpKind::kDot;
      return op;
    case ExprKind::kConstant:
      op.kind = OpKind::kConstant;
      op.constant = &e.constant;
      return op;
    case ExprKind::kField:
      op.kind = OpKind::kDot;
      AddFields(op, e.fields, e.line);
      return op;
    case ExprKind::kVariable:
      op.kind = OpKind::kVariable;
      op.slot = e.slot;
      AddFields(op, e.fields, e.line);
      return op;
    case ExprKind::kPipe:
    case ExprKind::kChain: {
      Operation inner = CompileCommands(*e.pipe);
      if (!e.pipe->decls.empty()) {
        op.kind = OpKind::kInner;
        op.decls = e.pipe->decls;
        op.args.push_back(std::move(inner));
      } else if (e.kind == ExprKind::kPipe || inner.fields.empty()) {
        // The parentheses change nothing: any fields after them are read
        // from the inner value as they would be from the same expression
        // written without them.
        op = std::move(inner);
      } else {
        // (.A.B).C is not .A.B.C: a key missing at B gives nil there, and
        // reading C of nil is the error.
        op.kind = OpKind::kInner;
        op.args.push_back(std::move(inner));
      }
      if (e.kind == ExprKind::kChain) AddFields(op, e.fields, e.line);
      return op;
    }
    case ExprKind::kFunction: {
      // Named as an argument, a function is called without arguments.
      Operation call = Call(e);
      FinishCall(call);
      return call;
    }
  }
  return op;
}

// One command; `piped` is the value of the commands before it, which a
// function receives as its last argument.
Operation CompileCommand(const Command& command, std::optional<Operation> piped) {
  const Expr& first = command.args.front();
  // The parser allows a piped value only into a function.
  if (first.kind != ExprKind::kFunction) return CompileOperand(first);
  Operation call = Call(first);
  call.args.reserve(command.args.size() - 1 + (piped ? 1 : 0));
  for (std::size_t i = 1; i < command.args.size(); ++i) {
    call.args.push_back(CompileOperand(command.args[i]));
  }
  if (piped) {
    call.args.push_back(std::move(*piped));
    call.piped_last = true;
  }
  FinishCall(call);
  return call;
}

// The commands of `pipe`, each one's value piped into the next.
Operation CompileCommands(const Pipeline& pipe) {
  std::optional<Operation> value;
  for (const Command& command : pipe.commands) value = CompileCommand(command, std::move(value));
  return std::move(*value);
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

std::shared_ptr<const Operation> CompilePipeline(const Pipeline& pipe) {
  return std::make_shared<const Operation>(CompileCommands(pipe));
}

}  // namespace html::detail
