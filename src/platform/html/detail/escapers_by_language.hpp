#pragma once

// The escapers of each language a page holds, which the escaping steps
// (escapers.cpp) call: HTML text and attribute names (escapers_html.cpp),
// URLs and srcset (escapers_url.cpp), JavaScript (escapers_js.cpp) and CSS
// (escapers_css.cpp), each beside the context_* file that reads that
// language. Each appends to `out`.

#include <cstdint>
#include <string>
#include <string_view>

#include "html/detail/escapers.hpp"
#include "html/value.hpp"

namespace html::detail {

// What the language escapers share (a namespace of its own, apart from the
// context readers' helpers of the same names).
namespace ascii_text {
inline constexpr char kHex[] = "0123456789ABCDEF";
inline constexpr char kLowerHex[] = "0123456789abcdef";
inline bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
inline char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// `a` in any case equals `b`, which is in lower case.
inline bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != b[i]) return false;
  }
  return true;
}
inline bool ContainsIgnoreCase(std::string_view haystack, std::string_view lower_needle) {
  if (lower_needle.size() > haystack.size()) return false;
  for (std::size_t i = 0; i + lower_needle.size() <= haystack.size(); ++i) {
    if (EqualsIgnoreCase(haystack.substr(i, lower_needle.size()), lower_needle)) return true;
  }
  return false;
}
}  // namespace ascii_text

// ---- HTML (escapers_html.cpp) ----
enum class HtmlMode : std::uint8_t {
  kText,       // element content and quoted attribute values
  kUnquoted,   // also white space and the characters that end or confuse an unquoted value
  kNormalize,  // as kText but keeping '&', for trusted markup whose entities stay entities
};
void EscapeHtmlMode(std::string_view in, std::string& out, HtmlMode mode);
// The text of trusted markup, its tags left out (for an attribute value).
void StripTags(std::string_view in, std::string& out);
void FilterAttrName(std::string_view name, std::string& out, bool in_switching_tag);

// ---- URLs and srcset (escapers_url.cpp) ----
void NormalizeUrl(std::string_view in, std::string& out, bool keep_colon = true);
void FilterUrl(std::string_view in, std::string& out);
void AppendSrcsetUrl(std::string_view url, std::string& out);
void FilterSrcset(std::string_view in, std::string& out);
void EscapeInSrcsetCandidate(std::string_view in, std::string& out);

// ---- JavaScript (escapers_js.cpp) ----
void EscapeJsMode(std::string_view in, std::string& out, bool regexp);
void AppendJsQuoted(std::string_view text, std::string& out);
// `v` as a JavaScript literal; `tmp` is scratch.
void JsValue(const Value& v, std::string& out, std::string& tmp);

// ---- CSS (escapers_css.cpp) ----
bool IsSafeCssValue(std::string_view v);
void EscapeCssString(std::string_view in, std::string& out);

}  // namespace html::detail
