#pragma once

// The functions that make a value safe for one place in a page. Escaping
// chooses a chain of them per action; the first step sees the value itself
// (its kind and any trust), the later ones the text the step before made.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "html/value.hpp"

namespace html::detail {

// What stands in for a value that is unsafe where it lands. It is harmless
// as an attribute name, a CSS value and (after "#") a URL.
inline constexpr std::string_view kUnsafeValue = "unsafe";
inline constexpr std::string_view kUnsafeUrl = "#unsafe";

enum class Escaper : std::uint8_t {
  kHtmlText,           // element content; trusted HTML passes
  kRcdata,             // title and textarea content; nothing passes
  kAttrName,           // a whole attribute name; trusted attributes pass
  kAttrNameNoSwitch,   // as kAttrName, in a tag where one attribute changes what others
                       // hold: none of those names either
  kAttrQuoted,         // inside a quoted attribute value
  kAttrUnquoted,       // inside an unquoted attribute value
  kAttrUnquotedStart,  // a whole unquoted value: an empty one becomes ""
  kUrlFilter,          // the start of a URL: only http, https, mailto schemes
  kUrlNormalize,       // the path of a URL: encode what a URL may not hold
  kUrlNoScheme,        // as kUrlNormalize where the scheme is still open: ':' encoded too
  kUrlQuery,           // a query or fragment part: encode all but unreserved
  kSrcset,             // a whole srcset candidate list
  kInSrcsetCandidate,  // inside one srcset candidate: commas and blanks encoded
  kJsValue,            // a JavaScript expression: the value as a literal
  kJsString,           // inside a JavaScript string or template literal
  kJsRegexp,           // inside a JavaScript regular expression literal
  kCssValue,           // a CSS value: only harmless tokens
  kCssString,          // inside a CSS string or url()
};

std::string_view EscaperName(Escaper e);

// The escaping of one action. `discard` drops the value (in comments).
struct EscapeChain {
  std::array<Escaper, 4> steps{};
  std::uint8_t size = 0;
  bool discard = false;

  void Add(Escaper e) { steps[size++] = e; }
  bool operator==(const EscapeChain&) const = default;
};

// Reused between actions so that escaping allocates only while its buffers
// grow.
struct EscapeBuffers {
  std::string a;
  std::string b;
  std::string print;
  // What is escaped for a writer that takes pieces rather than a string.
  std::string piece;
};

// AppendEscaped's road for every value but plain text with one HTML step;
// nothing else calls it.
void AppendChain(const EscapeChain& chain, const Value& value, EscapeBuffers& buffers,
                 std::string& out);

// Whether `e` escapes text exactly as element content is escaped: element
// text, title and textarea content, a quoted attribute value.
inline bool EscapesAsHtmlText(Escaper e) {
  return e == Escaper::kHtmlText || e == Escaper::kRcdata || e == Escaper::kAttrQuoted;
}

// Single escapers on text, also used by the built-in functions.
void EscapeHtml(std::string_view in, std::string& out);
void EscapeJsString(std::string_view in, std::string& out);
void EscapeUrlQuery(std::string_view in, std::string& out);

// The one way a printed value is escaped, whatever the output: `value`
// escaped by every step of `chain`, appended to `out` (the page's own
// string, or a piece for a writer that takes pieces), the last step
// escaping straight into it. Plain text into element content or a quoted
// attribute, most of what a page prints, goes straight to the HTML escaper,
// the one its chain comes to, without a call through the chain.
inline void AppendEscaped(const EscapeChain& chain, const Value& value, EscapeBuffers& buffers,
                          std::string& out) {
  if (chain.size == 1 && value.kind() == Kind::kText && EscapesAsHtmlText(chain.steps[0])) {
    EscapeHtml(value.Text(), out);
    return;
  }
  AppendChain(chain, value, buffers, out);
}

// The kind of content an attribute's value holds, from its name.
enum class AttrType : std::uint8_t { kNone, kScript, kStyle, kUrl, kSrcset, kHtml };
AttrType AttrTypeOf(std::string_view name);

}  // namespace html::detail
