#pragma once

// The parsed form of a template. Expressions are immutable once parsed and
// shared between the copies of a template that escaping makes for different
// HTML contexts; statement nodes are copied, since escaping annotates them.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "html/detail/builtins.hpp"
#include "html/detail/escapers.hpp"
#include "html/template.hpp"
#include "html/value.hpp"

namespace html::detail {

struct Pipeline;
struct Operation;

enum class ExprKind : std::uint8_t {
  kDot,       // .
  kConstant,  // a literal, including nil
  kField,     // .A.B: fields of dot
  kVariable,  // $x.A.B
  kChain,     // (pipeline).A.B
  kFunction,  // a function name
  kPipe,      // (pipeline)
};

struct Expr {
  ExprKind kind;
  int line;
  // Constant: its value. Field, Variable, Chain: the field names.
  Value constant;
  std::vector<std::string> fields;
  // Variable: its slot in the template's frame; `name` for messages.
  int slot = 0;
  std::string name;  // also a function's name
  // Function: the caller's function, or null for a built-in.
  const Function* function = nullptr;
  Builtin builtin = Builtin::kNone;
  // Chain and Pipe: the inner pipeline.
  std::shared_ptr<const Pipeline> pipe;
};

struct Command {
  std::vector<Expr> args;  // args[0] is the operand or function
};

struct Pipeline {
  int line = 0;
  bool is_assign = false;  // $x = ... rather than $x := ...
  std::vector<int> decls;  // variable slots it declares or assigns
  std::vector<Command> commands;
  // The commands compiled once parsed (detail/compile.hpp): what runs.
  std::shared_ptr<const Operation> program;
};

enum class NodeKind : std::uint8_t {
  kList,
  kText,
  kAction,
  kIf,
  kRange,
  kWith,
  kTemplate,
  kBreak,
  kContinue,
};

struct Tree;

struct Node {
  NodeKind kind;
  int line;
  Node(NodeKind k, int l) : kind(k), line(l) {}
  virtual ~Node() = default;
  virtual std::unique_ptr<Node> Clone() const = 0;
};

struct ListNode final : Node {
  std::vector<std::unique_ptr<Node>> nodes;
  explicit ListNode(int line) : Node(NodeKind::kList, line) {}
  std::unique_ptr<Node> Clone() const override;
  std::unique_ptr<ListNode> CloneList() const;
};

struct TextNode final : Node {
  std::string text;  // what is written; escaping removes HTML comments
  // The text as parsed, kept once escaping has rewritten `text`, since a
  // range body is escaped more than once.
  std::string original;
  TextNode(int line, std::string t) : Node(NodeKind::kText, line), text(std::move(t)) {}
  std::unique_ptr<Node> Clone() const override;
};

struct ActionNode final : Node {
  std::shared_ptr<const Pipeline> pipe;
  // Set by escaping: how the value is escaped before it is written. Empty
  // with `discard` set means the value is computed and dropped (in comments).
  EscapeChain chain;
  ActionNode(int line, std::shared_ptr<const Pipeline> p)
      : Node(NodeKind::kAction, line), pipe(std::move(p)) {}
  std::unique_ptr<Node> Clone() const override;
};

// if, range and with.
struct BranchNode final : Node {
  std::shared_ptr<const Pipeline> pipe;
  std::unique_ptr<ListNode> list;
  std::unique_ptr<ListNode> else_list;  // may be null
  BranchNode(NodeKind k, int line) : Node(k, line) {}
  std::unique_ptr<Node> Clone() const override;
};

struct TemplateNode final : Node {
  std::string name;
  std::shared_ptr<const Pipeline> pipe;  // may be null: the callee gets nil
  // Set by escaping: the copy of the callee escaped for this call's context.
  const Tree* target = nullptr;
  TemplateNode(int line, std::string n, std::shared_ptr<const Pipeline> p)
      : Node(NodeKind::kTemplate, line), name(std::move(n)), pipe(std::move(p)) {}
  std::unique_ptr<Node> Clone() const override;
};

struct LoopControlNode final : Node {
  using Node::Node;  // kBreak or kContinue
  std::unique_ptr<Node> Clone() const override;
};

// One step of a tree as the executor runs it: the statements of the tree's
// lists laid out in order, each branch's bodies after it, with jumps where
// the tree nests. Steps point into the tree's nodes.
enum class StepKind : std::uint8_t {
  kText,      // only `text`
  kAction,    // the action `node`
  kPrint,     // the action `node`, which prints `op`'s value: no declarations, escaped
  kIf,        // test `node`'s pipeline: true goes on, false skips `skip` steps (to the else part)
  kJump,      // skip `skip` steps (past an else part)
  kWith,      // `node`'s body is the next steps up to a kEnd, run with the new dot; the else
              // part `skip` steps on, and the step after the statement `skip_after` steps on
  kRange,     // the same for a range's body, once for each element
  kTemplate,  // the call `node`
  kBreak,
  kContinue,
  kEnd,  // the end of a body, or of the tree
};

struct Step {
  StepKind kind = StepKind::kEnd;
  std::uint32_t skip = 0;
  std::uint32_t skip_after = 0;
  // Template text written before the step's own work (all of a kText's),
  // and its line: text is half of a template, and carried by the step after
  // it costs no step of its own.
  int text_line = 0;
  std::string_view text;
  const Node* node = nullptr;
  const Operation* op = nullptr;  // kPrint
};

struct Tree {
  std::string name;
  std::string source;  // the template text it was parsed from, by name
  std::unique_ptr<ListNode> root;
  int frame_size = 1;  // variable slots; slot 0 is $
  // Whether any action reads or assigns a variable, $ included: a tree that
  // does neither is called without a frame of its own.
  bool uses_variables = false;
  // Nothing but white space and comments: never replaces a non-empty one.
  bool empty = true;
  // What runs, laid out once escaping has finished with the tree (Flatten,
  // detail/flatten.hpp); empty before. A copy starts without.
  std::vector<Step> steps;

  std::unique_ptr<Tree> Clone() const;
};

}  // namespace html::detail
