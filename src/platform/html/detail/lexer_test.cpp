/*
 * Checks Lex by comparing the complete token list of a small template with the expected kinds,
 * texts and lines. The cases cover the items of an action, trim markers and comments, with
 * newlines placed so that a wrong line count shows up. The space_before flag is not compared.
 */
#include "html/detail/lexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace html {
using namespace detail;
namespace {

struct Seen {
  TokenKind kind;
  std::string text;
  int line;
  bool operator==(const Seen&) const = default;
};

// Copies each token into an owned value that can be compared. A lexing error is reported as a test
// failure and gives an empty list.
std::vector<Seen> Tokens(std::string_view source) {
  auto tokens = Lex(source);
  EXPECT_TRUE(tokens) << tokens.error().message;
  std::vector<Seen> seen;
  if (!tokens) return seen;
  for (const Token& t : *tokens) seen.push_back({t.kind, std::string(t.text), t.line});
  return seen;
}

TEST(LexTest, ActionItems) {
  using K = TokenKind;
  const std::vector<Seen> want = {
      {K::kText, "a\n", 1},
      {K::kLeftDelim, "{{", 2},
      {K::kKeyword, "range", 2},
      {K::kVariable, "$i", 2},
      {K::kComma, ",", 2},
      {K::kVariable, "$e", 2},
      {K::kDeclare, ":=", 2},
      {K::kField, ".A.B", 2},
      {K::kPipe, "|", 2},
      {K::kIdentifier, "f", 3},
      {K::kString, "\"s\\\"\"", 3},
      {K::kRawString, "`r\nr`", 3},
      {K::kNumber, "-1.5e+3", 4},
      {K::kBool, "true", 4},
      {K::kNil, "nil", 4},
      {K::kLeftParen, "(", 4},
      {K::kDot, ".", 4},
      {K::kRightParen, ")", 4},
      {K::kRightDelim, "}}", 4},
      {K::kEof, "", 4},
  };
  EXPECT_EQ(Tokens("a\n{{range $i, $e := .A.B |\nf \"s\\\"\" `r\nr` -1.5e+3 true nil (.)}}"), want);
}

TEST(LexTest, TrimMarkersRemoveWhiteSpaceAndKeepLines) {
  using K = TokenKind;
  const std::vector<Seen> want = {
      {K::kText, "a", 1},         {K::kLeftDelim, "{{", 2}, {K::kNumber, "1", 2},
      {K::kRightDelim, "-}}", 2}, {K::kText, "b \n", 4},    {K::kEof, "", 5},
  };
  EXPECT_EQ(Tokens("a \n{{- 1 -}}\n \n b \n"), std::vector<Seen>(want.begin(), want.end() - 0))
      << "trailing text keeps its own white space";
}

TEST(LexTest, CommentsLeaveNoToken) {
  using K = TokenKind;
  const std::vector<Seen> want = {{K::kText, "a", 1}, {K::kText, "b", 2}, {K::kEof, "", 2}};
  EXPECT_EQ(Tokens("a{{/* one\ntwo */}}b"), want);
}

}  // namespace
}  // namespace html
