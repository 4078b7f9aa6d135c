// JavaScript, in <script> and in event handler attributes: enough of its
// lexical grammar to know whether the output is in code, a string, a
// template literal, a regular expression or a comment, and in code whether
// a '/' would divide or start a regular expression.

#include <algorithm>
#include <array>
#include <cstdint>

#include "html/detail/context_steps.hpp"

namespace html::detail {
namespace {

bool IsJsIdentChar(char c) {
  return IsAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// After these words an expression starts, so a '/' begins a regexp.
bool PrecedesExpression(std::string_view word) {
  static constexpr std::array<std::string_view, 17> kWords = {
      "await",      "break", "case", "continue", "delete", "do",  "else",   "finally", "in",
      "instanceof", "new",   "of",   "return",   "throw",  "try", "typeof", "void"};
  return std::find(kWords.begin(), kWords.end(), word) != kWords.end() || word == "yield";
}

// Processes JavaScript code from s[i] up to the next change of state.
base::Result<std::size_t> JsCode(Context& c, std::string_view s, std::size_t i) {
  while (i < s.size()) {
    const char ch = s[i];
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    switch (ch) {
      case '"':
        c.state = State::kJsDqStr;
        return i + 1;
      case '\'':
        c.state = State::kJsSqStr;
        return i + 1;
      case '`':
        c.state = State::kJsTmplLit;
        return i + 1;
      case '/':
        if (next == '/') {
          c.state = State::kJsLineCmt;
          return i + 2;
        }
        if (next == '*') {
          c.state = State::kJsBlockCmt;
          return i + 2;
        }
        if (c.js_ctx == JsCtx::kRegexp) {
          c.state = State::kJsRegexp;
          c.regexp_class = false;
          return i + 1;
        }
        if (c.js_ctx == JsCtx::kUnknown) {
          return base::Fail(
              "'/' could start a division or a regular expression; branches before it disagree");
        }
        c.js_ctx = JsCtx::kRegexp;  // a division operator
        ++i;
        continue;
      case '{':
        if (c.substitutions > 0) ++c.braces[c.substitutions - 1];
        c.js_ctx = JsCtx::kRegexp;
        ++i;
        continue;
      case '}':
        if (c.substitutions > 0) {
          std::uint8_t& depth = c.braces[c.substitutions - 1];
          if (depth == 0) {
            --c.substitutions;
            c.state = State::kJsTmplLit;
            return i + 1;
          }
          --depth;
        }
        c.js_ctx = JsCtx::kRegexp;
        ++i;
        continue;
      case '<':
        if (s.substr(i).starts_with("<!--")) {
          c.state = State::kJsLineCmt;  // browsers read it as a line comment
          return i + 4;
        }
        c.js_ctx = JsCtx::kRegexp;
        ++i;
        continue;
      case ')':
      case ']':
        c.js_ctx = JsCtx::kDivOp;
        ++i;
        continue;
      case '+':
      case '-':
        if (next == ch) {  // ++ and -- end an operand more often than they start one
          c.js_ctx = JsCtx::kDivOp;
          i += 2;
          continue;
        }
        c.js_ctx = JsCtx::kRegexp;
        ++i;
        continue;
      default:
        break;
    }
    if (IsHtmlSpace(ch)) {
      ++i;
      continue;
    }
    const bool number = (ch >= '0' && ch <= '9') || (ch == '.' && next >= '0' && next <= '9');
    if (number || IsJsIdentChar(ch)) {
      // A whole word or number: after a value a '/' divides, after a
      // keyword such as "return" it starts a regexp.
      const std::size_t start = i;
      while (i < s.size() && (IsJsIdentChar(s[i]) || (number && s[i] == '.'))) ++i;
      c.js_ctx = !number && PrecedesExpression(s.substr(start, i - start)) ? JsCtx::kRegexp
                                                                           : JsCtx::kDivOp;
      continue;
    }
    c.js_ctx = JsCtx::kRegexp;  // any other punctuator
    ++i;
  }
  return i;
}

std::size_t FindLineEnd(std::string_view s, std::size_t i) {
  for (; i < s.size(); ++i) {
    if (s[i] == '\n' || s[i] == '\r') return i;
    // U+2028 and U+2029 end lines too.
    if (s.substr(i).starts_with("\xE2\x80\xA8") || s.substr(i).starts_with("\xE2\x80\xA9"))
      return i;
  }
  return std::string_view::npos;
}

}  // namespace

Step AdvanceJs(Context c, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    switch (c.state) {
      case State::kJs: {
        auto next = JsCode(c, s, i);
        if (!next) return std::unexpected(next.error());
        i = *next;
        break;
      }
      case State::kJsDqStr:
      case State::kJsSqStr: {
        const std::size_t end = FindUnescaped(s, i, c.state == State::kJsDqStr ? '"' : '\'');
        if (end == std::string_view::npos) return c;
        c.state = State::kJs;
        c.js_ctx = JsCtx::kDivOp;
        i = end;
        break;
      }
      case State::kJsTmplLit:
        for (; i < s.size(); ++i) {
          if (s[i] == '\\') {
            ++i;
          } else if (s[i] == '`') {
            c.state = State::kJs;
            c.js_ctx = JsCtx::kDivOp;
            ++i;
            break;
          } else if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '{') {
            if (c.substitutions == kMaxTemplateLiteralNesting) {
              return base::Fail("template literals nested too deeply");
            }
            c.braces[c.substitutions++] = 0;
            c.state = State::kJs;
            c.js_ctx = JsCtx::kRegexp;
            i += 2;
            break;
          }
        }
        break;
      case State::kJsRegexp:
        for (; i < s.size(); ++i) {
          const char ch = s[i];
          if (ch == '\\') {
            ++i;
          } else if (ch == '[') {
            c.regexp_class = true;
          } else if (ch == ']') {
            c.regexp_class = false;
          } else if (ch == '/' && !c.regexp_class) {
            c.state = State::kJs;
            c.js_ctx = JsCtx::kDivOp;
            ++i;
            break;
          }
        }
        break;
      case State::kJsBlockCmt: {
        const std::size_t end = s.find("*/", i);
        if (end == std::string_view::npos) return c;
        c.state = State::kJs;
        i = end + 2;
        break;
      }
      case State::kJsLineCmt: {
        const std::size_t end = FindLineEnd(s, i);
        if (end == std::string_view::npos) return c;
        c.state = State::kJs;
        c.js_ctx = JsCtx::kRegexp;
        i = end;
        break;
      }
      default:
        return c;
    }
  }
  return c;
}

}  // namespace html::detail
