#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace html::detail {

enum class TokenKind : std::uint8_t {
  kText,        // template text between actions, already trimmed
  kLeftDelim,   // {{
  kRightDelim,  // }}
  kKeyword,     // if else end range with define template block break continue
  kIdentifier,  // a function name
  kField,       // .Name or .Name.Sub
  kVariable,    // $ or $name
  kDot,         // .
  kString,      // "quoted", still with its quotes and escapes
  kRawString,   // `raw`, still with its quotes
  kNumber,
  kBool,  // true false
  kNil,
  kPipe,
  kLeftParen,
  kRightParen,
  kDeclare,  // :=
  kAssign,   // =
  kComma,
  kEof,
};

struct Token {
  TokenKind kind;
  std::string_view text;  // a view of the template source
  int line;               // 1-based line where the token starts
  bool space_before = false;
};

struct LexError {
  int line;
  std::string message;
};

// Splits template source into tokens. Comments produce no token; the trim
// markers "{{- " and " -}}" have already removed the white space they name
// from the neighbouring text tokens.
std::expected<std::vector<Token>, LexError> Lex(std::string_view source);

}  // namespace html::detail
