#include "html/detail/exec.hpp"

#include <fmt/format.h>

#include <array>
#include <deque>
#include <exception>

#include "html/detail/builtins.hpp"
#include "html/detail/compile.hpp"
#include "html/detail/direct.hpp"
#include "html/detail/escapers.hpp"

namespace html::detail {
namespace {

// The result of evaluating an expression: either a reference to a value
// that lives for the whole execution (the caller's data, a constant of the
// template, an element of such a value, or a parked temporary), or a value
// of its own.
struct Slot {
  Value owned;
  const Value* ref = nullptr;

  const Value& get() const { return ref != nullptr ? *ref : owned; }
  static Slot Ref(const Value& v) {
    Slot s;
    s.ref = &v;
    return s;
  }
  static Slot Own(Value v) {
    Slot s;
    s.owned = std::move(v);
    return s;
  }
};

// Values whose copy allocates nothing and shares nothing: nil, numbers,
// times and borrowed text. Such a value of a slot's own is kept in the slot
// rather than parked for the execution, and a variable given one holds a
// copy of it rather than a reference, so that nothing ever points at it
// once the slot is gone.
bool IsScalar(const Value& v) {
  switch (v.kind()) {
    case Kind::kList:
    case Kind::kMap:
    case Kind::kRecord:
    case Kind::kTrusted:
      return false;
    case Kind::kText:
      return v.IsBorrowedText();
    default:
      return true;
  }
}

// What a variable holds once given `value`.
Slot Held(const Slot& value) {
  if (value.ref == nullptr) return Slot::Own(value.owned);
  if (IsScalar(*value.ref)) return Slot::Own(*value.ref);
  return Slot::Ref(*value.ref);
}

// How a statement ends: normally, by break or continue, or with the
// execution's error (kept by the executor).
enum class Flow { kNormal, kBreak, kContinue, kError };

class Executor {
 public:
  Executor(Writer& out, ExecPath path)
      : out_(out), direct_(out.AppendTarget()), compiled_(path == ExecPath::kCompiled) {
    vars_.reserve(kVarsReserved);
  }

  base::Result<void> Run(const Tree& tree, const Value& data) {
    if (Call(tree, data, tree.root->line) == Flow::kError) return std::unexpected(*error_);
    return {};
  }

 private:
  base::Error Error(int line, std::string_view message) const {
    return base::Error(ErrorPrefix(*tree_, line) + std::string(message));
  }

  // A temporary that something is about to point into: it is kept until
  // the execution ends.
  const Value& Park(Value v) { return parked_.emplace_back(std::move(v)); }
  const Value& Pin(Slot&& s) { return s.ref != nullptr ? *s.ref : Park(std::move(s.owned)); }
  // As Pin, where `s` itself outlives every use of the value: a scalar of
  // its own stays in it.
  const Value& PinIn(Slot& s) { return s.ref != nullptr ? *s.ref : Lasting(&s.owned, s.owned); }

  Flow Call(const Tree& tree, const Value& dot, int line) {
    if (depth_ >= kMaxCallDepth) {
      return Fail(
          Error(line, fmt::format("templates call one another more than {} deep", kMaxCallDepth)));
    }
    ++depth_;
    const Tree* caller = std::exchange(tree_, &tree);
    const std::size_t caller_frame = frame_;
    if (tree.uses_variables) {
      // Slots are reached by index only, never by a reference kept across a
      // call, so growing the vector past its reserve is safe. Slot 0 is $.
      frame_ = vars_.size();
      vars_.push_back(Slot::Ref(dot));
      vars_.resize(frame_ + static_cast<std::size_t>(tree.frame_size));
    }
    const Flow flow = Walk(*tree.root, dot);
    if (tree.uses_variables) {
      vars_.resize(frame_);
      frame_ = caller_frame;
    }
    tree_ = caller;
    --depth_;
    return flow;
  }

  Flow Walk(const ListNode& list, const Value& dot) {
    std::string* const out = direct_;
    for (const auto& node : list.nodes) {
      // Text is half the nodes: appended here, without a call.
      if (node->kind == NodeKind::kText && out != nullptr) {
        out->append(static_cast<const TextNode&>(*node).text);
        continue;
      }
      const Flow flow = WalkNode(*node, dot);
      if (flow != Flow::kNormal) return flow;
    }
    return Flow::kNormal;
  }

  // Keeps `error` as the execution's error and ends it.
  Flow Fail(base::Error error) {
    error_.emplace(std::move(error));
    return Flow::kError;
  }
  Flow Fail(base::Result<void>&& failed) { return Fail(std::move(failed).error()); }

  base::Result<void> Write(std::string_view bytes, int line) {
    if (direct_ != nullptr) {
      direct_->append(bytes);
      return {};
    }
    if (bytes.empty()) return {};
    auto written = out_.Write(bytes);
    if (!written) {
      return std::unexpected(
          base::Error::Wrap(ErrorPrefix(*tree_, line) + "writing output", written.error()));
    }
    return {};
  }

  // Writes `value` escaped by `chain`.
  base::Result<void> Print(const EscapeChain& chain, const Value& value, int line) {
    if (direct_ != nullptr) {
      AppendEscaped(chain, value, buffers_, *direct_);
      return {};
    }
    buffers_.piece.clear();
    AppendEscaped(chain, value, buffers_, buffers_.piece);
    return Write(buffers_.piece, line);
  }

  Flow WalkNode(const Node& node, const Value& dot) {
    // The commonest kinds first, each by a branch of its own: one jump
    // through a table for every node would be mispredicted most of the time.
    if (node.kind == NodeKind::kAction) {
      const auto& action = static_cast<const ActionNode&>(node);
      if (PrintDirect(action, dot)) return Flow::kNormal;
      auto w = Action(action, dot);
      if (!w) return Fail(std::move(w));
      return Flow::kNormal;
    }
    if (node.kind == NodeKind::kIf || node.kind == NodeKind::kWith) {
      const auto& branch = static_cast<const BranchNode&>(node);
      if (Flow flow; BranchDirect(branch, dot, flow)) return flow;
      return Conditional(branch, dot);
    }
    if (node.kind == NodeKind::kTemplate) {
      return Template(static_cast<const TemplateNode&>(node), dot);
    }
    switch (node.kind) {
      case NodeKind::kText: {
        auto w = Write(static_cast<const TextNode&>(node).text, node.line);
        if (!w) return Fail(std::move(w));
        return Flow::kNormal;
      }
      case NodeKind::kRange:
        return Range(static_cast<const BranchNode&>(node), dot);
      case NodeKind::kBreak:
        return Flow::kBreak;
      case NodeKind::kContinue:
        return Flow::kContinue;
      case NodeKind::kList:
        return Walk(static_cast<const ListNode&>(node), dot);
      default:  // the kinds above
        break;
    }
    return Flow::kNormal;
  }

  // The compiled path (detail/compile.hpp): evaluates `e` into `out`, or
  // gives up (false) for the general path to evaluate the pipeline again.
  bool EvalCompiled(const CompiledExpr& e, const Value& dot, Slot& out) {
    switch (e.op) {
      case CompiledOp::kDot:
        out.ref = &dot;
        break;
      case CompiledOp::kConstant:
        out.ref = e.constant;
        return true;
      case CompiledOp::kVariable: {
        // As on the general path, a variable's own value is read as a copy,
        // so that assigning to the variable later cannot change what was read.
        const Slot& var = Var(e.slot);
        out.ref = var.ref;
        if (var.ref == nullptr) out.owned = var.owned;
        break;
      }
      case CompiledOp::kBuiltin:
        if (!CallCompiled(e, dot, out)) return false;
        break;
    }
    return e.fields.empty() || ReadFields(e.fields, out);
  }

  // Reads `fields` of the value in `out`, through maps and records, into
  // `out`. A value of its own that the path reads through is parked, as the
  // general path parks it, so that what was read from it stays valid.
  bool ReadFields(const std::vector<FieldKey>& fields, Slot& out) {
    const Value* current = out.ref != nullptr ? out.ref : &Park(std::move(out.owned));
    const std::size_t last = fields.size() - 1;
    for (std::size_t i = 0; i <= last; ++i) {
      switch (current->kind()) {
        case Kind::kMap: {
          const Value* found = current->Entries().Find(fields[i].name());
          if (found == nullptr) {
            if (i != last) return false;
            found = &kNull;  // a missing key gives no value
          }
          current = found;
          break;
        }
        case Kind::kRecord:
          if (i == last) {
            out.ref = nullptr;
            return fields[i].Read(current->Fields(), out.owned);
          } else {
            Value field;
            if (!fields[i].Read(current->Fields(), field)) return false;
            current = &Park(std::move(field));
          }
          break;
        default:
          return false;
      }
    }
    out.ref = current;
    return true;
  }

  // The value of argument `a`: dot and constants where they are, anything
  // else evaluated into `scratch`. Null when the general path must take over.
  const Value* Arg(const CompiledExpr& a, const Value& dot, Slot& scratch) {
    if (const Value* direct = DirectOperand(a, dot, scratch.owned)) return direct;
    return EvalCompiled(a, dot, scratch) ? &scratch.get() : nullptr;
  }

  // The compiled form of a statement's pipeline that declares nothing, for
  // the direct reads of detail/direct.hpp; null when there is none.
  const CompiledExpr* DirectForm(const Pipeline& pipe) const {
    return compiled_ ? pipe.direct : nullptr;
  }

  // `value`, read by DirectOperand into `temp`, made to last as long as a dot or a
  // template's argument must: a scalar stays where it is.
  const Value& Lasting(const Value* value, Value& temp) {
    if (value != &temp || IsScalar(temp)) return *value;
    return Park(std::move(temp));
  }

  // Every argument of the call `e` into `refs`, each evaluated into its
  // `scratch` slot where it needs one; the arrays hold at least as many.
  template <std::size_t N>
  bool GatherArgs(const CompiledExpr& e, const Value& dot, std::array<Slot, N>& scratch,
                  std::array<const Value*, N>& refs) {
    for (std::size_t i = 0; i < e.args.size(); ++i) {
      refs[i] = Arg(e.args[i], dot, scratch[i]);
      if (refs[i] == nullptr) return false;
    }
    return true;
  }

  static void SetOwned(Slot& out, Value value) {
    out.ref = nullptr;
    out.owned = std::move(value);
  }

  bool CallCompiled(const CompiledExpr& e, const Value& dot, Slot& out) {
    const std::size_t count = e.args.size();
    switch (e.builtin) {
      case Builtin::kAnd:
      case Builtin::kOr:
        return ShortCircuitCompiled(e, dot, out);
      case Builtin::kNot: {
        Slot scratch;
        const Value* v = Arg(e.args[0], dot, scratch);
        if (v == nullptr) return false;
        SetOwned(out, Value(!Truth(*v)));
        return true;
      }
      case Builtin::kLen: {
        Slot scratch;
        const Value* v = Arg(e.args[0], dot, scratch);
        if (v == nullptr) return false;
        auto len = LenOf(*v);
        if (!len) return false;
        SetOwned(out, std::move(*len));
        return true;
      }
      case Builtin::kSlice: {
        std::array<Slot, 3> scratch;
        std::array<const Value*, 3> refs{};
        if (!GatherArgs(e, dot, scratch, refs)) return false;
        auto cut = SliceOf(*refs[0], std::span<const Value* const>(refs.data() + 1, count - 1));
        if (!cut) return false;
        SetOwned(out, std::move(*cut));
        return true;
      }
      case Builtin::kNe:
      case Builtin::kLt:
      case Builtin::kLe:
      case Builtin::kGt:
      case Builtin::kGe:
        return CompareCompiled(e, dot, out);
      case Builtin::kEq:
        if (count == 2) return CompareCompiled(e, dot, out);
        break;
      default:
        break;
    }
    std::array<Slot, kMaxCompiledArgs> scratch;
    std::array<const Value*, kMaxCompiledArgs> refs{};
    if (!GatherArgs(e, dot, scratch, refs)) return false;
    auto result = CallBuiltin(e.builtin, std::span<const Value* const>(refs.data(), count));
    if (!result) return false;
    SetOwned(out, std::move(*result));
    return true;
  }

  bool CompareCompiled(const CompiledExpr& e, const Value& dot, Slot& out) {
    Slot scratch_x;
    Slot scratch_y;
    const Value* x = Arg(e.args[0], dot, scratch_x);
    if (x == nullptr) return false;
    const Value* y = Arg(e.args[1], dot, scratch_y);
    if (y == nullptr) return false;
    auto result = CompareTwo(e.builtin, *x, *y);
    if (!result) return false;
    SetOwned(out, Value(*result));
    return true;
  }

  // "and" and "or": the first argument that decides is the value, the last
  // one if none does. A piped value was evaluated before the call, so that
  // an error in it is an error even when an argument decides.
  bool ShortCircuitCompiled(const CompiledExpr& e, const Value& dot, Slot& out) {
    const std::size_t count = e.args.size();
    const bool stop_on = e.builtin == Builtin::kOr;
    Slot piped;
    if (e.piped_last && !EvalCompiled(e.args.back(), dot, piped)) return false;
    const std::size_t given = e.piped_last ? count - 1 : count;
    for (std::size_t i = 0; i < given; ++i) {
      if (!EvalCompiled(e.args[i], dot, out)) return false;
      if (Truth(out.get()) == stop_on || i + 1 == count) return true;
    }
    out = std::move(piped);
    return true;
  }

  // The compiled path of a whole pipeline, its declarations assigned when
  // `assign` is set as the general path assigns them.
  bool EvalFast(const Pipeline& pipe, const Value& dot, bool assign, Slot& out) {
    if (!compiled_ || !pipe.compiled || !EvalCompiled(*pipe.compiled, dot, out)) return false;
    if (assign) {
      for (const int slot : pipe.decls) Var(slot) = Held(out);
    }
    return true;
  }

  // The commonest actions, printing dot, a field of it or a piece of its
  // text into a string: done here, without a slot, when the value reads
  // directly (detail/direct.hpp). False when the action is left to Action.
  bool PrintDirect(const ActionNode& node, const Value& dot) {
    const CompiledExpr* direct = DirectForm(*node.pipe);
    if (direct == nullptr || direct_ == nullptr || node.chain.discard || node.chain.size == 0) {
      return false;
    }
    Value temp;
    if (direct->op == CompiledOp::kBuiltin) {
      std::string_view text;
      if (!DirectText(*direct, dot, temp, text)) return false;
      AppendEscaped(node.chain, Value::Borrowed(text), buffers_, *direct_);
      return true;
    }
    const Value* v = DirectOperand(*direct, dot, temp);
    if (v == nullptr) return false;
    AppendEscaped(node.chain, *v, buffers_, *direct_);
    return true;
  }

  // Each other kind of statement in a function of its own, so that walking
  // a list of nodes stays small.

  [[gnu::noinline]] base::Result<void> Action(const ActionNode& node, const Value& dot) {
    if (Slot fast; EvalFast(*node.pipe, dot, true, fast)) return Printed(node, fast.get());
    auto value = EvalPipeline(*node.pipe, dot, true);
    if (!value) return std::unexpected(value.error());
    return Printed(node, value->get());
  }

  // What an action does with its value once its variables are assigned.
  base::Result<void> Printed(const ActionNode& node, const Value& value) {
    if (!node.pipe->decls.empty() || node.chain.discard) return {};
    if (node.chain.size == 0) {
      // Escaping gives every printing action a chain; never print raw.
      return std::unexpected(Error(node.line, "action was not escaped"));
    }
    return Print(node.chain, value, node.line);
  }

  // An if or with whose value reads directly (detail/direct.hpp), into
  // `flow`; false when it is left to Conditional.
  bool BranchDirect(const BranchNode& node, const Value& dot, Flow& flow) {
    const CompiledExpr* direct = DirectForm(*node.pipe);
    if (direct == nullptr) return false;
    if (node.kind == NodeKind::kIf) {
      bool truth = false;
      if (!DirectTruth(*direct, dot, truth)) return false;
      flow = Branch(node, dot, truth, dot);
      return true;
    }
    Value temp;
    const Value* v = DirectOperand(*direct, dot, temp);
    if (v == nullptr) return false;
    const bool truth = Truth(*v);
    flow = Branch(node, dot, truth, truth ? Lasting(v, temp) : dot);
    return true;
  }

  [[gnu::noinline]] Flow Conditional(const BranchNode& node, const Value& dot) {
    Slot fast;
    if (EvalFast(*node.pipe, dot, true, fast)) return Branch(node, dot, std::move(fast));
    auto value = EvalPipeline(*node.pipe, dot, true);
    if (!value) return Fail(std::move(value).error());
    return Branch(node, dot, std::move(*value));
  }

  // The branch an if or with takes, `body_dot` the dot of its body.
  Flow Branch(const BranchNode& node, const Value& dot, bool truth, const Value& body_dot) {
    if (truth) return Walk(*node.list, body_dot);
    if (node.else_list) return Walk(*node.else_list, dot);
    return Flow::kNormal;
  }

  Flow Branch(const BranchNode& node, const Value& dot, Slot&& value) {
    if (Truth(value.get())) {
      if (node.kind == NodeKind::kWith) return Walk(*node.list, PinIn(value));
      return Walk(*node.list, dot);
    }
    if (node.else_list) return Walk(*node.else_list, dot);
    return Flow::kNormal;
  }

  // One pass of a range body with `element` as dot; `key` is the index or
  // map key for a two-variable declaration.
  Flow Iterate(const BranchNode& node, const Value& element, Value&& key) {
    const std::vector<int>& decls = node.pipe->decls;
    if (decls.size() == 1) {
      Var(decls[0]) = Slot::Ref(element);
    } else if (decls.size() == 2) {
      Var(decls[0]) = Slot::Own(std::move(key));
      Var(decls[1]) = Slot::Ref(element);
    }
    return Walk(*node.list, element);
  }

  [[gnu::noinline]] Flow Range(const BranchNode& node, const Value& dot) {
    auto evaluated = EvalPipeline(*node.pipe, dot, false);
    if (!evaluated) return Fail(std::move(evaluated).error());
    const Value* subject = &Pin(std::move(*evaluated));
    if (subject->kind() == Kind::kInt || subject->kind() == Kind::kUint) {
      // Counting: 0, 1, ... n-1, kept as a list so that dot stays valid.
      const std::uint64_t n =
          subject->kind() == Kind::kInt
              ? static_cast<std::uint64_t>(std::max<std::int64_t>(subject->Int(), 0))
              : subject->Uint();
      List counts;
      counts.reserve(static_cast<std::size_t>(n));
      for (std::uint64_t i = 0; i < n; ++i) counts.emplace_back(static_cast<std::int64_t>(i));
      subject = &Park(Value(std::move(counts)));
    }
    bool any = false;
    switch (subject->kind()) {
      case Kind::kNull:
        break;
      case Kind::kList: {
        const List& items = subject->Items();
        for (std::size_t i = 0; i < items.size(); ++i) {
          any = true;
          const Flow flow = Iterate(node, items[i], Value(static_cast<std::int64_t>(i)));
          if (flow == Flow::kError) return flow;
          if (flow == Flow::kBreak) break;
        }
        break;
      }
      case Kind::kMap:
        for (const auto& [key, item] : subject->Entries()) {
          any = true;
          const Flow flow = Iterate(node, item, Value::Borrowed(key));
          if (flow == Flow::kError) return flow;
          if (flow == Flow::kBreak) break;
        }
        break;
      default:
        return Fail(
            Error(node.line, fmt::format("range cannot iterate over {}", subject->TypeName())));
    }
    if (!any && node.else_list) return Walk(*node.else_list, dot);
    return Flow::kNormal;
  }

  Flow Template(const TemplateNode& node, const Value& dot) {
    if (node.target == nullptr) {
      return Fail(Error(node.line, fmt::format("template \"{}\" was not escaped", node.name)));
    }
    if (!node.pipe) return CallTemplate(node, kNull);
    // The argument most calls pass, dot or a field of it, read directly.
    if (const CompiledExpr* direct = DirectForm(*node.pipe)) {
      Value temp;
      if (const Value* arg = DirectOperand(*direct, dot, temp)) {
        return CallTemplate(node, Lasting(arg, temp));
      }
    }
    return TemplateWithPipeline(node, dot);
  }

  [[gnu::noinline]] Flow TemplateWithPipeline(const TemplateNode& node, const Value& dot) {
    auto value = EvalPipeline(*node.pipe, dot, true);
    if (!value) return Fail(std::move(value).error());
    return CallTemplate(node, PinIn(*value));
  }

  Flow CallTemplate(const TemplateNode& node, const Value& arg) {
    // break and continue end at the template's edge.
    if (Call(*node.target, arg, node.line) == Flow::kError) return Flow::kError;
    return Flow::kNormal;
  }

  Slot& Var(int slot) { return vars_[frame_ + static_cast<std::size_t>(slot)]; }

  base::Result<Slot> EvalPipeline(const Pipeline& pipe, const Value& dot, bool assign) {
    if (Slot fast; EvalFast(pipe, dot, assign, fast)) return fast;
    if (pipe.commands.size() == 1 && pipe.decls.empty()) {
      return EvalCommand(pipe.commands[0], dot, nullptr);
    }
    Slot value;
    bool piped = false;
    for (const Command& command : pipe.commands) {
      auto next = EvalCommand(command, dot, piped ? &value : nullptr);
      if (!next) return next;
      value = std::move(*next);
      piped = true;
    }
    if (assign) {
      for (const int slot : pipe.decls) Var(slot) = Held(value);
    }
    return value;
  }

  base::Result<Slot> EvalCommand(const Command& command, const Value& dot, Slot* piped) {
    const Expr& first = command.args.front();
    if (first.kind == ExprKind::kFunction) return CallFunction(first, command, dot, piped);
    return EvalExpr(first, dot);
  }

  base::Result<Slot> EvalExpr(const Expr& e, const Value& dot) {
    switch (e.kind) {
      case ExprKind::kDot:
        return Slot::Ref(dot);
      case ExprKind::kConstant:
        return Slot::Ref(e.constant);
      case ExprKind::kField:
        return Fields(Slot::Ref(dot), e);
      case ExprKind::kVariable: {
        const Slot& var = Var(e.slot);
        // Reading copies a variable's own value, so that assigning to the
        // variable later cannot change or free what was read.
        Slot base = var.ref != nullptr ? Slot::Ref(*var.ref) : Slot::Own(var.owned);
        return Fields(std::move(base), e);
      }
      case ExprKind::kChain: {
        auto base = EvalPipeline(*e.pipe, dot, true);
        if (!base) return base;
        return Fields(std::move(*base), e);
      }
      case ExprKind::kPipe:
        return EvalPipeline(*e.pipe, dot, true);
      case ExprKind::kFunction: {
        // A function named as an argument is called without arguments.
        const Command call{};
        return CallFunction(e, call, dot, nullptr);
      }
    }
    return Slot();
  }

  base::Result<Slot> Fields(Slot base, const Expr& e) {
    if (e.fields.empty()) return base;
    const Value* current = &Pin(std::move(base));
    for (std::size_t i = 0; i < e.fields.size(); ++i) {
      const std::string& name = e.fields[i];
      const bool last = i + 1 == e.fields.size();
      switch (current->kind()) {
        case Kind::kMap: {
          const Value* found = current->Entries().Find(name);
          if (found == nullptr) {
            if (last) return Slot();  // a missing key gives no value
            return std::unexpected(
                Error(e.line, fmt::format("map has no entry for key \"{}\" to take field {} of",
                                          name, e.fields[i + 1])));
          }
          current = found;
          break;
        }
        case Kind::kRecord: {
          auto field = current->Fields().Field(name);
          if (!field) {
            return std::unexpected(
                Error(e.line, fmt::format("{} has no field {}", current->TypeName(), name)));
          }
          if (last) return Slot::Own(std::move(*field));
          current = &Park(std::move(*field));
          break;
        }
        default:
          return std::unexpected(
              Error(e.line, fmt::format("cannot read field {} of {}", name, current->TypeName())));
      }
    }
    return Slot::Ref(*current);
  }

  // Argument values for a call: borrowed where they live long enough, so
  // that passing text to a function does not copy it.
  static Value ArgValue(Slot&& s) {
    return s.ref != nullptr ? s.ref->BorrowView() : std::move(s.owned);
  }

  base::Result<Slot> CallFunction(const Expr& fn, const Command& command, const Value& dot,
                                  Slot* piped) {
    const std::size_t given = command.args.empty() ? 0 : command.args.size() - 1;
    if (fn.builtin == Builtin::kAnd || fn.builtin == Builtin::kOr) {
      return ShortCircuit(fn, command, dot, piped);
    }
    if (fn.function == nullptr) return CallBuiltinInPlace(fn, given, command, dot, piped);
    // Arguments go on a stack shared by all calls: a call nested in an
    // argument has returned and popped its own before this one pushes.
    const std::size_t base = args_.size();
    for (std::size_t i = 1; i <= given; ++i) {
      auto arg = EvalExpr(command.args[i], dot);
      if (!arg) {
        args_.resize(base);
        return arg;
      }
      args_.push_back(ArgValue(std::move(*arg)));
    }
    if (piped != nullptr) args_.push_back(ArgValue(std::move(*piped)));
    const std::span<const Value> args(args_.data() + base, args_.size() - base);
    base::Result<Value> result = Invoke(fn, args);
    args_.resize(base);
    return Returned(fn, std::move(result));
  }

  // A built-in reads its arguments where they are: each is a value that
  // lives for the execution or, when it is a value of its own, one held on
  // `held_args_` until the call returns.
  base::Result<Slot> CallBuiltinInPlace(const Expr& fn, std::size_t given, const Command& command,
                                        const Value& dot, Slot* piped) {
    const std::size_t refs_base = arg_refs_.size();
    const std::size_t held_base = held_args_.size();
    const auto pop = [&] {
      arg_refs_.resize(refs_base);
      while (held_args_.size() > held_base) held_args_.pop_back();
    };
    for (std::size_t i = 1; i <= given; ++i) {
      auto arg = EvalExpr(command.args[i], dot);
      if (!arg) {
        pop();
        return arg;
      }
      arg_refs_.push_back(&Hold(std::move(*arg)));
    }
    if (piped != nullptr) arg_refs_.push_back(&Hold(std::move(*piped)));
    base::Result<Value> result = CallBuiltin(
        fn.builtin,
        std::span<const Value* const>(arg_refs_.data() + refs_base, arg_refs_.size() - refs_base));
    pop();
    return Returned(fn, std::move(result));
  }

  // What a call gives the expression it stands in, its error placed.
  base::Result<Slot> Returned(const Expr& fn, base::Result<Value>&& result) const {
    if (!result) {
      return std::unexpected(base::Error::Wrap(
          ErrorPrefix(*tree_, fn.line) + fmt::format("error calling {}", fn.name), result.error()));
    }
    return Slot::Own(std::move(*result));
  }

  const Value& Hold(Slot&& s) {
    return s.ref != nullptr ? *s.ref : held_args_.emplace_back(std::move(s.owned));
  }

  // Calls one of the caller's functions, which may throw; the engine
  // reports errors as values.
  static base::Result<Value> Invoke(const Expr& fn, std::span<const Value> args) {
    try {
      return (*fn.function)(args);
    } catch (const std::exception& e) {
      return base::Fail(e.what());
    }
  }

  // "and" and "or" stop at the first argument that decides, and give it.
  base::Result<Slot> ShortCircuit(const Expr& fn, const Command& command, const Value& dot,
                                  Slot* piped) {
    const bool stop_on = fn.builtin == Builtin::kOr;
    const std::size_t given = command.args.size() - 1 + (piped != nullptr ? 1 : 0);
    if (given == 0) {
      return std::unexpected(Error(fn.line, fmt::format("error calling {}: wrong number of "
                                                        "arguments: want at least 1, got 0",
                                                        fn.name)));
    }
    Slot value;
    for (std::size_t i = 1; i < command.args.size(); ++i) {
      auto arg = EvalExpr(command.args[i], dot);
      if (!arg) return arg;
      value = std::move(*arg);
      if (Truth(value.get()) == stop_on) return value;
    }
    if (piped != nullptr) return std::move(*piped);
    return value;
  }

  static inline const Value kNull{};

  Writer& out_;
  std::string* const direct_;  // where to append the output, when `out_` says
  const bool compiled_;        // whether compiled pipelines take their fast path
  const Tree* tree_ = nullptr;
  static constexpr std::size_t kVarsReserved = 64;
  std::vector<Slot> vars_;
  std::size_t frame_ = 0;
  std::deque<Value> parked_;
  std::vector<Value> args_;
  std::vector<const Value*> arg_refs_;
  std::deque<Value> held_args_;  // a deque, so that pushing keeps references valid
  EscapeBuffers buffers_;
  int depth_ = 0;
  std::optional<base::Error> error_;  // set with the first kError
};

}  // namespace

std::string ErrorPrefix(const Tree& tree, int line) {
  if (tree.name == tree.source) return fmt::format("template: {}:{}: ", tree.source, line);
  return fmt::format("template: {}:{}: in \"{}\": ", tree.source, line, tree.name);
}

base::Result<void> ExecuteTree(const Tree& tree, Writer& out, const Value& data, ExecPath path) {
  return Executor(out, path).Run(tree, data);
}

}  // namespace html::detail
