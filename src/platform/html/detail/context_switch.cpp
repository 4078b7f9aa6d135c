// Keywords matched a character at a time, and the tags in which one
// attribute changes what others hold: a <meta>'s http-equiv its content, a
// <link>'s rel its href, an SVG animation's attributeName its
// to/from/by/values.

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <optional>

#include "html/detail/context_steps.hpp"

namespace html::detail {
namespace {

constexpr std::string_view kAnimationRefusal =
    "an action in a value of an SVG animation of href, which would set a link's target "
    "unchecked";

// Names and keywords are in lower case because EqualsIgnoreCase and Feed lower only the page's
// side. Array slots a row leaves out are empty strings: RoleOf skips an empty dependent, and
// Matched cannot return an empty keyword.
constexpr std::array<SwitchingTag, 5> kSwitchingTags = {{
    // Its content becomes a delay and a URL the page is replaced with.
    {Element::kMeta, "http-equiv", {"refresh"}, {"content"}, ""},
    {Element::kLink,
     "rel",
     {"import"},
     {"href"},
     "an action in the href of a <link rel=import>, whose document would run in the page"},
    {Element::kBase,
     "",
     {},
     {"href"},
     "an action in <base href>, which decides where every relative URL of the page points, "
     "those of scripts too"},
    {Element::kAnimate,
     "attributename",
     {"href", "xlink:href"},
     {"to", "from", "by", "values"},
     kAnimationRefusal},
    {Element::kSet,
     "attributename",
     {"href", "xlink:href"},
     {"to", "from", "by", "values"},
     kAnimationRefusal},
}};

}  // namespace

// ---- Keywords ------------------------------------------------------------------

KeywordMatch Feed(KeywordMatch m, Keywords keywords, char ch) {
  for (std::size_t k = 0; k < keywords.size(); ++k) {
    // Bit k stands for keyword k, and the cast to eight bits leaves room for at most eight
    // keywords.
    const auto bit = static_cast<std::uint8_t>(1u << k);
    if ((m.ruled_out & bit) != 0) continue;
    // The length test comes first so that the index stays inside the keyword; it also rules out
    // "href" at the fifth character of "hrefs".
    if (m.length >= keywords[k].size() || keywords[k][m.length] != Lower(ch)) m.ruled_out |= bit;
  }
  // Stops at 255, since wrapping to 0 would make a long text look like one not yet begun.
  if (m.length < UINT8_MAX) ++m.length;
  return m;
}

bool AllRuledOut(KeywordMatch m, Keywords keywords) {
  return m.ruled_out == (1u << keywords.size()) - 1;
}

std::optional<std::size_t> Matched(KeywordMatch m, Keywords keywords) {
  for (std::size_t k = 0; k < keywords.size(); ++k) {
    // The bits alone would accept a prefix: after "ref" the keyword "refresh" is not ruled out,
    // but its size 7 is not the length 3.
    if ((m.ruled_out & (1u << k)) == 0 && m.length > 0 && keywords[k].size() == m.length) return k;
  }
  return std::nullopt;
}

// ---- Tags where one attribute changes what others hold ----------------------------

const SwitchingTag* SwitchingTagOf(Element element) {
  for (const SwitchingTag& tag : kSwitchingTags) {
    if (tag.element == element) return &tag;
  }
  return nullptr;
}

AttrRole RoleOf(Element element, std::string_view name) {
  const SwitchingTag* tag = SwitchingTagOf(element);
  if (tag == nullptr) return AttrRole::kNone;
  if (!tag->switch_attr.empty() && EqualsIgnoreCase(name, tag->switch_attr)) {
    return AttrRole::kSwitch;
  }
  for (const std::string_view dependent : tag->dependents) {
    if (!dependent.empty() && EqualsIgnoreCase(name, dependent)) return AttrRole::kDependent;
  }
  return AttrRole::kNone;
}

base::Result<void> CheckSwitchOrder(const Context& c) {
  if (!c.switched || !c.dependent_action) return {};
  // Needs an element listed in kSwitchingTags, as the pointer is not tested.
  const SwitchingTag& tag = *SwitchingTagOf(c.element);
  return base::Fail(
      fmt::format("in <{}>, {} comes after an action in an attribute whose meaning it may change; "
                  "write {} first",
                  ElementName(c.element), tag.switch_attr, tag.switch_attr));
}

Step EndSwitchWord(Context c) {
  // Turns the switch on but never off, so "import icon" leaves a link's rel switched after its
  // second word. An empty word, as between two blanks, matches nothing.
  if (Matched(c.word, SwitchingTagOf(c.element)->keywords)) c.switched = true;
  c.word = {};
  if (auto ok = CheckSwitchOrder(c); !ok) return std::unexpected(ok.error());
  return c;
}

Step AdvanceSwitchWords(Context c, std::string_view s) {
  const Keywords keywords = SwitchingTagOf(c.element)->keywords;
  for (const char ch : s) {
    if (!IsHtmlSpace(ch)) {
      c.word = Feed(c.word, keywords, ch);
      continue;
    }
    auto ended = EndSwitchWord(c);
    if (!ended) return ended;
    c = *ended;
  }
  // A word with no blank after it stays in c.word, so "ref" and "resh" in two calls still match;
  // the value's last word counts only once EndSwitchWord is called for it.
  return c;
}

}  // namespace html::detail
