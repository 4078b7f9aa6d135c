// What the compile step makes of pipelines.

#include "html/detail/compile.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "html/detail/ast.hpp"
#include "html/detail/general_path.hpp"
#include "html/detail/parser.hpp"
#include "html/template.hpp"

namespace html {
using namespace detail;
namespace {

// The compiled form exists where it can, and only there: the caller's own
// functions, declarations inside arguments and calls that can never take
// their arguments are left to the general path.
TEST(CompiledPipelineTest, CompilesWhatItCanOnly) {
  FuncMap funcs;
  funcs.emplace("own", [](std::span<const Value>) -> base::Result<Value> { return Value(1); });
  struct Case {
    std::string_view text;
    bool compiled;
  };
  const Case cases[] = {
      {"{{.A.B}}", true},           {"{{$x := .A}}", true},
      {"{{ge (len .) 10}}", true},  {"{{. | printf \"%s\" | len}}", true},
      {"{{own}}", false},           {"{{len (own)}}", false},
      {"{{len ($x := .)}}", false}, {"{{not 1 2}}", false},
      {"{{slice . 1 2 3}}", false},
  };
  for (const Case& c : cases) {
    auto trees = ParseTemplates("t", c.text, funcs);
    ASSERT_TRUE(trees) << c.text << ": " << trees.error().message();
    const auto& action = static_cast<const ActionNode&>(*(*trees)[0]->root->nodes[0]);
    EXPECT_EQ(action.pipe->compiled != nullptr, c.compiled) << c.text;
  }
}

}  // namespace
}  // namespace html
