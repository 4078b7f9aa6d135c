// Contexts described for error messages.

#include <fmt/format.h>

#include <array>
#include <string>

#include "html/detail/context_steps.hpp"

namespace html::detail {
namespace {

// Turns a context into a short braced phrase, starting with the name of its state and adding the
// details that apply there. Describe appends them in a fixed order: attribute quoting, URL part,
// JavaScript position, element, and whether an attribute name came from a value. A script context
// after an operand reads {js, expecting an operator, in <script>}. The result is only text for
// messages, and the context is left unchanged.
std::string_view StateName(State s) {
  switch (s) {
    case State::kText:
      return "text";
    case State::kRcdata:
      return "rcdata";
    case State::kTagName:
      return "element name";
    case State::kTag:
      return "tag";
    case State::kAttrName:
      return "attribute name";
    case State::kAfterName:
      return "after attribute name";
    case State::kBeforeValue:
      return "before attribute value";
    case State::kHtmlComment:
      return "html comment";
    case State::kAttr:
      return "attribute value";
    case State::kUrl:
      return "url";
    case State::kSrcset:
      return "srcset";
    case State::kRefresh:
      return "refresh";
    case State::kJs:
      return "js";
    case State::kJsDqStr:
      return "js double-quoted string";
    case State::kJsSqStr:
      return "js single-quoted string";
    case State::kJsTmplLit:
      return "js template literal";
    case State::kJsRegexp:
      return "js regexp";
    case State::kJsBlockCmt:
      return "js block comment";
    case State::kJsLineCmt:
      return "js line comment";
    case State::kCss:
      return "css";
    case State::kCssDqStr:
      return "css double-quoted string";
    case State::kCssSqStr:
      return "css single-quoted string";
    case State::kCssDqUrl:
      return "css double-quoted url";
    case State::kCssSqUrl:
      return "css single-quoted url";
    case State::kCssUrl:
      return "css url";
    case State::kCssBlockCmt:
      return "css block comment";
  }
  // Reached only by a value outside the enumerators; with no default label, compilers can warn
  // when a new state lacks a name.
  return "?";
}

}  // namespace

std::string Describe(const Context& c) {
  std::string s = "{";
  s += StateName(c.state);
  switch (c.delim) {
    case Delim::kDoubleQuote:
      s += ", double-quoted attribute";
      break;
    case Delim::kSingleQuote:
      s += ", single-quoted attribute";
      break;
    case Delim::kSpaceOrTagEnd:
      s += ", unquoted attribute";
      break;
    case Delim::kNone:
      break;
  }
  if (detail::IsUrlState(c.state)) {
    // Indexed by the numeric value of UrlPart, so the order must follow that enum: kQueryOrFrag is
    // 2 and picks "query". Reordering or adding enumerators means changing this array too.
    static constexpr std::array<std::string_view, 4> kParts = {"start", "path", "query",
                                                               "ambiguous part"};
    s += fmt::format(", {}", kParts[static_cast<std::size_t>(c.url_part)]);
  }
  if (c.state == State::kJs) {
    // Follows the order of JsCtx in the same way, with kUnknown, 2, giving "value or operator".
    // Strings, comments and other JavaScript states skip this, although js_ctx holds a value there
    // as well.
    static constexpr std::array<std::string_view, 3> kJs = {
        "expecting a value", "expecting an operator", "value or operator"};
    s += fmt::format(", {}", kJs[static_cast<std::size_t>(c.js_ctx)]);
  }
  if (c.element != Element::kNone) s += fmt::format(", in <{}>", detail::ElementName(c.element));
  // The state is checked as well because dynamic_name is also set in kTagName, where it means that
  // no element name has begun.
  if (c.state == State::kAttrName && c.dynamic_name) s += ", from a value";
  s += "}";
  return s;
}

}  // namespace html::detail
