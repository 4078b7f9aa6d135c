#pragma once

// Where in an HTML document the output is at a given point of a template:
// the state of an HTML tokenizer, extended into the languages embedded in
// HTML (JavaScript, CSS, URLs) so that each action can be escaped for the
// exact place its value lands.

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "html/escapers.hpp"

namespace html {

enum class State : std::uint8_t {
  kText,         // element content
  kRcdata,       // content of title or textarea: text, only the end tag ends it
  kTagName,      // just after an element name that the next text could extend
  kTag,          // inside a tag, before an attribute name
  kAttrName,     // just after an attribute name that the next text could extend
  kAfterName,    // after an attribute name and white space
  kBeforeValue,  // after "="
  kHtmlComment,  // inside <!-- -->, which the output leaves out
  kAttr,         // a plain attribute value
  kUrl,          // a URL attribute value
  kSrcset,       // a srcset attribute value
  kJs,           // JavaScript code
  kJsDqStr,      // "string"
  kJsSqStr,      // 'string'
  kJsTmplLit,    // `template literal`
  kJsRegexp,     // /regexp/
  kJsBlockCmt,   // /* comment */
  kJsLineCmt,    // // comment
  kCss,          // CSS code
  kCssDqStr,     // "string"
  kCssSqStr,     // 'string'
  kCssDqUrl,     // url("...")
  kCssSqUrl,     // url('...')
  kCssUrl,       // url(...)
  kCssBlockCmt,  // /* comment */
};

// How the attribute value the output is in ends.
enum class Delim : std::uint8_t { kNone, kDoubleQuote, kSingleQuote, kSpaceOrTagEnd };

// Which part of a URL the output is in.
enum class UrlPart : std::uint8_t {
  kNone,         // nothing of the URL yet: a value here chooses the scheme
  kPreQuery,     // the scheme, authority or path
  kQueryOrFrag,  // after '?' or '#'
  kUnknown,      // branches disagree, so actions here are refused
};

// Whether a '/' in JavaScript would start a regular expression or divide.
enum class JsCtx : std::uint8_t { kRegexp, kDivOp, kUnknown };

// The element whose content follows the tag being read.
enum class Element : std::uint8_t { kNone, kScript, kStyle, kTextarea, kTitle };

inline constexpr std::size_t kMaxTemplateLiteralNesting = 4;

struct Context {
  State state = State::kText;
  Delim delim = Delim::kNone;
  UrlPart url_part = UrlPart::kNone;
  JsCtx js_ctx = JsCtx::kRegexp;
  AttrType attr = AttrType::kNone;
  Element element = Element::kNone;
  // In kAttrName: the name came from a value, which must not be extended.
  bool dynamic_name = false;
  // In kJsRegexp: inside a [character class], where '/' does not end it.
  bool regexp_class = false;
  // Open ${ substitutions of template literals, and for each the depth of
  // braces opened inside it, so that the '}' which closes it is known.
  std::uint8_t substitutions = 0;
  std::array<std::uint8_t, kMaxTemplateLiteralNesting> braces{};

  auto operator<=>(const Context&) const = default;
};

// A readable description for error messages, such as
// "{url, double-quoted attribute value, query}".
std::string Describe(const Context& c);

// Feeds template text through the state machine. `out` receives what the
// page is to contain: the text without HTML comments. Fails with a message
// when the text leaves the output somewhere values could not be escaped.
std::expected<Context, std::string> AdvanceText(Context c, std::string_view text, std::string& out);

// The escaping for an action printed at `c`, or why none is safe.
std::expected<EscapeChain, std::string> ChainFor(const Context& c);

// The context after an action printed at `c`.
Context AfterAction(Context c);

// Where an if/with/range branch starts from `c`. An attribute value that an
// action or branch begins is an unquoted one, whatever follows.
Context Nudge(Context c);

// The context after branches that ended in `a` and `b`, or why there is none.
std::expected<Context, std::string> Join(const Context& a, const Context& b);

}  // namespace html
