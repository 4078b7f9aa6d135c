/*
 * Turns template source into trees by recursive descent over the tokens from Lex. ParseList
 * collects nodes until an end, an else or the end of input, and the caller decides whether that
 * ending fits; ParseBranch and ParseDefinition call back into it for their bodies. ParsePipeline
 * handles what stands inside an action: it parses the commands, checks them, resolves variables to
 * slots and compiles the result. Variable names live in scope_ while parsing, and a definition
 * gets a fresh one. The first error ends the whole parse, so failing paths leave depth_ and scope_
 * as they are.
 */
#include "html/detail/parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include "base/ascii.hpp"
#include "html/detail/compile.hpp"
#include "html/detail/lexer.hpp"
#include "html/detail/utf8.hpp"

namespace html::detail {
namespace {

// Deeper nesting than any real page needs; the limit keeps recursion in
// parsing, escaping and execution within the stack.
constexpr int kMaxNesting = 100;

// The message holds no position of its own; ParseTemplates puts the template's name and this line
// in front of it.
struct ParseError {
  int line;
  std::string message;
};

template <typename T>
using Parsed = std::expected<T, ParseError>;

// Returns a bare std::unexpected, which converts to a Parsed of whatever type the calling method
// returns.
std::unexpected<ParseError> Fail(int line, std::string message) {
  return std::unexpected(ParseError{line, std::move(message)});
}

// Empty text counts as blank.
bool IsBlank(std::string_view text) {
  return std::ranges::all_of(text, base::ascii::IsLineSpace);
}

// ---- Literals ----------------------------------------------------------------

int HexValue(char c) {
  // Also serves octal escapes, where Unquote rejects a digit that is not below the base, so "8" or
  // "f" fails there.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes the escapes of a quoted string token. The argument must still have both its quotes, as
// the lexer's tokens do, because one byte is cut from each end unseen. Errors carry no line; the
// callers add that of the token.
std::expected<std::string, std::string> Unquote(std::string_view quoted) {
  const std::string_view body = quoted.substr(1, quoted.size() - 2);
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i >= body.size()) return std::unexpected("invalid escape at end of string");
    const char e = body[i];
    switch (e) {
      case 'a':
        out.push_back('\a');
        continue;
      case 'b':
        out.push_back('\b');
        continue;
      case 'f':
        out.push_back('\f');
        continue;
      case 'n':
        out.push_back('\n');
        continue;
      case 'r':
        out.push_back('\r');
        continue;
      case 't':
        out.push_back('\t');
        continue;
      case 'v':
        out.push_back('\v');
        continue;
      case '\\':
      case '"':
      case '\'':
        out.push_back(e);
        continue;
      default:
        break;
    }
    int digits;
    int base;
    if (e == 'x') {
      digits = 2, base = 16;
    } else if (e == 'u') {
      digits = 4, base = 16;
    } else if (e == 'U') {
      digits = 8, base = 16;
    } else if (e >= '0' && e <= '7') {
      digits = 3, base = 8;
      --i;  // the first digit is part of the value
    } else {
      return std::unexpected(fmt::format("invalid escape \\{}", e));
    }
    // Each round steps to the next byte before reading it. For "\101" the index was moved back to
    // the backslash, so the loop reads 1, 0, 1 and gets 64 + 0 + 1 = 65, the letter A. Eight hex
    // digits fill 32 bits exactly, so the value cannot overflow.
    std::uint32_t value = 0;
    for (int k = 0; k < digits; ++k) {
      if (++i >= body.size()) return std::unexpected("invalid escape: too few digits");
      const int d = HexValue(body[i]);
      if (d < 0 || d >= base) return std::unexpected("invalid escape: bad digit");
      value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
    }
    if (e == 'x' || (e >= '0' && e <= '7')) {
      // Two hex digits cannot exceed 255, but three octal digits can: "\777" is 511.
      if (value > 0xFF) return std::unexpected("invalid escape: octal value over 255");
      out.push_back(static_cast<char>(value));  // a single byte
    } else {
      // Surrogates and values above 10FFFF are not characters and have no valid UTF-8 form.
      if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::unexpected("invalid escape: not a Unicode character");
      }
      AppendUtf8(out, value);
    }
  }
  return out;
}

// Converts a number token, whose syntax the lexer has not checked. The sign and the underscores
// are taken off first, then the prefix picks the base, and the digits are read as an unsigned
// magnitude to which the sign is applied last. The result is a double for a decimal with a point
// or an exponent, otherwise a signed 64-bit integer, or an unsigned one when only that can hold
// it.
std::expected<Value, std::string> ParseNumber(std::string_view text) {
  const std::string bad = fmt::format("bad number syntax: {}", text);
  std::string_view s = text;
  bool negative = false;
  if (s.starts_with('+') || s.starts_with('-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Underscores may separate digits; they carry no value.
  std::string digits;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '_') {
      digits.push_back(s[i]);
      continue;
    }
    // An underscore needs a neighbour on both sides that is not an underscore: "1_000" passes,
    // while "1_" and "1__0" are bad.
    const bool between = i > 0 && i + 1 < s.size() && s[i - 1] != '_' && s[i + 1] != '_';
    if (!between) return std::unexpected(bad);
  }
  if (digits.empty()) return std::unexpected(bad);
  int base = 10;
  std::string_view d = digits;
  // A lone "0" stays decimal. With more digits a leading zero means octal, so "017" is 15 and "08"
  // is bad syntax, but "01.5" has a point and stays a decimal 1.5.
  if (d.size() > 1 && d[0] == '0') {
    const char p = d[1];
    if (p == 'x' || p == 'X') {
      base = 16, d.remove_prefix(2);
    } else if (p == 'o' || p == 'O') {
      base = 8, d.remove_prefix(2);
    } else if (p == 'b' || p == 'B') {
      base = 2, d.remove_prefix(2);
    } else if (d.find_first_of(".eE") == std::string_view::npos) {
      base = 8, d.remove_prefix(1);
    }
  }
  // Limited to base 10 because "e" is a digit in hex: "0x1e" is the integer 30.
  const bool is_float = base == 10 && d.find_first_of(".eE") != std::string_view::npos;
  if (is_float) {
    double f = 0;
    const auto [end, ec] = std::from_chars(d.data(), d.data() + d.size(), f);
    if (ec != std::errc() || end != d.data() + d.size()) return std::unexpected(bad);
    return Value(negative ? -f : f);
  }
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(d.data(), d.data() + d.size(), magnitude, base);
  // Syntax is judged before range: on overflow from_chars still moves past all the digits, so a
  // number that is only too large gets to the range error. The empty test catches a bare "0x",
  // where the end pointer would match.
  if (d.empty() || end != d.data() + d.size()) return std::unexpected(bad);
  if (ec == std::errc::result_out_of_range) {
    return std::unexpected(fmt::format("number out of range: {}", text));
  }
  constexpr auto kMaxInt = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) {
    // Up to 9223372036854775807 the value is signed; anything larger that still fits 64 bits stays
    // unsigned.
    if (magnitude <= kMaxInt) return Value(static_cast<std::int64_t>(magnitude));
    return Value(magnitude);
  }
  if (magnitude <= kMaxInt) return Value(-static_cast<std::int64_t>(magnitude));
  // The smallest signed value has a magnitude one above the largest, so it cannot be made by
  // negating a signed number and is returned directly. A magnitude beyond that is out of range.
  if (magnitude == kMaxInt + 1) return Value(std::numeric_limits<std::int64_t>::min());
  return std::unexpected(fmt::format("number out of range: {}", text));
}

// Splits ".A.B" into "A" and "B". The chain must be empty or start with a dot, since the first
// byte of each round is dropped without a look; field tokens start with one.
std::vector<std::string> SplitFields(std::string_view chain) {
  std::vector<std::string> names;
  while (!chain.empty()) {
    chain.remove_prefix(1);  // '.'
    const std::size_t next = chain.find('.');
    names.emplace_back(chain.substr(0, next));
    chain = next == std::string_view::npos ? std::string_view() : chain.substr(next);
  }
  return names;
}

// Names a token for an error message. The end of input has no text to quote, and a closing
// delimiter is shown as "}}" even when it was written with a trim marker.
std::string Describe(const Token& t) {
  switch (t.kind) {
    case TokenKind::kEof:
      return "end of input";
    case TokenKind::kRightDelim:
      return "\"}}\"";
    case TokenKind::kText:
      return "text";
    default:
      return fmt::format("\"{}\"", t.text);
  }
}

// ---- Parser ------------------------------------------------------------------

// What ended a list of nodes.
enum class ListEnd { kEof, kEnd, kElse };

// Walks the tokens once; a parser is good for one Run. It keeps references to the tokens and the
// functions, so both must outlive it.
class Parser {
 public:
  Parser(std::string_view name, const std::vector<Token>& tokens, const FuncMap& funcs)
      : name_(name), tokens_(tokens), funcs_(funcs) {}

  Parsed<std::vector<std::unique_ptr<Tree>>> Run() {
    auto tree = NewTree(std::string(name_));
    auto list = ParseList(/*top_level=*/true);
    if (!list) return std::unexpected(list.error());
    // An end or else at the top level closes nothing. ParseList has just consumed that keyword, so
    // Prev() gives its line.
    if (list->second != ListEnd::kEof) {
      return Fail(Prev().line, fmt::format("unexpected {{{{{}}}}}",
                                           list->second == ListEnd::kEnd ? "end" : "else"));
    }
    FinishTree(*tree, std::move(list->first));
    // The main template goes last, after the definitions found inside it, and callers can take it
    // from the back.
    defined_.push_back(std::move(tree));
    return std::move(defined_);
  }

 private:
  // The variables and loops visible in one template body. Each definition has its own, so a
  // block's body can neither see the variables around it nor break out of a range around it.
  struct Scope {
    // Names in scope, where the index is the slot; "$" holds slot 0. Leaving a branch shortens the
    // list.
    std::vector<std::string> vars{"$"};
    // The most slots in use at one time, which does not shrink when names go out of scope.
    int frame_size = 1;
    int range_depth = 0;
    bool uses_variables = false;
  };

  // A definition has a name of its own but records the name of the template it was parsed from as
  // its source.
  std::unique_ptr<Tree> NewTree(std::string tree_name) {
    auto tree = std::make_unique<Tree>();
    tree->name = std::move(tree_name);
    tree->source = std::string(name_);
    return tree;
  }

  // Must run while scope_ is still that of the body just parsed, as the frame size is read from
  // it. A tree counts as empty when it has nothing but blank text; definitions leave no node, so a
  // template made only of them is empty too.
  void FinishTree(Tree& tree, std::unique_ptr<ListNode> root) {
    tree.empty = std::all_of(root->nodes.begin(), root->nodes.end(), [](const auto& n) {
      return n->kind == NodeKind::kText && IsBlank(static_cast<const TextNode&>(*n).text);
    });
    tree.root = std::move(root);
    tree.frame_size = scope_.frame_size;
    // A frame larger than 1 means that something was declared, which counts as use even if it is
    // never read.
    tree.uses_variables = scope_.uses_variables || scope_.frame_size > 1;
  }

  // Stops at the last token, which is kEof, so looking several tokens ahead near the end needs no
  // check by the caller.
  const Token& Peek(std::size_t ahead = 0) const {
    return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)];
  }
  // Stays on the final kEof once it is there, returning it again on each further call.
  const Token& Next() {
    const Token& t = tokens_[pos_];
    if (pos_ + 1 < tokens_.size()) ++pos_;
    return t;
  }
  const Token& Prev() const { return tokens_[pos_ > 0 ? pos_ - 1 : 0]; }

  // Consumes the token even when it is the wrong one, which does no harm because the parse ends
  // then.
  Parsed<void> Expect(TokenKind kind, std::string_view context) {
    const Token& t = Next();
    if (t.kind == kind) return {};
    const std::string want = kind == TokenKind::kRightDelim ? "\"}}\"" : "\")\"";
    return Fail(t.line,
                fmt::format("unexpected {} in {}; expected {}", Describe(t), context, want));
  }

  // Parses nodes up to {{end}}, {{else}} or the end of input, leaving the
  // position after the "end" or "else" keyword.
  Parsed<std::pair<std::unique_ptr<ListNode>, ListEnd>> ParseList(bool top_level) {
    auto list = std::make_unique<ListNode>(Peek().line);
    while (true) {
      const Token& t = Next();
      switch (t.kind) {
        case TokenKind::kEof:
          return std::pair(std::move(list), ListEnd::kEof);
        case TokenKind::kText:
          list->nodes.push_back(std::make_unique<TextNode>(t.line, std::string(t.text)));
          continue;
        case TokenKind::kLeftDelim:
          // Leaves the switch, not the loop: an action starts here and is parsed below.
          break;
        default:
          return Fail(t.line, fmt::format("unexpected {}", Describe(t)));
      }
      const Token& first = Peek();
      if (first.kind == TokenKind::kKeyword) {
        if (first.text == "end") {
          Next();
          return std::pair(std::move(list), ListEnd::kEnd);
        }
        if (first.text == "else") {
          Next();
          return std::pair(std::move(list), ListEnd::kElse);
        }
        auto node = ParseKeyword(t.line, top_level);
        if (!node) return std::unexpected(node.error());
        if (*node) list->nodes.push_back(std::move(*node));
        continue;
      }
      auto pipe = ParsePipeline(t.line, "command", TokenKind::kRightDelim, 1);
      if (!pipe) return std::unexpected(pipe.error());
      list->nodes.push_back(std::make_unique<ActionNode>(t.line, std::move(*pipe)));
    }
  }

  // Parses the action that starts with a keyword. Null for a define, whose
  // tree goes to the list of defined templates.
  Parsed<std::unique_ptr<Node>> ParseKeyword(int line, bool top_level) {
    // ParseList has already dealt with end and else, so a word matched by none of these tests is
    // break or continue.
    const std::string_view word = Next().text;
    if (word == "if") return ParseBranch(NodeKind::kIf, line);
    if (word == "with") return ParseBranch(NodeKind::kWith, line);
    if (word == "range") return ParseBranch(NodeKind::kRange, line);
    if (word == "template") return ParseTemplateCall(line);
    if (word == "block") return ParseBlock(line);
    if (word == "define") {
      // Only Run parses a list as top level; bodies do not, so a define cannot stand inside a
      // branch or another definition.
      if (!top_level) return Fail(line, "{{define}} is only allowed at the top level");
      auto defined = ParseDefinition(line, "define");
      if (!defined) return std::unexpected(defined.error());
      return nullptr;
    }
    // break or continue
    if (scope_.range_depth == 0)
      return Fail(line, fmt::format("{{{{{}}}}} outside {{{{range}}}}", word));
    if (auto ok = Expect(TokenKind::kRightDelim, fmt::format("{{{{{}}}}}", word)); !ok) {
      return std::unexpected(ok.error());
    }
    return std::make_unique<LoopControlNode>(
        word == "break" ? NodeKind::kBreak : NodeKind::kContinue, line);
  }

  // Knows just the three kinds ParseBranch is called with; anything but if and with is a range.
  static std::string_view KeywordOf(NodeKind kind) {
    switch (kind) {
      case NodeKind::kIf:
        return "if";
      case NodeKind::kWith:
        return "with";
      default:
        return "range";
    }
  }

  // Parses an if, with or range after its keyword, through its closing end. A variable declared in
  // the pipeline is visible in both the body and the else part; one declared in the body is
  // dropped before the else part. In "{{if $x := .A}}{{$y := 1}}{{else}}" the slots are 1 and 2,
  // and only $x is left after the else.
  Parsed<std::unique_ptr<Node>> ParseBranch(NodeKind kind, int line) {
    // The count is shared with definitions and parentheses. An "else if" adds a level too, because
    // it is parsed while the branch before it is still open, so a long chain can reach the limit
    // without looking nested.
    if (++depth_ > kMaxNesting) return Fail(line, "nesting too deep");
    const std::string_view keyword = KeywordOf(kind);
    const std::size_t vars_before = scope_.vars.size();
    auto pipe = ParsePipeline(line, fmt::format("{{{{{}}}}}", keyword), TokenKind::kRightDelim,
                              kind == NodeKind::kRange ? 2 : 1);
    if (!pipe) return std::unexpected(pipe.error());
    auto node = std::make_unique<BranchNode>(kind, line);
    node->pipe = std::move(*pipe);

    // Raised after the pipeline and lowered before the else part, so a break in a range's else
    // part belongs to a range further out, or is an error if there is none.
    if (kind == NodeKind::kRange) ++scope_.range_depth;
    const std::size_t vars_in_body = scope_.vars.size();
    auto list = ParseList(false);
    if (kind == NodeKind::kRange) --scope_.range_depth;
    if (!list) return std::unexpected(list.error());
    scope_.vars.resize(vars_in_body);
    node->list = std::move(list->first);

    if (list->second == ListEnd::kEof)
      return Fail(line, fmt::format("unclosed {{{{{}}}}}", keyword));
    bool chained = false;
    if (list->second == ListEnd::kElse) {
      const Token& after_else = Peek();
      // Only the branch's own keyword chains: "{{else with}}" inside an if falls through to the
      // plain else, which then fails for want of "}}".
      chained = kind != NodeKind::kRange && after_else.kind == TokenKind::kKeyword &&
                after_else.text == keyword;
      if (chained) {
        // "else if" and "else with" open a branch that shares this one's
        // {{end}}, which the nested branch consumes.
        const int chain_line = after_else.line;
        // ParseBranch expects to start after the keyword, which ParseKeyword consumes in the
        // ordinary case.
        Next();
        auto nested = ParseBranch(kind, chain_line);
        if (!nested) return std::unexpected(nested.error());
        node->else_list = std::make_unique<ListNode>(chain_line);
        node->else_list->nodes.push_back(std::move(*nested));
      } else {
        if (auto ok = Expect(TokenKind::kRightDelim, "{{else}}"); !ok) {
          return std::unexpected(ok.error());
        }
        auto else_list = ParseList(false);
        if (!else_list) return std::unexpected(else_list.error());
        scope_.vars.resize(vars_in_body);
        if (else_list->second == ListEnd::kElse) {
          return Fail(Prev().line,
                      fmt::format("more than one {{{{else}}}} in {{{{{}}}}}", keyword));
        }
        if (else_list->second == ListEnd::kEof) {
          return Fail(line, fmt::format("unclosed {{{{{}}}}}", keyword));
        }
        node->else_list = std::move(else_list->first);
      }
    }
    // ParseList stops right after the word "end", so the "}}" is still to be read. In a chain the
    // nested branch has read both.
    if (!chained) {
      if (auto ok = Expect(TokenKind::kRightDelim, "{{end}}"); !ok)
        return std::unexpected(ok.error());
    }
    // Frees the slots of this branch's variables, which later declarations then use again.
    scope_.vars.resize(vars_before);
    --depth_;
    return node;
  }

  // The name has to be a literal, since definitions are named while parsing. Escapes are decoded
  // in a quoted name but not in a raw one.
  Parsed<std::string> ParseTemplateName(std::string_view context) {
    const Token& t = Next();
    if (t.kind != TokenKind::kString && t.kind != TokenKind::kRawString) {
      return Fail(t.line, fmt::format("expected a quoted template name in {}, found {}", context,
                                      Describe(t)));
    }
    if (t.kind == TokenKind::kRawString) return std::string(t.text.substr(1, t.text.size() - 2));
    auto name = Unquote(t.text);
    if (!name) return Fail(t.line, name.error());
    return std::move(*name);
  }

  Parsed<std::unique_ptr<Node>> ParseTemplateCall(int line) {
    auto name = ParseTemplateName("{{template}}");
    if (!name) return std::unexpected(name.error());
    // Stays null when the call passes no data, as in {{template "t"}}.
    std::shared_ptr<const Pipeline> pipe;
    if (Peek().kind != TokenKind::kRightDelim) {
      auto p = ParsePipeline(line, "{{template}}", TokenKind::kRightDelim, 0);
      if (!p) return std::unexpected(p.error());
      pipe = std::move(*p);
    } else {
      Next();
    }
    return std::make_unique<TemplateNode>(line, std::move(*name), std::move(pipe));
  }

  // {{define "name"}} or {{block "name" pipeline}}: a body up to {{end}}
  // that becomes a template of its own. Returns the name.
  Parsed<std::string> ParseDefinition(int line, std::string_view keyword,
                                      std::shared_ptr<const Pipeline>* block_pipe = nullptr) {
    const std::string context = fmt::format("{{{{{}}}}}", keyword);
    auto name = ParseTemplateName(context);
    if (!name) return std::unexpected(name.error());
    // A block's pipeline belongs to the place where the block stands, so it is parsed before the
    // scope is replaced and can use the variables there.
    if (block_pipe != nullptr) {
      auto p = ParsePipeline(line, context, TokenKind::kRightDelim, 0);
      if (!p) return std::unexpected(p.error());
      *block_pipe = std::move(*p);
    } else if (auto ok = Expect(TokenKind::kRightDelim, context); !ok) {
      return std::unexpected(ok.error());
    }
    if (++depth_ > kMaxNesting) return Fail(line, "nesting too deep");
    // The body starts with "$" alone and no range around it. The outer scope comes back only after
    // FinishTree has read this one, while depth_ carries on, since the recursion is just as deep.
    Scope outer = std::exchange(scope_, Scope{});
    auto body = ParseList(false);
    if (!body) return std::unexpected(body.error());
    if (body->second != ListEnd::kEnd) {
      return Fail(line, body->second == ListEnd::kEof
                            ? fmt::format("unclosed {}", context)
                            : fmt::format("unexpected {{{{else}}}} in {}", context));
    }
    if (auto ok = Expect(TokenKind::kRightDelim, "{{end}}"); !ok)
      return std::unexpected(ok.error());
    auto tree = NewTree(*name);
    FinishTree(*tree, std::move(body->first));
    // Added when its body is complete, so a block nested in this definition comes before it in the
    // list.
    defined_.push_back(std::move(tree));
    scope_ = std::move(outer);
    --depth_;
    return std::move(*name);
  }

  // A block is a definition and a call to it in the same place: the body goes to defined_, and the
  // node returned here calls it with the block's pipeline.
  Parsed<std::unique_ptr<Node>> ParseBlock(int line) {
    std::shared_ptr<const Pipeline> pipe;
    auto name = ParseDefinition(line, "block", &pipe);
    if (!name) return std::unexpected(name.error());
    return std::make_unique<TemplateNode>(line, std::move(*name), std::move(pipe));
  }

  // The slot of the variable `name`, which the tree then uses, or -1.
  int FindVariable(std::string_view name) {
    // Searches from the newest name back, so an inner declaration hides an outer one of the same
    // name.
    for (std::size_t i = scope_.vars.size(); i-- > 0;) {
      if (scope_.vars[i] == name) {
        scope_.uses_variables = true;
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  // Adds a slot even if the name exists already; the old one is hidden, not overwritten. Two ifs
  // in a row that declare one variable each both get slot 1, and the frame size is 2.
  int DeclareVariable(std::string name) {
    scope_.vars.push_back(std::move(name));
    const int slot = static_cast<int>(scope_.vars.size()) - 1;
    scope_.frame_size = std::max(scope_.frame_size, slot + 1);
    return slot;
  }

  // Parses a pipeline up to and including `end`. `max_decls` is how many
  // variables it may declare (two in a range: "$i, $e := ...").
  Parsed<std::shared_ptr<const Pipeline>> ParsePipeline(int line, std::string_view context,
                                                        TokenKind end, int max_decls) {
    auto pipe = std::make_shared<Pipeline>();
    pipe->line = line;
    std::vector<std::string> declared;
    if (max_decls > 0 && Peek().kind == TokenKind::kVariable) {
      // Looks ahead without consuming, because a pipeline may also begin by reading a variable:
      // "$x | f" declares nothing, "$x := f" does.
      const bool single = Peek(1).kind == TokenKind::kDeclare || Peek(1).kind == TokenKind::kAssign;
      const bool pair = max_decls >= 2 && Peek(1).kind == TokenKind::kComma &&
                        Peek(2).kind == TokenKind::kVariable &&
                        (Peek(3).kind == TokenKind::kDeclare || Peek(3).kind == TokenKind::kAssign);
      if (single || pair) {
        declared.emplace_back(Next().text);
        if (pair) {
          Next();  // ','
          declared.emplace_back(Next().text);
        }
        pipe->is_assign = Next().kind == TokenKind::kAssign;
      }
    }
    while (true) {
      const Token& t = Peek();
      if (t.kind == end) {
        Next();
        break;
      }
      // A "}}" inside parentheses means the "(" was not closed. When "}}" is itself the wanted
      // end, the test above has already taken it.
      if (t.kind == TokenKind::kEof || (t.kind == TokenKind::kRightDelim && end != t.kind)) {
        return Fail(t.line,
                    fmt::format("unclosed {} in {}",
                                end == TokenKind::kRightParen ? "\"(\"" : "action", context));
      }
      auto command = ParseCommand(end, context);
      if (!command) return std::unexpected(command.error());
      pipe->commands.push_back(std::move(*command));
      if (Peek().kind == TokenKind::kPipe) {
        Next();
        // Without this check "f |" would be accepted as plain "f", as the loop would see the end
        // and stop.
        if (Peek().kind == end) return Fail(Peek().line, "missing command after \"|\"");
      }
    }
    if (pipe->commands.empty()) return Fail(line, fmt::format("missing value for {}", context));
    // Comes before compiling, so CompilePipeline is given only commands that keep these rules.
    if (auto ok = CheckPipeline(*pipe); !ok) return std::unexpected(ok.error());
    // Done after the commands are parsed, so the new name is not visible in its own value: "$x :=
    // $x" reads an earlier $x, or fails if there is none. An assignment needs a variable that is
    // in scope.
    for (const std::string& var : declared) {
      if (pipe->is_assign) {
        const int slot = FindVariable(var);
        if (slot < 0) return Fail(line, fmt::format("undefined variable \"{}\"", var));
        pipe->decls.push_back(slot);
      } else {
        pipe->decls.push_back(DeclareVariable(var));
      }
    }
    // Last, when the commands and the slots they are stored to are final.
    pipe->program = CompilePipeline(*pipe);
    return pipe;
  }

  // Enforces what the grammar alone lets through: each command after a "|" must be a function,
  // only a function takes arguments, and nil cannot stand as a command. So ".A | .B" and "1 2"
  // fail, while nil as a function's argument passes. ParseCommand returns no command without
  // operands, so front() has something to give.
  Parsed<void> CheckPipeline(const Pipeline& pipe) {
    for (std::size_t i = 0; i < pipe.commands.size(); ++i) {
      const Command& c = pipe.commands[i];
      const Expr& first = c.args.front();
      const bool callable = first.kind == ExprKind::kFunction;
      if (i > 0 && !callable) {
        return Fail(first.line,
                    fmt::format("cannot pipe into {}: only a function takes piped values",
                                DescribeExpr(first)));
      }
      if (!callable && c.args.size() > 1) {
        return Fail(first.line, fmt::format("cannot give arguments to {}: it is not a function",
                                            DescribeExpr(first)));
      }
      if (first.kind == ExprKind::kConstant && first.constant.IsNull()) {
        return Fail(first.line, "nil is not a command");
      }
    }
    return {};
  }

  // Describes an operand that is not a function, as the callers make sure; the default covers
  // parentheses with or without fields after them.
  static std::string DescribeExpr(const Expr& e) {
    switch (e.kind) {
      case ExprKind::kDot:
        return "\".\"";
      case ExprKind::kField: {
        std::string s;
        for (const auto& f : e.fields) s += "." + f;
        return fmt::format("\"{}\"", s);
      }
      case ExprKind::kVariable:
        return fmt::format("\"{}\"", e.name);
      case ExprKind::kConstant:
        return "a constant";
      default:
        return "a parenthesized value";
    }
  }

  Parsed<Command> ParseCommand(TokenKind end, std::string_view context) {
    Command command;
    while (true) {
      const Token& t = Peek();
      if (t.kind == end || t.kind == TokenKind::kPipe) break;
      // Left unconsumed, so that ParsePipeline sees a "}}" met inside parentheses and reports the
      // missing ")".
      if (t.kind == TokenKind::kEof || t.kind == TokenKind::kRightDelim) break;
      auto operand = ParseOperand(context);
      if (!operand) return std::unexpected(operand.error());
      command.args.push_back(std::move(*operand));
    }
    if (command.args.empty()) return Fail(Peek().line, fmt::format("empty command in {}", context));
    return command;
  }

  // Field names right after an operand, with no space between: $x.A.B,
  // (pipeline).A.
  std::vector<std::string> TrailingFields() {
    std::vector<std::string> fields;
    // The space decides: "f $x.A" passes one argument, "f $x .A" passes two.
    while (Peek().kind == TokenKind::kField && !Peek().space_before) {
      for (auto& f : SplitFields(Next().text)) fields.push_back(std::move(f));
    }
    return fields;
  }

  // Parses one operand: a single token with the fields attached to it, or a pipeline in
  // parentheses. The token reference stays valid across further calls to Next, because the token
  // list does not change during the parse.
  Parsed<Expr> ParseOperand(std::string_view context) {
    const Token& t = Next();
    Expr e{};
    e.line = t.line;
    switch (t.kind) {
      case TokenKind::kDot:
        e.kind = ExprKind::kDot;
        break;
      case TokenKind::kField:
        e.kind = ExprKind::kField;
        e.fields = SplitFields(t.text);
        break;
      case TokenKind::kVariable: {
        e.kind = ExprKind::kVariable;
        e.name = std::string(t.text);
        // Resolved to a slot now, so an unknown variable is an error when parsing, not when
        // running.
        e.slot = FindVariable(t.text);
        if (e.slot < 0) return Fail(t.line, fmt::format("undefined variable \"{}\"", t.text));
        e.fields = TrailingFields();
        break;
      }
      case TokenKind::kIdentifier: {
        e.kind = ExprKind::kFunction;
        e.name = std::string(t.text);
        // The caller's functions are looked up first, so one with the name of a builtin takes its
        // place.
        if (const auto it = funcs_.find(t.text); it != funcs_.end()) {
          // Points into the caller's map, so the map must outlive the trees and this entry must
          // stay in it.
          e.function = &it->second;
        } else {
          e.builtin = FindBuiltin(t.text);
          if (e.builtin == Builtin::kNone) {
            return Fail(t.line, fmt::format("function \"{}\" not defined", t.text));
          }
        }
        break;
      }
      case TokenKind::kString: {
        auto text = Unquote(t.text);
        if (!text) return Fail(t.line, text.error());
        e.kind = ExprKind::kConstant;
        e.constant = Value(std::move(*text));
        break;
      }
      case TokenKind::kRawString:
        e.kind = ExprKind::kConstant;
        e.constant = Value(std::string(t.text.substr(1, t.text.size() - 2)));
        break;
      case TokenKind::kNumber: {
        auto number = ParseNumber(t.text);
        if (!number) return Fail(t.line, number.error());
        e.kind = ExprKind::kConstant;
        e.constant = std::move(*number);
        break;
      }
      case TokenKind::kBool:
        e.kind = ExprKind::kConstant;
        e.constant = Value(t.text == "true");
        break;
      case TokenKind::kNil:
        // No value is set: the constant stays as initialized, which is what the IsNull test in
        // CheckPipeline looks for.
        e.kind = ExprKind::kConstant;
        break;
      case TokenKind::kLeftParen: {
        if (++depth_ > kMaxNesting) return Fail(t.line, "nesting too deep");
        // One declaration is allowed here as well. Its name stays in scope after the ")", until
        // the surrounding branch or body ends.
        auto inner = ParsePipeline(t.line, context, TokenKind::kRightParen, 1);
        --depth_;
        if (!inner) return std::unexpected(inner.error());
        e.pipe = std::move(*inner);
        e.fields = TrailingFields();
        e.kind = e.fields.empty() ? ExprKind::kPipe : ExprKind::kChain;
        break;
      }
      default:
        return Fail(t.line, fmt::format("unexpected {} in {}", Describe(t), context));
    }
    // Variables and parentheses have taken their fields by now, so this catches a field stuck to
    // anything else. Without it "f.A" would be read as f with the argument .A.
    if (Peek().kind == TokenKind::kField && !Peek().space_before) {
      return Fail(Peek().line,
                  fmt::format("unexpected {} after {}", Describe(Peek()), Describe(t)));
    }
    return e;
  }

  std::string_view name_;
  const std::vector<Token>& tokens_;
  const FuncMap& funcs_;
  std::size_t pos_ = 0;
  // Open branches, definitions and parentheses together, held to kMaxNesting.
  int depth_ = 0;
  Scope scope_;
  // Finished trees in the order in which their bodies end. Names are not compared, so two
  // definitions with the same name both stay in the list.
  std::vector<std::unique_ptr<Tree>> defined_;
};

}  // namespace

// Lexes, parses and gives errors of both steps the same form, "template: name:line: message".
// Text, names and literals are copied out of the tokens as strings, so the trees do not depend on
// the token list, which ends with this call. For a template that defines "t" and then calls it,
// the result is the tree of "t" followed by the main one.
base::Result<std::vector<std::unique_ptr<Tree>>> ParseTemplates(std::string_view name,
                                                                std::string_view text,
                                                                const FuncMap& funcs) {
  auto tokens = Lex(text);
  if (!tokens) {
    return base::Fail(
        fmt::format("template: {}:{}: {}", name, tokens.error().line, tokens.error().message));
  }
  auto trees = Parser(name, *tokens, funcs).Run();
  if (!trees) {
    return base::Fail(
        fmt::format("template: {}:{}: {}", name, trees.error().line, trees.error().message));
  }
  return std::move(*trees);
}

}  // namespace html::detail
