#pragma once

// Where in an HTML document the output is at a given point of a template:
// the state of an HTML tokenizer, extended into the languages embedded in
// HTML (JavaScript, CSS, URLs) so that each action can be escaped for the
// exact place its value lands.

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "html/detail/escapers.hpp"

namespace html::detail {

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
  kRefresh,      // a refresh <meta>'s content before its URL begins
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

// What the text of a URL so far says about its scheme. A value may choose
// the scheme only when it starts the URL, where it is filtered; template
// text around it must not finish a scheme the value began, nor the value
// one the template began.
enum class Scheme : std::uint8_t {
  kOpen,       // only template text so far, which could still grow into a scheme
               // whose URLs run script or load a document (see scheme_match)
  kFromValue,  // a value wrote what may still be (the start of) the scheme
  kSettled,    // the scheme is decided, or can no longer be a dangerous one
  kScript,     // the template wrote a scheme whose URLs are script
};

// Where in a srcset attribute value the output is. Browsers read a run of
// non-blank characters as a candidate's URL, the rest up to a comma as its
// descriptors.
enum class SrcsetPosition : std::uint8_t {
  kStart,        // nothing yet: a value here may be the whole list
  kCandidate,    // before a later candidate's URL
  kInCandidate,  // in a candidate's URL or descriptors
};

// Where in the content of a refresh <meta> ("5; url=/next") the output is,
// until its URL begins.
enum class RefreshPosition : std::uint8_t {
  kDelay,       // the seconds, and blanks around them
  kSeparator,   // after the ';' or ',' that follows them
  kKeywordU,    // "u" of "url="
  kKeywordUr,   // "ur"
  kKeywordUrl,  // "url", and blanks after it
  kEquals,      // after "url=": the URL, perhaps quoted, starts here
};

// The part an attribute plays in a tag where one attribute changes what
// others hold: a <meta>'s http-equiv its content, a <link>'s rel its href,
// an SVG animation's attributeName its to/from/by/values.
enum class AttrRole : std::uint8_t { kNone, kSwitch, kDependent };

// Matches text against a few keywords at once, a character at a time, so
// that a keyword is recognised also when branches split its text.
struct KeywordMatch {
  std::uint8_t length = 0;     // characters matched so far
  std::uint8_t ruled_out = 0;  // bit i: the text is no longer a prefix of keyword i

  auto operator<=>(const KeywordMatch&) const = default;
};

// Whether a '/' in JavaScript would start a regular expression or divide.
enum class JsCtx : std::uint8_t { kRegexp, kDivOp, kUnknown };

// The element whose tag, or whose content after the tag, the output is in,
// where that matters: raw text elements, and tags in which one attribute
// changes what another holds.
enum class Element : std::uint8_t {
  kNone,
  kScript,
  kStyle,
  kTextarea,
  kTitle,
  kMeta,
  kLink,
  kBase,
  kAnimate,
  kSet,
};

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
  // In URLs: what the text so far says about the scheme, and while it is
  // kOpen, how far that text matches the schemes that must not arise.
  Scheme scheme = Scheme::kOpen;
  KeywordMatch scheme_match{};
  SrcsetPosition srcset = SrcsetPosition::kStart;
  RefreshPosition refresh = RefreshPosition::kDelay;
  // In a tag where one attribute changes what others hold: the part of the
  // attribute the output is at, whether the switching attribute says (or a
  // value in it may say) that the others hold something dangerous, and
  // whether a value went into one of the others before that was known.
  AttrRole role = AttrRole::kNone;
  bool switched = false;
  bool dependent_action = false;
  // In the switching attribute's value: the blank-separated word so far.
  KeywordMatch word{};

  auto operator<=>(const Context&) const = default;
};

// A readable description for error messages, such as
// "{url, double-quoted attribute value, query}".
std::string Describe(const Context& c);

// Feeds template text through the state machine. `out` receives what the
// page is to contain: the text without HTML comments. Fails with a message
// when the text leaves the output somewhere values could not be escaped.
base::Result<Context> AdvanceText(Context c, std::string_view text, std::string& out);

// Whether template text `next`, right after an action printed at `c`, ends
// the attribute value the action is in (after blanks, if quoted).
bool EndsAttrValue(const Context& c, std::string_view next);

// The escaping for an action printed at `c`, or why none is safe.
// `ends_value`: the template text right after the action ends the attribute
// value, so a value at its start is all of it.
base::Result<EscapeChain> ChainFor(const Context& c, bool ends_value);

// The context after an action printed at `c`.
Context AfterAction(Context c);

// Where an if/with/range branch starts from `c`. An attribute value that an
// action or branch begins is an unquoted one, whatever follows.
Context Nudge(Context c);

// The context after branches that ended in `a` and `b`, or why there is none.
base::Result<Context> Join(const Context& a, const Context& b);

}  // namespace html::detail
