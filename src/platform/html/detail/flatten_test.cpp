// How a template is laid out as the steps the executor runs: statements in
// order, an if's body where it stands with a jump past its else part, a
// with's or a range's body closed by an end and followed by its else part.

#include "html/detail/flatten.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "html/detail/parser.hpp"

namespace html {
using namespace detail;
namespace {

// The steps in a short form, each its text in quotes, then a name with
// where it goes on to: "→N" for the step an if goes to when false or a jump
// goes to, "→N,M" for the else part and the end of a with or a range.
std::string Layout(const Tree& tree) {
  std::string text;
  for (std::size_t i = 0; i < tree.steps.size(); ++i) {
    const Step& step = tree.steps[i];
    if (i > 0) text += " ";
    if (!step.text.empty()) text += "'" + std::string(step.text) + "'";
    const auto at = [i](std::uint32_t skip) {
      return std::to_string(i + skip);
    };
    switch (step.kind) {
      case StepKind::kText:
        break;
      case StepKind::kAction:
        text += "action";
        break;
      case StepKind::kPrint:
        text += "print";
        break;
      case StepKind::kIf:
        text += "if→" + at(step.skip);
        break;
      case StepKind::kJump:
        text += "jump→" + at(step.skip);
        break;
      case StepKind::kWith:
        text += "with→" + at(step.skip) + "," + at(step.skip_after);
        break;
      case StepKind::kRange:
        text += "range→" + at(step.skip) + "," + at(step.skip_after);
        break;
      case StepKind::kTemplate:
        text += "template";
        break;
      case StepKind::kBreak:
        text += "break";
        break;
      case StepKind::kContinue:
        text += "continue";
        break;
      case StepKind::kEnd:
        text += "end";
        break;
    }
  }
  return text;
}

TEST(FlattenTest, BranchesBecomeJumpsAndBodiesEndWhereTheyEnd) {
  struct Case {
    std::string_view text;
    std::string_view layout;
  };
  // Unescaped, so actions run as nodes rather than as prints. Text goes
  // with the step after it, unless something jumps to that step.
  const Case cases[] = {
      {"a{{.}}b", "'a'action 'b'end"},
      {"{{if .A}}x{{end}}y", "if→2 'x' 'y'end"},
      {"{{if .A}}{{end}}", "if→1 end"},
      {"{{if .A}}x{{else}}z{{end}}.", "if→2 'x'jump→3 'z' '.'end"},
      {"{{if .A}}x{{else if .B}}y{{else}}z{{end}}", "if→2 'x'jump→5 if→4 'y'jump→5 'z' end"},
      {"{{with .A}}x{{else}}y{{end}}z", "with→2,3 'x'end 'y' 'z'end"},
      {"a{{range .A}}{{if .B}}{{break}}{{end}}{{continue}}{{end}}",
       "'a'range→5,5 if→3 break continue end end"},
      {"{{define \"t\"}}{{end}}{{template \"t\" .}}", "template end"},
  };
  for (const Case& c : cases) {
    auto trees = ParseTemplates("t", c.text, {});
    ASSERT_TRUE(trees) << c.text << ": " << trees.error().message();
    Tree& tree = *trees->back();
    Flatten(tree);
    EXPECT_EQ(Layout(tree), c.layout) << c.text;
  }
}

TEST(FlattenTest, ACopyOfATreeStartsWithoutSteps) {
  auto trees = ParseTemplates("t", "a{{.}}", {});
  ASSERT_TRUE(trees);
  Flatten(*trees->back());
  EXPECT_EQ(trees->back()->Clone()->steps.size(), 0u);
}

}  // namespace
}  // namespace html
