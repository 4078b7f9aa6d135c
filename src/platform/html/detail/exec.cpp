#include "html/detail/exec.hpp"

#include <fmt/format.h>

#include <array>
#include <deque>
#include <exception>
#include <optional>
#include <span>

#include "html/detail/builtins.hpp"
#include "html/detail/compile.hpp"
#include "html/detail/escapers.hpp"

namespace html::detail {
namespace {

// The value of an operation: a reference to a value that lasts for the
// whole execution (the caller's data, a constant of the template, an
// element of such a value, or a value kept for the run), or a value of its
// own. Every reference any slot holds lasts for the run.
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
  void SetOwned(Value&& v) {
    ref = nullptr;
    owned = std::move(v);
  }
  // The same for the value `make` returns, made where the slot keeps it
  // rather than moved there.
  template <typename Make>
  void SetMade(Make make) {
    ref = nullptr;
    std::destroy_at(&owned);
    ::new (static_cast<void*>(&owned)) Value(make());
  }
};

// Values whose copy allocates nothing and shares nothing: nil, numbers,
// times and borrowed text.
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

// What a variable holds once given `value`: its own copy of a scalar or of
// a value of the slot's own, and otherwise the reference, which lasts for
// the run. A variable thus never points into a slot that may be gone.
Slot VariableValue(const Slot& value) {
  if (value.ref == nullptr) return Slot::Own(value.owned);
  if (IsScalar(*value.ref)) return Slot::Own(*value.ref);
  return Slot::Ref(*value.ref);
}

// How a statement ends: normally, by break or continue, or with the
// execution's error (kept by the executor).
enum class Flow { kNormal, kBreak, kContinue, kError };

class Executor {
 public:
  explicit Executor(Writer& out) : out_(out), append_to_(out.AppendTarget()) {
    vars_.reserve(kVarsReserved);
  }

  base::Result<void> Execute(const Tree& tree, const Value& data) {
    if (Call(tree, data, tree.root->line) == Flow::kError) return std::unexpected(*error_);
    return {};
  }

 private:
  base::Error Error(int line, std::string_view message) const {
    return base::Error(ErrorPrefix(*tree_, line) + std::string(message));
  }

  // Keeps `error` as the execution's error and ends it.
  Flow Fail(base::Error error) {
    error_.emplace(std::move(error));
    return Flow::kError;
  }
  // The same, for the evaluation of an operation.
  bool Failed(base::Error error) {
    Fail(std::move(error));
    return false;
  }

  // --- Lifetimes. A value a reference may point at past the operation
  // that made it is kept for the run; a scalar is copied instead.

  // Keeps `v` until the execution ends.
  const Value& KeepForRun(Value v) {
    if (!kept_) kept_.emplace();
    return kept_->emplace_back(std::move(v));
  }
  // The value of `s`, lasting for the run.
  const Value& ForRun(Slot&& s) {
    return s.ref != nullptr ? *s.ref : KeepForRun(std::move(s.owned));
  }
  // The value of `s` as the dot of a body or of a called template, while
  // `s` itself outlives that use: a scalar stays in `s`, since variables
  // given it take a copy; anything else is kept for the run, since a
  // variable may hold it by reference past the body.
  const Value& AsDot(Slot& s) {
    if (s.ref != nullptr) return *s.ref;
    if (IsScalar(s.owned)) return s.owned;
    return KeepForRun(std::move(s.owned));
  }

  Flow Call(const Tree& tree, const Value& dot, int line) {
    if (depth_ >= kMaxCallDepth) {
      return Fail(
          Error(line, fmt::format("templates call one another more than {} deep", kMaxCallDepth)));
    }
    if (tree.steps.empty()) {
      return Fail(Error(line, fmt::format("template \"{}\" was not escaped", tree.name)));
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
    const Flow flow = Run(tree.steps.data(), dot);
    if (tree.uses_variables) {
      vars_.resize(frame_);
      frame_ = caller_frame;
    }
    tree_ = caller;
    --depth_;
    return flow;
  }

  // Runs the steps from `step` to the kEnd that closes them, with `dot`.
  Flow Run(const Step* step, const Value& dot) {
    std::string* const append_to = append_to_;
    for (;;) {
      // The template text before the step, appended here without a call.
      if (!step->text.empty()) {
        if (append_to != nullptr) {
          append_to->append(step->text);
        } else if (Write(step->text, step->text_line) == Flow::kError) {
          return Flow::kError;
        }
      }
      switch (step->kind) {
        case StepKind::kText:
          ++step;
          break;
        case StepKind::kPrint: {
          const auto& node = static_cast<const ActionNode&>(*step->node);
          Slot value;
          if (!Eval(*step->op, dot, value) ||
              Print(node.chain, value.get(), node.line) == Flow::kError) {
            return Flow::kError;
          }
          ++step;
          break;
        }
        case StepKind::kAction:
          if (Action(static_cast<const ActionNode&>(*step->node), dot) == Flow::kError) {
            return Flow::kError;
          }
          ++step;
          break;
        case StepKind::kIf: {
          bool truth = false;
          if (!If(static_cast<const BranchNode&>(*step->node), dot, truth)) return Flow::kError;
          step += truth ? 1 : step->skip;
          break;
        }
        case StepKind::kJump:
          step += step->skip;
          break;
        case StepKind::kWith:
        case StepKind::kRange: {
          // A body that ran goes on after the statement, else to the else part.
          bool ran = false;
          const Flow flow =
              step->kind == StepKind::kWith ? With(*step, dot, ran) : Range(*step, dot, ran);
          if (flow != Flow::kNormal) return flow;
          step += ran ? step->skip_after : step->skip;
          break;
        }
        case StepKind::kTemplate:
          if (Template(static_cast<const TemplateNode&>(*step->node), dot) == Flow::kError) {
            return Flow::kError;
          }
          ++step;
          break;
        case StepKind::kBreak:
          return Flow::kBreak;
        case StepKind::kContinue:
          return Flow::kContinue;
        case StepKind::kEnd:
          return Flow::kNormal;
      }
    }
  }

  // --- Output.

  Flow Write(std::string_view bytes, int line) {
    if (append_to_ != nullptr) {
      append_to_->append(bytes);
      return Flow::kNormal;
    }
    if (bytes.empty()) return Flow::kNormal;
    if (auto written = out_.Write(bytes); !written) {
      return Fail(base::Error::Wrap(ErrorPrefix(*tree_, line) + "writing output", written.error()));
    }
    return Flow::kNormal;
  }

  // Writes `value` escaped by `chain`, the one way a value reaches the page.
  Flow Print(const EscapeChain& chain, const Value& value, int line) {
    if (append_to_ != nullptr) {
      AppendEscaped(chain, value, buffers_, *append_to_);
      return Flow::kNormal;
    }
    buffers_.piece.clear();
    AppendEscaped(chain, value, buffers_, buffers_.piece);
    return Write(buffers_.piece, line);
  }

  // --- Statements.

  // Gives the value of a statement's pipeline to the variables it declares.
  void Assign(const Pipeline& pipe, const Slot& value) {
    for (const int slot : pipe.decls) Var(slot) = VariableValue(value);
  }

  Flow Action(const ActionNode& node, const Value& dot) {
    Slot value;
    if (!Eval(*node.pipe->program, dot, value)) return Flow::kError;
    if (!node.pipe->decls.empty()) {
      Assign(*node.pipe, value);
      return Flow::kNormal;
    }
    if (node.chain.discard) return Flow::kNormal;
    // Escaping gives every printing action a chain; never print raw.
    if (node.chain.size == 0) return Fail(Error(node.line, "action was not escaped"));
    return Print(node.chain, value.get(), node.line);
  }

  // The truth of an if's pipeline, after giving its value to any variables
  // it declares. False once the execution has failed.
  bool If(const BranchNode& node, const Value& dot, bool& truth) {
    if (node.pipe->decls.empty()) return Test(*node.pipe->program, dot, truth);
    Slot value;
    if (!Eval(*node.pipe->program, dot, value)) return false;
    Assign(*node.pipe, value);
    truth = Truth(value.get());
    return true;
  }

  // A with at `step`: its body with the value as dot when the value is
  // true (`ran`), else nothing here (the else part follows).
  Flow With(const Step& step, const Value& dot, bool& ran) {
    const auto& node = static_cast<const BranchNode&>(*step.node);
    Slot value;
    if (!Eval(*node.pipe->program, dot, value)) return Flow::kError;
    Assign(*node.pipe, value);
    ran = Truth(value.get());
    if (!ran) return Flow::kNormal;
    return Run(&step + 1, AsDot(value));
  }

  // One pass of a range body, the steps after `step`, with `element` as
  // dot; `key` is the index or map key for a two-variable declaration.
  Flow Iterate(const Step& step, const BranchNode& node, const Value& element, Value&& key) {
    const std::vector<int>& decls = node.pipe->decls;
    if (decls.size() == 1) {
      Var(decls[0]) = Slot::Ref(element);
    } else if (decls.size() == 2) {
      Var(decls[0]) = Slot::Own(std::move(key));
      Var(decls[1]) = Slot::Ref(element);
    }
    return Run(&step + 1, element);
  }

  // A range at `step`: its body once for each element (`ran` when there
  // was one), else nothing here (the else part follows).
  [[gnu::noinline]] Flow Range(const Step& step, const Value& dot, bool& ran) {
    const auto& node = static_cast<const BranchNode&>(*step.node);
    Slot evaluated;
    if (!Eval(*node.pipe->program, dot, evaluated)) return Flow::kError;
    const Value* subject = &ForRun(std::move(evaluated));
    if (subject->kind() == Kind::kInt || subject->kind() == Kind::kUint) {
      // Counting: 0, 1, ... n-1, kept as a list so that dot stays valid.
      const std::uint64_t n =
          subject->kind() == Kind::kInt
              ? static_cast<std::uint64_t>(std::max<std::int64_t>(subject->Int(), 0))
              : subject->Uint();
      List counts;
      counts.reserve(static_cast<std::size_t>(n));
      for (std::uint64_t i = 0; i < n; ++i) counts.emplace_back(static_cast<std::int64_t>(i));
      subject = &KeepForRun(Value(std::move(counts)));
    }
    switch (subject->kind()) {
      case Kind::kNull:
        break;
      case Kind::kList: {
        const List& items = subject->Items();
        for (std::size_t i = 0; i < items.size(); ++i) {
          ran = true;
          const Flow flow = Iterate(step, node, items[i], Value(static_cast<std::int64_t>(i)));
          if (flow == Flow::kError) return flow;
          if (flow == Flow::kBreak) break;
        }
        break;
      }
      case Kind::kMap:
        for (const auto& [key, item] : subject->Entries()) {
          ran = true;
          const Flow flow = Iterate(step, node, item, Value::Borrowed(key));
          if (flow == Flow::kError) return flow;
          if (flow == Flow::kBreak) break;
        }
        break;
      default:
        return Fail(
            Error(node.line, fmt::format("range cannot iterate over {}", subject->TypeName())));
    }
    return Flow::kNormal;
  }

  Flow Template(const TemplateNode& node, const Value& dot) {
    if (node.target == nullptr) {
      return Fail(Error(node.line, fmt::format("template \"{}\" was not escaped", node.name)));
    }
    if (!node.pipe) return CallTemplate(node, kNull);
    Slot value;
    if (!Eval(*node.pipe->program, dot, value)) return Flow::kError;
    Assign(*node.pipe, value);
    return CallTemplate(node, AsDot(value));
  }

  Flow CallTemplate(const TemplateNode& node, const Value& arg) {
    // break and continue end at the template's edge.
    if (Call(*node.target, arg, node.line) == Flow::kError) return Flow::kError;
    return Flow::kNormal;
  }

  Slot& Var(int slot) { return vars_[frame_ + static_cast<std::size_t>(slot)]; }

  // --- Operations: the one evaluator. Each returns false once the
  // execution has failed, its error kept.

  // Evaluates `op` into `out`.
  bool Eval(const Operation& op, const Value& dot, Slot& out) {
    // Dot and fields of it, most of what a page reads, and pieces of text
    // cut from them, without a call.
    if (op.kind == OpKind::kDot) {
      if (op.fields.empty()) {
        out.ref = &dot;
        return true;
      }
      // One field of a record, the commonest read of all; anything else,
      // and any error, is ReadFields'.
      if (op.fields.size() == 1 && dot.kind() == Kind::kRecord &&
          op.fields[0].Read(dot.Fields(), out.owned)) {
        out.ref = nullptr;
        return true;
      }
      return ReadFields(op, dot, out);
    }
    if (op.fields.empty()) {
      if (op.kind == OpKind::kUnary) return CallUnary(op, dot, out);
      if (op.kind == OpKind::kSlice) return SliceInPlace(op, dot, out);
    }
    return EvalOther(op, dot, out);
  }

  [[gnu::noinline]] bool EvalOther(const Operation& op, const Value& dot, Slot& out) {
    switch (op.kind) {
      case OpKind::kDot:  // Eval's
        break;
      case OpKind::kConstant:
        out.ref = op.constant;
        break;
      case OpKind::kVariable: {
        // Reading copies a variable's own value, so that assigning to the
        // variable later cannot change or free what was read.
        const Slot& var = Var(op.slot);
        out.ref = var.ref;
        if (var.ref == nullptr) out.owned = var.owned;
        break;
      }
      case OpKind::kBuiltin:
        if (op.builtin == Builtin::kAnd || op.builtin == Builtin::kOr) {
          if (!FirstDeciding(op, dot, out)) return false;
        } else if (!CallWithArgs(op, dot, out)) {
          return false;
        }
        break;
      case OpKind::kUnary:
        if (!CallUnary(op, dot, out)) return false;
        break;
      case OpKind::kSlice:
        if (!SliceInPlace(op, dot, out)) return false;
        break;
      case OpKind::kFunction:
        if (!CallWithArgs(op, dot, out)) return false;
        break;
      case OpKind::kInner:
        if (!Eval(op.args[0], dot, out)) return false;
        for (const int slot : op.decls) Var(slot) = VariableValue(out);
        break;
    }
    if (op.fields.empty()) return true;
    if (out.ref != nullptr) return ReadFields(op, *out.ref, out);
    // What is read from a value of the slot's own, a record's borrowed text
    // among it, must outlive the slot.
    return ReadFields(op, KeepForRun(std::move(out.owned)), out);
  }

  // Reads `op.fields` from `from`, which lasts for the run, into `out`,
  // through maps and records: the one place a field is read. A missing map
  // key gives nil as the last field and is an error before another.
  [[gnu::noinline]] bool ReadFields(const Operation& op, const Value& from, Slot& out) {
    const std::vector<FieldKey>& fields = op.fields;
    const Value* current = &from;
    const std::size_t last = fields.size() - 1;
    for (std::size_t i = 0; i <= last; ++i) {
      const FieldKey& key = fields[i];
      switch (current->kind()) {
        case Kind::kMap: {
          const Value* found = current->Entries().Find(key.name());
          if (found == nullptr) {
            if (i == last) {
              out.ref = &kNull;
              return true;
            }
            return NoEntry(op, key, fields[i + 1]);
          }
          current = found;
          break;
        }
        case Kind::kRecord: {
          const Record& record = current->Fields();
          if (i == last) {
            if (!key.Read(record, out.owned)) return NoField(op, *current, key);
            out.ref = nullptr;
            return true;
          }
          Value field;
          if (!key.Read(record, field)) return NoField(op, *current, key);
          current = &KeepForRun(std::move(field));
          break;
        }
        default:
          return NoFields(op, *current, key);
      }
    }
    out.ref = current;
    return true;
  }

  // The three errors a field read can meet, out of the way of the reads.
  bool NoField(const Operation& op, const Value& record, const FieldKey& key) {
    return Failed(
        Error(op.fields_line, fmt::format("{} has no field {}", record.TypeName(), key.name())));
  }
  bool NoEntry(const Operation& op, const FieldKey& key, const FieldKey& next) {
    return Failed(
        Error(op.fields_line, fmt::format("map has no entry for key \"{}\" to take field {} of",
                                          key.name(), next.name())));
  }
  bool NoFields(const Operation& op, const Value& value, const FieldKey& key) {
    return Failed(Error(op.fields_line,
                        fmt::format("cannot read field {} of {}", key.name(), value.TypeName())));
  }

  // The value of the argument `arg`: dot and constants where they are,
  // anything else evaluated into `scratch`. Null once the execution failed.
  const Value* Arg(const Operation& arg, const Value& dot, Slot& scratch) {
    if (arg.fields.empty()) {
      if (arg.kind == OpKind::kDot) return &dot;
      if (arg.kind == OpKind::kConstant) return arg.constant;
    }
    return Eval(arg, dot, scratch) ? &scratch.get() : nullptr;
  }

  // Evaluates the arguments of the call `op` into `slots`, with `refs`
  // pointing at each value. A piped value comes first, since it is the
  // value of the commands before the call. `kCount`, when the caller knows
  // how many arguments there are, lets the loops unroll.
  template <std::size_t kCount = std::dynamic_extent>
  bool EvalArgs(const Operation& op, const Value& dot, Slot* slots, const Value** refs) {
    const std::size_t count = kCount == std::dynamic_extent ? op.args.size() : kCount;
    const auto evaluate = [&](std::size_t i) {
      return (refs[i] = Arg(op.args[i], dot, slots[i])) != nullptr;
    };
    if (!op.piped_last || count == 0) {
      for (std::size_t i = 0; i < count; ++i) {
        if (!evaluate(i)) return false;
      }
      return true;
    }
    if (!evaluate(count - 1)) return false;
    for (std::size_t i = 0; i + 1 < count; ++i) {
      if (!evaluate(i)) return false;
    }
    return true;
  }

  // Calls a built-in or the caller's function with every argument evaluated.
  bool CallWithArgs(const Operation& op, const Value& dot, Slot& out) {
    switch (op.args.size()) {
      case 0:
        return CallWith<0>(op, dot, out);
      case 1:
        return CallWith<1>(op, dot, out);
      case 2:
        return CallWith<2>(op, dot, out);
      case 3:
        return CallWith<3>(op, dot, out);
      default:
        break;
    }
    const std::size_t count = op.args.size();
    std::vector<Slot> slots(count);
    std::vector<const Value*> refs(count);
    return EvalArgs(op, dot, slots.data(), refs.data()) &&
           Called(op, slots.data(), refs.data(), out);
  }

  // The same for a call of `kCount` arguments, kept on the stack.
  template <std::size_t kCount>
  bool CallWith(const Operation& op, const Value& dot, Slot& out) {
    std::array<Slot, kCount> slots;
    std::array<const Value*, kCount> refs{};
    return EvalArgs<kCount>(op, dot, slots.data(), refs.data()) &&
           Called(op, slots.data(), refs.data(), out);
  }

  // A built-in of one argument, such as len or not: called straight, and
  // len and not, which cannot fail where they answer, without a call.
  bool CallUnary(const Operation& op, const Value& dot, Slot& out) {
    Slot scratch;
    const Value* arg = Arg(op.args[0], dot, scratch);
    if (arg == nullptr) return false;
    if (op.builtin == Builtin::kLen) {
      if (const auto length = LengthOf(*arg)) {
        out.SetMade([n = *length] { return Value(n); });
        return true;
      }
    } else if (op.builtin == Builtin::kNot) {
      out.SetMade([truth = Truth(*arg)] { return Value(!truth); });
      return true;
    }
    return Returned(op, op.entry->call(BuiltinArgs(&arg, 1)), out);
  }

  // A slice whose bounds the template writes: text is cut where it lies,
  // without a call, borrowed where it lasts for the run; any other value
  // goes to the built-in, which slices lists and refuses the rest.
  bool SliceInPlace(const Operation& op, const Value& dot, Slot& out) {
    Slot source;
    const Value* v = Arg(op.args[0], dot, source);
    if (v == nullptr) return false;
    if (v->kind() != Kind::kText && v->kind() != Kind::kTrusted) return SliceOther(op, *v, out);
    const std::string_view text = v->Text();
    const auto range = SliceRange(text.size(), std::span(op.bounds.data(), op.bound_count));
    if (!range) return CallFailed(op, SliceError(range.error()));
    const auto [from, to] = *range;
    if (v == &source.owned) {
      out.SetOwned(v->TextSlice(from, to));
    } else {
      out.SetMade(
          [cut = std::string_view(text.data() + from, to - from)] { return Value::Borrowed(cut); });
    }
    return true;
  }

  // A slice by written bounds of a value that is not text.
  [[gnu::noinline]] bool SliceOther(const Operation& op, const Value& v, Slot& out) {
    std::array<const Value*, 3> refs{&v};
    for (std::size_t k = 1; k < op.args.size(); ++k) refs[k] = op.args[k].constant;
    return Returned(op, op.entry->call(BuiltinArgs(refs.data(), op.args.size())), out);
  }

  // The call `op` made with its evaluated arguments `refs`, each in its
  // slot of `slots` unless it lasts for the run.
  bool Called(const Operation& op, Slot* slots, const Value* const* refs, Slot& out) {
    const std::span<const Value* const> args(refs, op.args.size());
    return Returned(op,
                    op.kind == OpKind::kFunction ? Invoke(op, slots, args)
                    : op.refused_count           ? CountRefused(op)
                                                 : op.entry->call(args),
                    out);
  }

  // What the call `op` gave, into `out`, or its error.
  bool Returned(const Operation& op, base::Result<Value>&& result, Slot& out) {
    if (!result) return CallFailed(op, std::move(result).error());
    out.SetOwned(std::move(*result));
    return true;
  }

  [[gnu::noinline]] bool CallFailed(const Operation& op, base::Error cause) {
    return Failed(base::Error::Wrap(
        ErrorPrefix(*tree_, op.line) + fmt::format("error calling {}", op.name), std::move(cause)));
  }

  static base::Result<Value> CountRefused(const Operation& op) {
    return std::unexpected(CheckArgCount(op.builtin, op.args.size()).error());
  }

  // Calls one of the caller's functions, which may throw; the engine
  // reports errors as values. The functions take their arguments as one
  // array, on a stack all calls share: one nested in an argument has
  // returned before this one pushes. An argument that lasts for the run is
  // lent, its text borrowed; one of a slot's own is handed over, so that
  // whatever the function returns of it stays valid.
  base::Result<Value> Invoke(const Operation& op, Slot* slots, std::span<const Value* const> args) {
    const std::size_t base = call_args_.size();
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i] == &slots[i].owned) {
        call_args_.push_back(std::move(slots[i].owned));
      } else {
        call_args_.push_back(args[i]->BorrowView());
      }
    }
    base::Result<Value> result;
    try {
      result = (*op.function)(std::span<const Value>(call_args_.data() + base, args.size()));
    } catch (const std::exception& e) {
      result = base::Fail(e.what());
    }
    call_args_.resize(base);
    return result;
  }

  // "and" and "or": the first argument that decides is the value, the last
  // one if none does, and the arguments after it are never evaluated. A
  // piped value is evaluated first, as the commands before the call are.
  bool FirstDeciding(const Operation& op, const Value& dot, Slot& out) {
    if (op.refused_count) return CallWithArgs(op, dot, out);
    const bool stop_on = op.builtin == Builtin::kOr;
    Slot piped;
    if (op.piped_last && !Eval(op.args.back(), dot, piped)) return false;
    const std::size_t given = op.piped_last ? op.args.size() - 1 : op.args.size();
    for (std::size_t i = 0; i < given; ++i) {
      if (!Eval(op.args[i], dot, out)) return false;
      if (Truth(out.get()) == stop_on) return true;
    }
    if (op.piped_last) out = std::move(piped);
    return true;
  }

  // The truth of `op` as an if tests it: a comparison or not answers
  // without making a value of its result.
  bool Test(const Operation& op, const Value& dot, bool& truth) {
    if ((op.kind == OpKind::kBuiltin || op.kind == OpKind::kUnary) && op.fields.empty() &&
        !op.refused_count) {
      switch (op.builtin) {
        case Builtin::kNot:
          if (!Test(op.args[0], dot, truth)) return false;
          truth = !truth;
          return true;
        case Builtin::kEq:
          if (op.args.size() != 2) break;
          [[fallthrough]];
        case Builtin::kNe:
        case Builtin::kLt:
        case Builtin::kLe:
        case Builtin::kGt:
        case Builtin::kGe: {
          std::array<Slot, 2> slots;
          std::array<const Value*, 2> refs{};
          if (!EvalArgs<2>(op, dot, slots.data(), refs.data())) return false;
          auto result = CompareTwo(op.builtin, *refs[0], *refs[1]);
          if (!result) return CallFailed(op, std::move(result).error());
          truth = *result;
          return true;
        }
        default:
          break;
      }
    }
    Slot value;
    if (!Eval(op, dot, value)) return false;
    truth = Truth(value.get());
    return true;
  }

  static inline const Value kNull{};

  Writer& out_;
  std::string* const append_to_;  // where to append the output, when `out_` names one
  const Tree* tree_ = nullptr;
  static constexpr std::size_t kVarsReserved = 64;
  std::vector<Slot> vars_;
  std::size_t frame_ = 0;
  // A deque, so that keeping more moves nothing kept; made when first
  // needed, as most pages keep nothing.
  std::optional<std::deque<Value>> kept_;
  std::vector<Value> call_args_;
  EscapeBuffers buffers_;
  int depth_ = 0;
  std::optional<base::Error> error_;  // set with the first kError
};

}  // namespace

std::string ErrorPrefix(const Tree& tree, int line) {
  if (tree.name == tree.source) return fmt::format("template: {}:{}: ", tree.source, line);
  return fmt::format("template: {}:{}: in \"{}\": ", tree.source, line, tree.name);
}

base::Result<void> ExecuteTree(const Tree& tree, Writer& out, const Value& data) {
  return Executor(out).Execute(tree, data);
}

}  // namespace html::detail
