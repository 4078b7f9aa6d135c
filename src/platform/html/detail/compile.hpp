#pragma once

// Pipelines compiled once, at parse time, into expressions the executor
// evaluates without deciding anything again per execution: the built-in
// each call makes is bound and its argument count checked, pipes are turned
// into the calls they stand for, and each field name carries the position it
// was last found at in records of one shape.
//
// A compiled expression is a fast path, not a second meaning: it evaluates
// exactly what the pipeline it was compiled from evaluates, and gives up
// (false) wherever that would be an error or needs more than it knows, so
// that the executor's general path evaluates the pipeline again and reports
// the error with its usual text and place. That is sound because nothing a
// compiled expression runs has an effect: the caller's own functions are
// never compiled.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "html/detail/builtins.hpp"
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
      out = record.FieldAt(static_cast<int>(last & kPositionMask));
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

enum class CompiledOp : std::uint8_t {
  kDot,       // dot, then `fields`
  kConstant,  // a constant of the pipeline
  kVariable,  // a variable's value, then `fields`
  kBuiltin,   // a built-in called with `args`, then `fields`
};

// What an expression is as an operand read straight from dot
// (detail/direct.hpp), worked out once it is compiled.
enum class DirectOperandKind : std::uint8_t {
  kNone,      // anything else
  kDot,       // dot itself
  kConstant,  // a constant
  kField,     // one field of dot
};

struct CompiledExpr {
  CompiledOp op = CompiledOp::kDot;
  DirectOperandKind operand = DirectOperandKind::kNone;
  Builtin builtin = Builtin::kNone;
  int slot = 0;                     // kVariable
  const Value* constant = nullptr;  // kConstant: owned by the pipeline
  std::vector<FieldKey> fields;
  std::vector<CompiledExpr> args;  // kBuiltin, in the order they are passed
  bool piped_last = false;         // kBuiltin: the last argument is a piped value
  // A slice whose bounds are all integer constants that no text can make
  // wrong by sign: how many (0 to 2) and their values; -1 for any other.
  std::int8_t constant_bounds = -1;
  std::array<std::int64_t, 2> bounds{};
  // Such a slice of an operand read straight from dot, and nothing after.
  bool direct_slice = false;
};

// Built-ins take at most this many arguments on the compiled path.
inline constexpr std::size_t kMaxCompiledArgs = 4;

// `pipe` compiled, or nothing when it declares variables inside an
// argument, calls one of the caller's functions, or calls a built-in with
// arguments it can never accept; the general path then runs it. Variable
// declarations of the pipeline itself are left to the executor.
std::shared_ptr<const CompiledExpr> CompilePipeline(const Pipeline& pipe);

}  // namespace html::detail
