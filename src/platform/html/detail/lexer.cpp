/*
 * Splits template source into tokens in one forward pass, then gives keywords, booleans and nil
 * their own kinds in a second. Run alternates between text and actions: it emits the text up to
 * the next "{{", leaves the inside to LexAction, and learns through trim_next whether the
 * following text loses its leading white space. Inside an action, LexItem takes one token at a
 * time, chosen by its first byte. Tokens are views of the source, so the source must outlive them.
 * The first error ends the pass and drops the tokens gathered so far.
 */
#include "html/detail/lexer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/ascii.hpp"

namespace html::detail {
namespace {

// Both delimiters are two bytes long and code below counts on it: Run looks for the trim marker at
// offsets 2 and 3 from "{{", and ConsumeRightDelim compares three bytes for "-}}".
constexpr std::string_view kLeft = "{{";
constexpr std::string_view kRight = "}}";
constexpr std::string_view kCommentOpen = "/*";
constexpr std::string_view kCommentClose = "*/";

// The words true, false and nil are absent because Classify gives them kinds of their own.
constexpr auto kKeywords = std::to_array<std::string_view>(
    {"if", "else", "end", "range", "with", "define", "template", "block", "break", "continue"});

using base::ascii::IsDigit;
// The white space between template words.
constexpr auto IsSpace = base::ascii::IsLineSpace;
// Bytes of multi-byte characters count as letters so that names in any
// script work without decoding.
bool IsIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool IsIdentChar(char c) {
  return IsIdentStart(c) || IsDigit(c);
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

class Lexer {
 public:
  explicit Lexer(std::string_view source) : src_(source) {}

  std::expected<std::vector<Token>, LexError> Run() {
    bool trim_next = false;
    while (pos_ < src_.size()) {
      const std::size_t open = src_.find(kLeft, pos_);
      const std::size_t end = open == std::string_view::npos ? src_.size() : open;
      std::string_view text = src_.substr(pos_, end - pos_);
      int text_line = line_;
      if (trim_next) {
        const std::size_t skip = std::min(text.find_first_not_of(" \t\r\n"), text.size());
        text_line += static_cast<int>(std::count(text.begin(), text.begin() + skip, '\n'));
        text.remove_prefix(skip);
      }
      // "{{- " trims the text before it, while "{{-3" is the number -3.
      const bool trim_before = open != std::string_view::npos && open + 3 < src_.size() &&
                               src_[open + 2] == '-' && IsSpace(src_[open + 3]);
      if (trim_before) text = TrimRight(text);
      Emit(TokenKind::kText, text, text_line);
      // Steps over the untrimmed length, since line_ has to count the newlines that trimming took
      // out of the text.
      Advance(end - pos_);
      if (open == std::string_view::npos) break;
      Advance(kLeft.size() + (trim_before ? 1 : 0));
      if (auto action = LexAction(trim_next); !action) return std::unexpected(action.error());
    }
    // The parser's lookahead relies on this last token, which is added for an empty source too.
    Emit(TokenKind::kEof, {}, line_);
    return std::move(tokens_);
  }

 private:
  void Emit(TokenKind kind, std::string_view text, int line, bool space_before = false) {
    // Text that is empty or was trimmed to nothing yields no token. The kind is tested as well
    // because kEof has empty text and must still be added.
    if (kind == TokenKind::kText && text.empty()) return;
    tokens_.push_back(Token{kind, text, line, space_before});
  }

  // The one place where pos_ changes, which keeps line_ the line of pos_. The caller must not pass
  // more than the bytes that remain.
  void Advance(std::size_t n) {
    const auto from = src_.begin() + static_cast<std::ptrdiff_t>(pos_);
    line_ += static_cast<int>(std::count(from, from + static_cast<std::ptrdiff_t>(n), '\n'));
    pos_ += n;
  }

  // Past the end this gives NUL, which is neither a digit nor a name byte, so a lookahead there
  // simply does not match.
  char At(std::size_t i) const { return i < src_.size() ? src_[i] : '\0'; }

  LexError Error(std::string message) const { return LexError{line_, std::move(message)}; }

  // Consumes "}}", or " -}}" when white space came just before, and records
  // whether the text after the action is to be trimmed.
  bool ConsumeRightDelim(bool after_space, bool& trim_next) {
    // The "-" is a marker only after white space: "{{1 -}}" trims, while in "{{1-}}" the "-" goes
    // on to LexItem, which rejects it.
    if (after_space && src_.compare(pos_, 3, "-}}") == 0) {
      trim_next = true;
      Advance(3);
      return true;
    }
    if (src_.compare(pos_, kRight.size(), kRight) == 0) {
      trim_next = false;
      Advance(kRight.size());
      return true;
    }
    return false;
  }

  std::size_t SkipSpace(std::size_t i) const {
    while (i < src_.size() && IsSpace(src_[i])) ++i;
    return i;
  }

  std::expected<void, LexError> LexAction(bool& trim_next) {
    const int start_line = line_;
    // SkipSpace stops at the end of the source at the latest, so compare gets a valid offset even
    // when nothing follows "{{".
    if (const std::size_t first = SkipSpace(pos_);
        src_.compare(first, kCommentOpen.size(), kCommentOpen) == 0) {
      // A comment is the whole action.
      const std::size_t close = src_.find(kCommentClose, first + kCommentOpen.size());
      if (close == std::string_view::npos) return std::unexpected(Error("unclosed comment"));
      Advance(close + kCommentClose.size() - pos_);
      const std::size_t after = SkipSpace(pos_);
      const bool spaced = after > pos_;
      Advance(after - pos_);
      if (ConsumeRightDelim(spaced, trim_next)) return {};
      return std::unexpected(Error("comment ends before closing delimiter"));
    }

    Emit(TokenKind::kLeftDelim, kLeft, start_line);
    bool space_before = false;
    while (true) {
      // Names the line of the "{{", which is more use than the end of the source, where the scan
      // ran out.
      if (pos_ >= src_.size()) return std::unexpected(LexError{start_line, "unclosed action"});
      if (IsSpace(src_[pos_])) {
        Advance(1);
        space_before = true;
        continue;
      }
      // Taken before the token is consumed, because a raw string can span lines and move line_.
      const int token_line = line_;
      const std::size_t start = pos_;
      // Tried before LexItem, which has no case for "}" and would reject the delimiter.
      if (ConsumeRightDelim(space_before, trim_next)) {
        Emit(TokenKind::kRightDelim, src_.substr(start, pos_ - start), token_line);
        return {};
      }
      auto kind = LexItem();
      if (!kind) return std::unexpected(kind.error());
      // The flag covers just the white space right before this token; the parser reads it to tell
      // "$x.A" from "$x .A".
      Emit(*kind, src_.substr(start, pos_ - start), token_line, space_before);
      space_before = false;
    }
  }

  // Consumes one token and returns its kind; the caller cuts the text out from the positions
  // before and after. No failing path moves pos_ first, so an error names the line where the token
  // starts.
  std::expected<TokenKind, LexError> LexItem() {
    const char c = src_[pos_];
    const char next = At(pos_ + 1);
    switch (c) {
      case '|':
        Advance(1);
        return TokenKind::kPipe;
      case '(':
        Advance(1);
        return TokenKind::kLeftParen;
      case ')':
        Advance(1);
        return TokenKind::kRightParen;
      case ',':
        Advance(1);
        return TokenKind::kComma;
      case '=':
        Advance(1);
        return TokenKind::kAssign;
      case ':':
        if (next != '=') return std::unexpected(Error("expected :="));
        Advance(2);
        return TokenKind::kDeclare;
      case '"':
        return LexQuoted();
      case '`':
        return LexRaw();
      case '$':
        Advance(1);
        while (pos_ < src_.size() && IsIdentChar(src_[pos_])) Advance(1);
        return TokenKind::kVariable;
      case '.':
        if (IsDigit(next)) return LexNumber();
        if (!IsIdentStart(next)) {
          Advance(1);
          return TokenKind::kDot;
        }
        // Takes ".A.B" as one token. A dot with no name after it is left to be the next token.
        while (At(pos_) == '.' && IsIdentStart(At(pos_ + 1))) {
          Advance(1);
          while (pos_ < src_.size() && IsIdentChar(src_[pos_])) Advance(1);
        }
        return TokenKind::kField;
      default:
        break;
    }
    if (IsDigit(c) || ((c == '-' || c == '+') && (IsDigit(next) || next == '.'))) {
      return LexNumber();
    }
    if (IsIdentStart(c)) {
      while (pos_ < src_.size() && IsIdentChar(src_[pos_])) Advance(1);
      return TokenKind::kIdentifier;
    }
    return std::unexpected(Error(fmt::format("unexpected {} in action", Describe(c))));
  }

  static std::string Describe(char c) {
    if (c >= 0x20 && c < 0x7f) return fmt::format("\"{}\"", c);
    return fmt::format("byte 0x{:02X}", static_cast<unsigned char>(c));
  }

  // Only finds the closing quote; the parser's Unquote decodes the escapes. A backslash hides the
  // byte after it, so an escaped quote does not close the string, while a bare newline makes it
  // unterminated.
  std::expected<TokenKind, LexError> LexQuoted() {
    for (std::size_t i = pos_ + 1; i < src_.size(); ++i) {
      const char c = src_[i];
      if (c == '\\') {
        ++i;
        continue;
      }
      if (c == '\n') break;
      if (c == '"') {
        Advance(i + 1 - pos_);
        return TokenKind::kString;
      }
    }
    return std::unexpected(Error("unterminated quoted string"));
  }

  std::expected<TokenKind, LexError> LexRaw() {
    const std::size_t close = src_.find('`', pos_ + 1);
    if (close == std::string_view::npos) {
      return std::unexpected(Error("unterminated raw quoted string"));
    }
    Advance(close + 1 - pos_);
    return TokenKind::kRawString;
  }

  // Takes the longest run that could belong to a number; the parser checks
  // its syntax. A sign after an exponent letter belongs to the number.
  std::expected<TokenKind, LexError> LexNumber() {
    const std::size_t start = pos_;
    if (src_[pos_] == '+' || src_[pos_] == '-') Advance(1);
    const std::string_view body = src_.substr(pos_);
    const bool hex = body.starts_with("0x") || body.starts_with("0X");
    while (pos_ < src_.size()) {
      const char c = src_[pos_];
      const char prev = src_[pos_ - 1];
      // "1.5e+3" is one number, but "0x1e+3" ends before the "+", because there the "e" is a digit
      // and only "p" starts an exponent.
      const bool exponent_sign =
          (c == '+' || c == '-') && pos_ > start &&
          (hex ? (prev == 'p' || prev == 'P') : (prev == 'e' || prev == 'E'));
      if (!IsIdentChar(c) && c != '.' && !exponent_sign) break;
      Advance(1);
    }
    return TokenKind::kNumber;
  }

  std::string_view src_;
  std::size_t pos_ = 0;
  int line_ = 1;
  std::vector<Token> tokens_;
};

// Compares whole identifier tokens after lexing, so ".end", "$if" and "iffy" keep the kinds they
// have.
void Classify(std::vector<Token>& tokens) {
  for (Token& t : tokens) {
    if (t.kind != TokenKind::kIdentifier) continue;
    if (t.text == "true" || t.text == "false") {
      t.kind = TokenKind::kBool;
    } else if (t.text == "nil") {
      t.kind = TokenKind::kNil;
    } else if (std::find(kKeywords.begin(), kKeywords.end(), t.text) != kKeywords.end()) {
      t.kind = TokenKind::kKeyword;
    }
  }
}

}  // namespace

std::expected<std::vector<Token>, LexError> Lex(std::string_view source) {
  auto tokens = Lexer(source).Run();
  if (tokens) Classify(*tokens);
  return tokens;
}

}  // namespace html::detail
