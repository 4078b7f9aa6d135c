/*
 * Pins down what ParseTemplates rejects and what it returns, by parsing alone and without
 * executing a template. Broken templates sit in a table that feeds one parameterised test, which
 * compares the whole error text, so wording and line number are both part of the contract. The
 * plain tests after it cover the nesting bound, the order and fields of the returned trees, and
 * the binding of a function name to the caller's map.
 */
#include "html/detail/parser.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace html {
using namespace detail;
namespace {

struct ErrorCase {
  // Becomes the last part of the gtest name, so it must be unique within the table and made of
  // letters and digits.
  const char* name;
  const char* text;
  const char* want;  // the whole error text
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of ErrorCase.
// Without it, gtest falls back to dumping the bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* out) {
  *out << c.name;
}

class ParseErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseErrorTest, NamesTemplateAndLine) {
  // No row calls "known". It makes the map non-empty, so an unknown name has to miss both a filled
  // map and the built-ins.
  const FuncMap funcs{{"known", [](std::span<const Value>) -> base::Result<Value> {
                         return Value();
                       }}};
  const auto parsed = ParseTemplates("page.html", GetParam().text, funcs);
  // Must be an ASSERT: if the text parsed after all, there would be no error to read on the next
  // line.
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().message(), GetParam().want);
}

const ErrorCase kErrors[] = {
    {"UnclosedAction", "a\n{{.Name", "template: page.html:2: unclosed action"},
    {"UnclosedIf", "{{if .}}\nx", "template: page.html:1: unclosed {{if}}"},
    {"UnclosedRangeElse", "{{range .}}{{else}}", "template: page.html:1: unclosed {{range}}"},
    {"StrayEnd", "x\n\n{{end}}", "template: page.html:3: unexpected {{end}}"},
    {"StrayElse", "{{else}}", "template: page.html:1: unexpected {{else}}"},
    {"TwoElses", "{{if .}}{{else}}{{else}}{{end}}",
     "template: page.html:1: more than one {{else}} in {{if}}"},
    {"UnknownFunction", "\n{{nofunc 1}}", "template: page.html:2: function \"nofunc\" not defined"},
    {"UndefinedVariable", "{{$x}}", "template: page.html:1: undefined variable \"$x\""},
    {"AssignUndeclared", "{{$x = 1}}", "template: page.html:1: undefined variable \"$x\""},
    {"VariableOutOfScope", "{{if .}}{{$x := 1}}{{end}}{{$x}}",
     "template: page.html:1: undefined variable \"$x\""},
    {"VariableOfThenNotInElse", "{{if .}}{{$x := 1}}{{else}}{{$x}}{{end}}",
     "template: page.html:1: undefined variable \"$x\""},
    {"BreakOutsideRange", "{{break}}", "template: page.html:1: {{break}} outside {{range}}"},
    {"ContinueInDefinition", "{{range .}}{{define \"d\"}}{{continue}}{{end}}{{end}}",
     "template: page.html:1: {{define}} is only allowed at the top level"},
    {"BreakInBlockBody", "{{range .}}{{block \"b\" .}}{{break}}{{end}}{{end}}",
     "template: page.html:1: {{break}} outside {{range}}"},
    {"NestedDefine", "{{define \"a\"}}{{define \"b\"}}{{end}}{{end}}",
     "template: page.html:1: {{define}} is only allowed at the top level"},
    {"ArgumentsToField", "{{.Name 1}}",
     "template: page.html:1: cannot give arguments to \".Name\": it is not a function"},
    {"PipeIntoField", "{{1 | .Name}}",
     "template: page.html:1: cannot pipe into \".Name\": only a function takes piped values"},
    {"NilCommand", "{{nil}}", "template: page.html:1: nil is not a command"},
    {"EmptyAction", "{{}}", "template: page.html:1: missing value for command"},
    {"EmptyIf", "a\nb\n{{if}}", "template: page.html:3: missing value for {{if}}"},
    {"MissingCommandAfterPipe", "{{. |}}", "template: page.html:1: missing command after \"|\""},
    {"UnterminatedString", "{{\"abc}}", "template: page.html:1: unterminated quoted string"},
    {"UnterminatedRaw", "{{`abc}}", "template: page.html:1: unterminated raw quoted string"},
    {"BadEscape", R"({{"\q"}})", "template: page.html:1: invalid escape \\q"},
    {"UnclosedComment", "{{/* x }}", "template: page.html:1: unclosed comment"},
    {"TextAfterComment", "{{/* x */ 1}}",
     "template: page.html:1: comment ends before closing delimiter"},
    {"NumberOutOfRange", "{{99999999999999999999999}}",
     "template: page.html:1: number out of range: 99999999999999999999999"},
    {"BadNumber", "{{1x}}", "template: page.html:1: bad number syntax: 1x"},
    {"BadUnderscore", "{{1__0}}", "template: page.html:1: bad number syntax: 1__0"},
    {"TemplateNameNotString", "{{template 1}}",
     "template: page.html:1: expected a quoted template name in {{template}}, found \"1\""},
    {"UnclosedParen", "{{(1}}", "template: page.html:1: unclosed \"(\" in command"},
    {"StrayParen", "{{1)}}", "template: page.html:1: unexpected \")\" in command"},
    {"UnexpectedCharacter", "{{1 ; 2}}", "template: page.html:1: unexpected \";\" in action"},
    {"FieldOnConstant", "{{\"a\".B}}", "template: page.html:1: unexpected \".B\" after \"\"a\"\""},
    {"ErrorLineInsideMultilineAction", "{{if\n\n .}}{{nofunc}}{{end}}",
     "template: page.html:3: function \"nofunc\" not defined"},
};
INSTANTIATE_TEST_SUITE_P(Errors, ParseErrorTest, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// Parentheses within a pipeline and nested blocks must both hit a depth limit and give the same
// error. Both inputs are balanced, so depth is the one thing wrong with them.
TEST(ParseTest, NestingIsBounded) {
  const std::string parens = std::string(150, '(') + "1" + std::string(150, ')');
  const auto deep_pipe = ParseTemplates("t", "{{" + parens + "}}", {});
  ASSERT_FALSE(deep_pipe);
  EXPECT_EQ(deep_pipe.error().message(), "template: t:1: nesting too deep");

  std::string ifs;
  for (int i = 0; i < 150; ++i) ifs += "{{if .}}";
  for (int i = 0; i < 150; ++i) ifs += "{{end}}";
  const auto deep_if = ParseTemplates("t", ifs, {});
  ASSERT_FALSE(deep_if);
  EXPECT_EQ(deep_if.error().message(), "template: t:1: nesting too deep");
}

// A {{define}} and a {{block}} each add a tree in text order, and the page itself comes last. The
// body of "c" is a single space and counts as empty. The page is not empty because the {{block}}
// also leaves something in its place; a {{define}} and white space alone would not, as the next
// test shows.
TEST(ParseTest, DefinitionsComeFirstThenTheTemplateItself) {
  const auto trees = ParseTemplates(
      "page.html", "{{define \"a\"}}A{{end}} \n{{block \"b\" .}}B{{end}}{{define \"c\"}} {{end}}",
      {});
  ASSERT_TRUE(trees) << trees.error().message();
  // Stops the test on a wrong count, since the loop below indexes four trees without a check.
  ASSERT_EQ(trees->size(), 4u);
  const std::pair<std::string, bool> want[] = {
      {"a", false}, {"b", false}, {"c", true}, {"page.html", false}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ((*trees)[i]->name, want[i].first);
    // A defined template keeps its own name, but its source is the template whose text it was
    // parsed from.
    EXPECT_EQ((*trees)[i]->source, "page.html");
    EXPECT_EQ((*trees)[i]->empty, want[i].second) << want[i].first;
  }
}

// An action makes a template non-empty even if it can print nothing, as with {{if .}}{{end}}.
// Comments, white space and definitions do not.
TEST(ParseTest, OnlyWhiteSpaceAndCommentsMakeAnEmptyTemplate) {
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {" \n\t", true},
      {"{{/* note */}}\n", true},
      {"{{define \"x\"}}y{{end}}\n", true},
      {"x", false},
      {"{{.}}", false},
      {"{{if .}}{{end}}", false},
  };
  for (const auto& [text, empty] : cases) {
    const auto trees = ParseTemplates("t", text, {});
    ASSERT_TRUE(trees) << text;
    // The template itself is the last tree, so back() skips the tree of "x" in the {{define}} case
    // and looks at the outer text.
    EXPECT_EQ(trees->back()->empty, empty) << text;
  }
}

// The caller's map must win over a built-in of the same name.
TEST(ParseTest, CallerFunctionsShadowBuiltins) {
  const FuncMap funcs{{"len", [](std::span<const Value>) -> base::Result<Value> {
                         return Value();
                       }}};
  const auto trees = ParseTemplates("t", "{{len .}}", funcs);
  ASSERT_TRUE(trees);
  // The cast is unchecked and holds because the text consists of a single action, which becomes
  // the first node of the root.
  const auto& action = static_cast<const ActionNode&>(*trees->back()->root->nodes[0]);
  // Comparing addresses proves that the tree points at the entry in the caller's map and not at a
  // copy, so the map has to outlive the trees parsed with it.
  EXPECT_EQ(action.pipe->commands[0].args[0].function, &funcs.at("len"));
}

}  // namespace
}  // namespace html
