// What the compile step makes of pipelines: calls bound to their function
// with pipes turned into arguments, parentheses gone where they change
// nothing (a key missing inside them gives nil rather than an error),
// and argument counts no call takes marked for a failure when they run.

#include "html/detail/compile.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "html/detail/ast.hpp"
#include "html/detail/parser.hpp"

namespace html {
using namespace detail;
namespace {

// `op` in a short form: dot, const, $slot, name(args), (inner), each
// followed by its fields; "|" marks a piped argument, "!" a refused count,
// "~" a slice that cuts text in place, "1" a built-in of one argument.
std::string Shape(const Operation& op) {
  std::string text;
  switch (op.kind) {
    case OpKind::kDot:
      text = "dot";
      break;
    case OpKind::kConstant:
      text = "const";
      break;
    case OpKind::kVariable:
      text = "$" + std::to_string(op.slot);
      break;
    case OpKind::kBuiltin:
    case OpKind::kUnary:
    case OpKind::kSlice:
    case OpKind::kFunction:
    case OpKind::kInner: {
      text = op.kind == OpKind::kInner ? "" : op.name;
      if (op.kind == OpKind::kSlice) text += "~";
      if (op.kind == OpKind::kUnary) text += "1";
      if (op.kind == OpKind::kFunction) text += "*";
      if (op.refused_count) text += "!";
      text += "(";
      for (std::size_t i = 0; i < op.args.size(); ++i) {
        if (i > 0) text += ", ";
        if (op.piped_last && i + 1 == op.args.size()) text += "|";
        text += Shape(op.args[i]);
      }
      text += ")";
      for (const int slot : op.decls) text += " => $" + std::to_string(slot);
      break;
    }
  }
  for (const FieldKey& field : op.fields) text += "." + field.name();
  return text;
}

TEST(CompileTest, PipelinesBecomeOneOperation) {
  FuncMap funcs;
  funcs.emplace("own", [](std::span<const Value>) -> base::Result<Value> { return Value(1); });
  struct Case {
    std::string_view text;
    std::string_view shape;
  };
  const Case cases[] = {
      {"{{.}}", "dot"},
      {"{{.A.B}}", "dot.A.B"},
      {"{{$x := .A}}", "dot.A"},
      {"{{$.A}}", "$0.A"},
      {"{{ge (len .Date) 10}}", "ge(len1(dot.Date), const)"},
      {"{{. | printf \"%s\" | len}}", "len1(|printf(const, |dot))"},
      {"{{own}}", "own*()"},
      {"{{len (own 1)}}", "len1(own*(const))"},
      {"{{print own}}", "print1(own*())"},
      {"{{len ($x := .)}}", "len1((dot) => $1)"},
      {"{{(.A).B}}", "(dot.A).B"},
      {"{{(.A.B).C}}", "(dot.A.B).C"},
      {"{{(.A.B)}}", "dot.A.B"},
      {"{{(\"x\").Y}}", "const.Y"},
      {"{{(len .).X}}", "len1(dot).X"},
      {"{{not 1 2}}", "not!(const, const)"},
      {"{{and}}", "and!()"},
      {"{{slice . 1 2 3}}", "slice!(dot, const, const, const)"},
      {"{{slice .Date 0 10}}", "slice~(dot.Date, const, const)"},
      {"{{slice . 0 .N}}", "slice(dot, const, dot.N)"},
      {"{{. | slice \"abc\" 1}}", "slice(const, const, |dot)"},
      {"{{. | and 1}}", "and(const, |dot)"},
  };
  for (const Case& c : cases) {
    auto trees = ParseTemplates("t", c.text, funcs);
    ASSERT_TRUE(trees) << c.text << ": " << trees.error().message();
    const auto& action = static_cast<const ActionNode&>(*(*trees)[0]->root->nodes[0]);
    EXPECT_EQ(Shape(*action.pipe->program), c.shape) << c.text;
  }
}

}  // namespace
}  // namespace html
