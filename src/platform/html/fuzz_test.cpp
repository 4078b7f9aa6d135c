// Random templates, built from pieces of the language and of HTML, are
// parsed and, when they parse, run: whatever the input, the engine answers
// with output or an error and never crashes or hangs. The generator is
// seeded, so a failure repeats; the sanitizers of the test build turn
// memory errors into failures.

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>

#include "html/template.hpp"

namespace html {
using namespace detail;
namespace {

constexpr auto kPieces = std::to_array<std::string_view>({
    "{{",
    "}}",
    "{{-",
    " -}}",
    "{{.}}",
    "{{.A}}",
    "{{.A.B}}",
    "{{$}}",
    "{{$x := .}}",
    "{{$x}}",
    "{{if .}}",
    "{{else}}",
    "{{else if .A}}",
    "{{end}}",
    "{{range .L}}",
    "{{range $i, $e := .L}}",
    "{{break}}",
    "{{continue}}",
    "{{with .A}}",
    "{{define \"d\"}}",
    "{{template \"d\" .}}",
    "{{block \"b\" .}}",
    "{{/* c */}}",
    "(",
    ")",
    "|",
    " ",
    "\"s\"",
    "`r`",
    "1",
    "-2.5",
    "nil",
    "true",
    "len",
    "index",
    "printf",
    "and",
    "or",
    "eq",
    ".A",
    "$x",
    ":=",
    "=",
    ",",
    "\n",
    "<",
    ">",
    "<a href=\"",
    "\"",
    "'",
    "<script>",
    "</script>",
    "<style>",
    "</style>",
    "url(",
    "<!--",
    "-->",
    "/",
    "*",
    "`",
    "${",
    "}",
    "<p title=",
    " onclick=\"",
    "<title>",
    "</title>",
    "<",
    "=",
    "&quot;",
    "\\",
    "\xE2\x80\xA8",
    std::string_view("\0", 1),
    "\xFF",
});

std::string RandomTemplate(std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> length(0, 40);
  std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> coin(0, 9);
  std::string text;
  const std::size_t n = length(rng);
  for (std::size_t i = 0; i < n; ++i) {
    if (coin(rng) == 0) {
      text.push_back(static_cast<char>(byte(rng)));
    } else {
      text.append(kPieces[piece(rng)]);
    }
  }
  return text;
}

TEST(FuzzTest, RandomTemplatesParseOrFailCleanly) {
  std::mt19937 rng(20240305);
  const Value data = Map{{"A", Map{{"B", "<b>"}}}, {"L", List{1, "x", List{}}}};
  int parsed = 0;
  int ran = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string text = RandomTemplate(rng);
    Set set("t");
    const auto parse = set.Parse("t", text);
    if (!parse) {
      ASSERT_TRUE(parse.error().message().starts_with("template: t:")) << parse.error().message();
      continue;
    }
    ++parsed;
    StringWriter out;
    if (set.Execute(out, data)) ++ran;
  }
  // The generator must reach execution, or the test checks only the parser.
  EXPECT_GT(parsed, 1000);
  EXPECT_GT(ran, 500);
}

}  // namespace
}  // namespace html
