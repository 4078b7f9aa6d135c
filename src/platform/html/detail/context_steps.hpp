#pragma once

// The pieces the context state machine of context.hpp is built from, shared
// by the files that each read one language of a page (context_html.cpp,
// context_js.cpp, context_css.cpp, context_url.cpp, context_switch.cpp), by
// the escaping policy (escape_policy.cpp), the join of branches
// (context_join.cpp) and the descriptions (context_describe.cpp). Nothing
// else includes it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "base/error.hpp"
#include "html/detail/context.hpp"

namespace html::detail {

// The context after some template text, or why the text leaves the output
// somewhere values could not be escaped.
using Step = base::Result<Context>;

// ---- Characters ------------------------------------------------------------------

inline bool IsHtmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
inline bool IsAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline bool StartsWithIgnoreCase(std::string_view s, std::string_view lower_prefix) {
  return s.size() >= lower_prefix.size() &&
         std::equal(lower_prefix.begin(), lower_prefix.end(), s.begin(),
                    [](char p, char c) { return Lower(c) == p; });
}
inline bool EqualsIgnoreCase(std::string_view s, std::string_view lower) {
  return s.size() == lower.size() && StartsWithIgnoreCase(s, lower);
}
// Characters that continue an element name once it has begun.
inline bool IsTagNameChar(char c) {
  return !IsHtmlSpace(c) && c != '/' && c != '>';
}
inline bool IsAttrNameChar(char c) {
  return IsTagNameChar(c) && c != '=';
}

// Position after the next unescaped `quote` in s[i:], or npos.
inline std::size_t FindUnescaped(std::string_view s, std::size_t i, char quote) {
  for (; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == quote) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// ---- States ----------------------------------------------------------------------

inline bool IsJsState(State s) {
  return s >= State::kJs && s <= State::kJsLineCmt;
}
inline bool IsCssState(State s) {
  return s >= State::kCss && s <= State::kCssBlockCmt;
}
inline bool IsUrlState(State s) {
  return s == State::kUrl || s == State::kCssDqUrl || s == State::kCssSqUrl || s == State::kCssUrl;
}

// ---- Keywords (context_switch.cpp) -----------------------------------------------

using Keywords = std::span<const std::string_view>;

KeywordMatch Feed(KeywordMatch m, Keywords keywords, char ch);
bool AllRuledOut(KeywordMatch m, Keywords keywords);
// The index of the keyword the text is, whole, if any.
std::optional<std::size_t> Matched(KeywordMatch m, Keywords keywords);

// ---- Tags where one attribute changes what others hold (context_switch.cpp) ------

struct SwitchingTag {
  Element element;
  std::string_view switch_attr;  // empty: the dependents are dangerous in every such tag
  std::array<std::string_view, 2> keywords;  // words of the switch's value that turn it on
  std::array<std::string_view, 4> dependents;
  // Why an action in a dependent is refused once the switch is on; empty
  // where such an action is escaped instead.
  std::string_view refusal;
};

// The switching tag `element` is, or null.
const SwitchingTag* SwitchingTagOf(Element element);
AttrRole RoleOf(Element element, std::string_view name);
// Fails once the switch is on after a value went into a dependent, whose
// escaping did not know it.
base::Result<void> CheckSwitchOrder(const Context& c);
// The end of a word of the switching attribute's value.
Step EndSwitchWord(Context c);
Step AdvanceSwitchWords(Context c, std::string_view s);

// ---- HTML (context_html.cpp) -----------------------------------------------------

std::string_view ElementName(Element e);
// Between the attributes of the tag `c` is in, keeping what its attributes
// so far established.
Context BetweenAttrs(const Context& c);
// The context at the start of an attribute value of `c.attr`.
Context ValueState(Context c, Delim delim);

// ---- URLs, srcset and refresh (context_url.cpp) ----------------------------------

void ResetUrl(Context& c);
void SettleScheme(Context& c, Scheme scheme);
Step AdvanceUrl(Context c, std::string_view s);
Context AdvanceSrcset(Context c, std::string_view s);
Step AdvanceRefresh(Context c, std::string_view s);

// ---- JavaScript (context_js.cpp) and CSS (context_css.cpp) -----------------------

Step AdvanceJs(Context c, std::string_view s);
Step AdvanceCss(Context c, std::string_view s);

}  // namespace html::detail
