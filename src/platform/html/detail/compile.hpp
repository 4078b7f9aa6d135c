#pragma once

// Every pipeline is compiled, as soon as it is parsed, into the operation
// the executor runs; nothing else of a pipeline is ever evaluated. What can
// be decided once is decided here: each call is bound to its built-in or to
// the caller's function and its argument count checked, a pipe `x | f a`
// becomes the call `f a x`, parentheses vanish where they change nothing,
// constants are read where they stand, and each field name carries the
// position it was last found at in records of one shape.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "html/detail/builtins.hpp"
#include "html/template.hpp"
#include "html/value.hpp"

namespace html::detail {

struct Pipeline;

// A field name and where it was last found in a record of one shape.
class FieldKey {
 public:
  explicit FieldKey(std::string name) : name_(std::move(name)) {}
  FieldKey(const FieldKey& other) : name_(other.name_) {}
  FieldKey& operator=(const FieldKey&) = delete;

  const std::string& name() const { return name_; }
  // The field of `record` into `out`; false when the record has none.
  // Inline for the common case, a record of the shape last seen here.
  bool Read(const Record& record, Value& out) const {
    const std::uintptr_t last = last_.load(std::memory_order_relaxed);
    const auto shape = reinterpret_cast<std::uintptr_t>(record.Shape());
    if (last != 0 && shape != 0 && last >> kPositionBits == shape) {
      // Made where it is kept rather than moved there: a placement new of
      // the call's result elides the copy, where construct_at would move.
      std::destroy_at(&out);
      ::new (static_cast<void*>(&out))
          Value(record.FieldAt(static_cast<int>(last & kPositionMask)));
      return true;
    }
    return ReadLooking(record, out);
  }

 private:
  static constexpr std::uintptr_t kPositionBits = 16;
  static constexpr std::uintptr_t kPositionMask = (std::uintptr_t{1} << kPositionBits) - 1;

  // Read for a record of another shape, or of none: looks the field up.
  bool ReadLooking(const Record& record, Value& out) const;

  std::string name_;
  // The last shape and position, packed as (shape << 16 | position) so that
  // executions on several threads read and replace them in one step; zero
  // when none is known. User-space addresses fit in 48 bits on the machines
  // we run on; a shape that does not is simply never remembered.
  mutable std::atomic<std::uintptr_t> last_{0};
};

// Where an operation's value comes from; `fields` are then read from it.
enum class OpKind : std::uint8_t {
  kDot,       // dot
  kConstant,  // a constant of the template
  kVariable,  // a variable of the template's frame
  kBuiltin,   // a built-in called with `args`
  kUnary,     // a built-in called with one argument, `args[0]`, such as len or not
  kSlice,     // slice with integer bounds written in the template: text is cut in place
  kFunction,  // one of the caller's functions called with `args`
  kInner,     // a parenthesized pipeline, `args[0]`, given to `decls`
};

struct Operation {
  OpKind kind = OpKind::kDot;
  int line = 0;                     // where a call's error is reported
  int fields_line = 0;              // where an error reading `fields` is
  const Value* constant = nullptr;  // kConstant: owned by the parsed pipeline
  int slot = 0;                     // kVariable
  Builtin builtin = Builtin::kNone;
  const BuiltinEntry* entry = nullptr;  // kBuiltin, kUnary, kSlice: the built-in's row
  const Function* function = nullptr;   // kFunction
  std::string name;                     // kBuiltin, kFunction: as written
  // kBuiltin: a call with an argument count the built-in never takes, which
  // evaluates its arguments and then fails.
  bool refused_count = false;
  bool piped_last = false;               // kBuiltin, kFunction: the last argument was piped
  std::array<std::int64_t, 2> bounds{};  // kSlice: the bounds given, as `args` has them
  std::uint8_t bound_count = 0;          // kSlice: how many
  std::vector<Operation> args;
  std::vector<int> decls;  // kInner: the variable slots it declares or assigns
  std::vector<FieldKey> fields;
};

// `pipe` compiled. Declarations of the pipeline itself are left to the
// statement that holds it (a range, for one, declares its own).
std::shared_ptr<const Operation> CompilePipeline(const Pipeline& pipe);

}  // namespace html::detail
