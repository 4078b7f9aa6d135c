#include "html/detail/context.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <utility>

#include "html/detail/entities.hpp"

namespace html {
namespace {

using Step = base::Result<Context>;

bool IsHtmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
bool IsAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool StartsWithIgnoreCase(std::string_view s, std::string_view lower_prefix) {
  return s.size() >= lower_prefix.size() &&
         std::equal(lower_prefix.begin(), lower_prefix.end(), s.begin(),
                    [](char p, char c) { return Lower(c) == p; });
}
// Characters that continue an element name once it has begun.
bool IsTagNameChar(char c) {
  return !IsHtmlSpace(c) && c != '/' && c != '>';
}
bool IsAttrNameChar(char c) {
  return IsTagNameChar(c) && c != '=';
}

std::string_view ElementName(Element e) {
  switch (e) {
    case Element::kScript:
      return "script";
    case Element::kStyle:
      return "style";
    case Element::kTextarea:
      return "textarea";
    case Element::kTitle:
      return "title";
    case Element::kMeta:
      return "meta";
    case Element::kLink:
      return "link";
    case Element::kBase:
      return "base";
    case Element::kAnimate:
      return "animate";
    case Element::kSet:
      return "set";
    case Element::kNone:
      break;
  }
  return "";
}

Element ElementOf(std::string_view name) {
  for (const Element e :
       {Element::kScript, Element::kStyle, Element::kTextarea, Element::kTitle, Element::kMeta,
        Element::kLink, Element::kBase, Element::kAnimate, Element::kSet}) {
    const std::string_view n = ElementName(e);
    if (name.size() == n.size() && StartsWithIgnoreCase(name, n)) return e;
  }
  return Element::kNone;
}

// ---- Keywords ------------------------------------------------------------------

using Keywords = std::span<const std::string_view>;

KeywordMatch Feed(KeywordMatch m, Keywords keywords, char ch) {
  for (std::size_t k = 0; k < keywords.size(); ++k) {
    const auto bit = static_cast<std::uint8_t>(1u << k);
    if ((m.ruled_out & bit) != 0) continue;
    if (m.length >= keywords[k].size() || keywords[k][m.length] != Lower(ch)) m.ruled_out |= bit;
  }
  if (m.length < UINT8_MAX) ++m.length;
  return m;
}

bool AllRuledOut(KeywordMatch m, Keywords keywords) {
  return m.ruled_out == (1u << keywords.size()) - 1;
}

// The index of the keyword the text is, whole, if any.
std::optional<std::size_t> Matched(KeywordMatch m, Keywords keywords) {
  for (std::size_t k = 0; k < keywords.size(); ++k) {
    if ((m.ruled_out & (1u << k)) == 0 && m.length > 0 && keywords[k].size() == m.length) return k;
  }
  return std::nullopt;
}

// ---- Tags where one attribute changes what others hold ----------------------------

struct SwitchingTag {
  Element element;
  std::string_view switch_attr;  // empty: the dependents are dangerous in every such tag
  std::array<std::string_view, 2> keywords;  // words of the switch's value that turn it on
  std::array<std::string_view, 4> dependents;
  // Why an action in a dependent is refused once the switch is on; empty
  // where such an action is escaped instead.
  std::string_view refusal;
};

constexpr std::string_view kAnimationRefusal =
    "an action in a value of an SVG animation of href, which would set a link's target "
    "unchecked";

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

const SwitchingTag* SwitchingTagOf(Element element) {
  for (const SwitchingTag& tag : kSwitchingTags) {
    if (tag.element == element) return &tag;
  }
  return nullptr;
}

bool EqualsIgnoreCase(std::string_view s, std::string_view lower) {
  return s.size() == lower.size() && StartsWithIgnoreCase(s, lower);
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

// Fails once the switch is on after a value went into a dependent, whose
// escaping did not know it.
base::Result<void> CheckSwitchOrder(const Context& c) {
  if (!c.switched || !c.dependent_action) return {};
  const SwitchingTag& tag = *SwitchingTagOf(c.element);
  return base::Fail(
      fmt::format("in <{}>, {} comes after an action in an attribute whose meaning it may change; "
                  "write {} first",
                  ElementName(c.element), tag.switch_attr, tag.switch_attr));
}

// The end of a word of the switching attribute's value.
Step EndSwitchWord(Context c) {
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
  return c;
}

// The context of an element's content once its start tag has closed.
Context Content(Element element) {
  Context c;
  switch (element) {
    case Element::kScript:
      c.state = State::kJs;
      break;
    case Element::kStyle:
      c.state = State::kCss;
      break;
    case Element::kTextarea:
    case Element::kTitle:
      c.state = State::kRcdata;
      break;
    default:
      return c;  // ordinary content
  }
  c.element = element;
  return c;
}

// The start of a tag. A <base> href is dangerous whatever the tag holds.
Context InTag(Element element) {
  Context c;
  c.state = State::kTag;
  c.element = element;
  c.switched = element == Element::kBase;
  return c;
}

// Between the attributes of the tag `c` is in, keeping what its attributes
// so far established.
Context BetweenAttrs(const Context& c) {
  Context next = InTag(c.element);
  next.switched = c.switched;
  next.dependent_action = c.dependent_action;
  return next;
}

void ResetUrl(Context& c) {
  c.url_part = UrlPart::kNone;
  c.scheme = Scheme::kOpen;
  c.scheme_match = {};
}

// The context at the start of an attribute value of `c.attr`.
Context ValueState(Context c, Delim delim) {
  c.delim = delim;
  ResetUrl(c);
  c.js_ctx = JsCtx::kRegexp;
  c.dynamic_name = false;
  c.srcset = SrcsetPosition::kStart;
  c.refresh = RefreshPosition::kDelay;
  c.word = {};
  switch (c.attr) {
    case AttrType::kNone:
    case AttrType::kHtml:
      c.state = State::kAttr;
      break;
    case AttrType::kScript:
      c.state = State::kJs;
      break;
    case AttrType::kStyle:
      c.state = State::kCss;
      break;
    case AttrType::kUrl:
      c.state = State::kUrl;
      break;
    case AttrType::kSrcset:
      c.state = State::kSrcset;
      break;
  }
  if (c.element == Element::kMeta && c.role == AttrRole::kDependent && c.switched) {
    c.state = State::kRefresh;
  }
  return c;
}

bool IsJsState(State s) {
  return s >= State::kJs && s <= State::kJsLineCmt;
}
bool IsCssState(State s) {
  return s >= State::kCss && s <= State::kCssBlockCmt;
}
bool IsUrlState(State s) {
  return s == State::kUrl || s == State::kCssDqUrl || s == State::kCssSqUrl || s == State::kCssUrl;
}

// ---- URLs ----------------------------------------------------------------------

// Schemes whose URLs run script or load a document made from the URL itself;
// the first two are script. A value never completes one of them.
constexpr std::array<std::string_view, 3> kDangerousSchemes = {"javascript", "vbscript", "data"};
constexpr std::size_t kScriptSchemes = 2;

bool IsSchemeChar(char c) {
  return IsAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

constexpr std::string_view kScriptUrlAction =
    "an action in a URL whose scheme, written by the template, runs script (javascript: or "
    "vbscript:); pass the value through an event handler attribute or a data- attribute "
    "instead";

void AdvanceUrlPart(Context& c, char ch) {
  if (c.url_part == UrlPart::kQueryOrFrag) return;
  if (ch == '?' || ch == '#') {
    c.url_part = UrlPart::kQueryOrFrag;
  } else if (c.url_part == UrlPart::kNone && !IsHtmlSpace(ch)) {
    c.url_part = UrlPart::kPreQuery;
  }
}

void SettleScheme(Context& c, Scheme scheme) {
  c.scheme = scheme;
  c.scheme_match = {};
}

// Follows the scheme through one character of template text, as browsers
// read it: without tabs and line breaks anywhere and blanks in front.
base::Result<void> AdvanceScheme(Context& c, char ch) {
  if (ch == '\t' || ch == '\n' || ch == '\r') return {};
  const bool blank = static_cast<unsigned char>(ch) <= 0x20;
  switch (c.scheme) {
    case Scheme::kOpen: {
      if (blank && c.scheme_match.length == 0) return {};
      if (ch == ':') {
        const auto scheme = Matched(c.scheme_match, kDangerousSchemes);
        SettleScheme(c, scheme && *scheme < kScriptSchemes ? Scheme::kScript : Scheme::kSettled);
        return {};
      }
      c.scheme_match = Feed(c.scheme_match, kDangerousSchemes, ch);
      if (AllRuledOut(c.scheme_match, kDangerousSchemes)) SettleScheme(c, Scheme::kSettled);
      return {};
    }
    case Scheme::kFromValue:
      if (ch == ':') {
        return base::Fail(
            "template text would finish a URL's scheme that a value or a branch began");
      }
      // The value may have been empty, so blanks and quotes may still be
      // the ones browsers skip before a URL.
      if (!IsSchemeChar(ch) && !blank && ch != '"' && ch != '\'') {
        SettleScheme(c, Scheme::kSettled);
      }
      return {};
    case Scheme::kSettled:
    case Scheme::kScript:
      return {};
  }
  return {};
}

Step AdvanceUrl(Context c, std::string_view s) {
  for (const char ch : s) {
    if (auto ok = AdvanceScheme(c, ch); !ok) return std::unexpected(ok.error());
    AdvanceUrlPart(c, ch);
  }
  return c;
}

// ---- srcset and refresh ----------------------------------------------------------

// A comma always ends a candidate here, also one that browsers would read
// as part of a URL or inside parentheses: the action after it is then
// escaped as the start of a URL, which is stricter.
Context AdvanceSrcset(Context c, std::string_view s) {
  for (const char ch : s) {
    if (ch == ',') {
      c.srcset = SrcsetPosition::kCandidate;
    } else if (!IsHtmlSpace(ch)) {
      c.srcset = SrcsetPosition::kInCandidate;
    }
  }
  return c;
}

// The URL of a refresh content begins with `keyword` (the part of "url" that
// turned out not to be the keyword) followed by `rest`.
Step BeginRefreshUrl(Context c, std::string_view keyword, std::string_view rest) {
  c.state = State::kUrl;
  c.refresh = RefreshPosition::kDelay;
  ResetUrl(c);
  auto after_keyword = AdvanceUrl(c, keyword);
  if (!after_keyword) return after_keyword;
  return AdvanceUrl(*after_keyword, rest);
}

// Follows a refresh content up to its URL as browsers read it: blanks, the
// delay, one ';' or ',', blanks, an optional "url" (any case) with '='
// between blanks, an optional quote, then the URL. Where the model and a
// browser could differ, the model stays before the URL, where actions are
// escaped more strictly or refused.
Step AdvanceRefresh(Context c, std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    const bool blank = IsHtmlSpace(ch);
    switch (c.refresh) {
      case RefreshPosition::kDelay:
        if (blank || (ch >= '0' && ch <= '9') || ch == '.') continue;
        if (ch == ';' || ch == ',') {
          c.refresh = RefreshPosition::kSeparator;
          continue;
        }
        break;
      case RefreshPosition::kSeparator:
        if (blank) continue;
        break;
      case RefreshPosition::kKeywordU:
        if (Lower(ch) == 'r') {
          c.refresh = RefreshPosition::kKeywordUr;
          continue;
        }
        return BeginRefreshUrl(c, "u", s.substr(i));
      case RefreshPosition::kKeywordUr:
        if (Lower(ch) == 'l') {
          c.refresh = RefreshPosition::kKeywordUrl;
          continue;
        }
        return BeginRefreshUrl(c, "ur", s.substr(i));
      case RefreshPosition::kKeywordUrl:
        if (blank) continue;
        if (ch == '=') {
          c.refresh = RefreshPosition::kEquals;
          continue;
        }
        return BeginRefreshUrl(c, "url", s.substr(i));
      case RefreshPosition::kEquals:
        if (blank) continue;
        break;
    }
    if (Lower(ch) == 'u' && c.refresh != RefreshPosition::kEquals) {
      c.refresh = RefreshPosition::kKeywordU;
      continue;
    }
    const bool quote = ch == '"' || ch == '\'';
    return BeginRefreshUrl(c, "", s.substr(quote ? i + 1 : i));
  }
  return c;
}

// ---- JavaScript ----------------------------------------------------------------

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

// Position after the next unescaped `quote` in s[i:], or npos.
std::size_t FindUnescaped(std::string_view s, std::size_t i, char quote) {
  for (; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == quote) {
      return i + 1;
    }
  }
  return std::string_view::npos;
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

// ---- CSS -----------------------------------------------------------------------

bool IsCssIdentChar(char c) {
  return IsAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

Step AdvanceCss(Context c, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const char ch = s[i];
    switch (c.state) {
      case State::kCss:
        if (ch == '/' && i + 1 < s.size() && s[i + 1] == '*') {
          c.state = State::kCssBlockCmt;
          i += 2;
        } else if (ch == '"' || ch == '\'') {
          c.state = ch == '"' ? State::kCssDqStr : State::kCssSqStr;
          ++i;
        } else if (ch == '\\') {
          i += 2;
        } else if (StartsWithIgnoreCase(s.substr(i), "url(") &&
                   (i == 0 || !IsCssIdentChar(s[i - 1]))) {
          i += 4;
          while (i < s.size() && IsHtmlSpace(s[i])) ++i;
          ResetUrl(c);
          if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
            c.state = s[i] == '"' ? State::kCssDqUrl : State::kCssSqUrl;
            ++i;
          } else {
            c.state = State::kCssUrl;
          }
        } else {
          ++i;
        }
        break;
      case State::kCssDqStr:
      case State::kCssSqStr:
      case State::kCssDqUrl:
      case State::kCssSqUrl: {
        const bool dq = c.state == State::kCssDqStr || c.state == State::kCssDqUrl;
        const std::size_t end = FindUnescaped(s, i, dq ? '"' : '\'');
        const std::size_t stop = end == std::string_view::npos ? s.size() : end - 1;
        if (IsUrlState(c.state)) {
          auto url = AdvanceUrl(c, s.substr(i, stop - i));
          if (!url) return url;
          c = *url;
        }
        if (end == std::string_view::npos) return c;
        c.state = State::kCss;
        ResetUrl(c);
        i = end;
        break;
      }
      case State::kCssUrl: {
        std::size_t end = i;
        while (end < s.size() && s[end] != ')') end += s[end] == '\\' ? 2 : 1;
        end = std::min(end, s.size());
        auto url = AdvanceUrl(c, s.substr(i, end - i));
        if (!url) return url;
        c = *url;
        if (end >= s.size()) return c;
        c.state = State::kCss;
        ResetUrl(c);
        i = end + 1;
        break;
      }
      case State::kCssBlockCmt: {
        const std::size_t end = s.find("*/", i);
        if (end == std::string_view::npos) return c;
        c.state = State::kCss;
        i = end + 2;
        break;
      }
      default:
        return c;
    }
  }
  return c;
}

// Text inside an element's content or an attribute value, after the outer
// HTML has decided where that content ends.
Step AdvanceEmbedded(Context c, std::string_view s) {
  if (IsJsState(c.state)) return AdvanceJs(c, s);
  if (IsCssState(c.state)) return AdvanceCss(c, s);
  switch (c.state) {
    case State::kUrl:
      return AdvanceUrl(c, s);
    case State::kSrcset:
      return AdvanceSrcset(c, s);
    case State::kRefresh:
      return AdvanceRefresh(c, s);
    case State::kAttr:
      if (c.role == AttrRole::kSwitch) return AdvanceSwitchWords(c, s);
      return c;
    default:
      return c;  // other values and RCDATA track nothing inside
  }
}

// ---- HTML ----------------------------------------------------------------------

struct Advance {
  Context c;
  std::size_t consumed;
};
using HtmlStep = base::Result<Advance>;

// Finds "</name" followed by white space, '/', '>' or the end of the text.
std::size_t FindEndTag(std::string_view s, std::string_view name) {
  for (std::size_t i = s.find("</"); i != std::string_view::npos; i = s.find("</", i + 1)) {
    const std::string_view rest = s.substr(i + 2);
    if (!StartsWithIgnoreCase(rest, name)) continue;
    if (rest.size() == name.size() || !IsTagNameChar(rest[name.size()])) return i;
  }
  return std::string_view::npos;
}

HtmlStep InRawText(Context c, std::string_view s, std::string& out) {
  const std::string_view name = ElementName(c.element);
  const std::size_t end = FindEndTag(s, name);
  const std::string_view body = s.substr(0, end);
  auto inner = AdvanceEmbedded(c, body);
  if (!inner) return std::unexpected(inner.error());
  out.append(body);
  if (end == std::string_view::npos) return Advance{*inner, s.size()};
  const std::size_t tag_size = 2 + name.size();
  out.append(s.substr(end, tag_size));
  return Advance{InTag(Element::kNone), end + tag_size};
}

HtmlStep InAttrValue(Context c, std::string_view s, std::string& out) {
  std::size_t end;
  switch (c.delim) {
    case Delim::kDoubleQuote:
      end = s.find('"');
      break;
    case Delim::kSingleQuote:
      end = s.find('\'');
      break;
    default:
      end = s.find_first_of(" \t\n\f\r>");
      break;
  }
  const std::string_view value = s.substr(0, end);
  // The embedded language sees the value as the browser hands it over,
  // with character references decoded.
  auto inner = value.find('&') == std::string_view::npos
                   ? AdvanceEmbedded(c, value)
                   : AdvanceEmbedded(c, DecodeEntities(value));
  if (!inner) return std::unexpected(inner.error());
  out.append(value);
  if (end == std::string_view::npos) return Advance{*inner, s.size()};
  auto ended = inner->role == AttrRole::kSwitch ? EndSwitchWord(*inner) : inner;
  if (!ended) return std::unexpected(ended.error());
  const bool quoted = c.delim != Delim::kSpaceOrTagEnd;
  if (quoted) out.push_back(s[end]);
  return Advance{BetweenAttrs(*ended), end + (quoted ? 1 : 0)};
}

HtmlStep InText(std::string_view s, std::string& out) {
  std::size_t i = 0;
  while (true) {
    const std::size_t lt = s.find('<', i);
    if (lt == std::string_view::npos) {
      out.append(s);
      return Advance{Context{}, s.size()};
    }
    const std::string_view rest = s.substr(lt);
    if (rest.starts_with("<!--")) {
      out.append(s.substr(0, lt));
      std::size_t after = lt + 4;
      // "<!-->" and "<!--->" are whole comments.
      if (s.substr(after).starts_with(">")) return Advance{Context{}, after + 1};
      if (s.substr(after).starts_with("->")) return Advance{Context{}, after + 2};
      Context c;
      c.state = State::kHtmlComment;
      return Advance{c, after};
    }
    const bool end_tag = rest.size() > 1 && rest[1] == '/';
    const std::size_t name_start = lt + (end_tag ? 2 : 1);
    if (name_start < s.size() && IsAsciiAlpha(s[name_start])) {
      std::size_t name_end = name_start;
      while (name_end < s.size() && IsTagNameChar(s[name_end])) ++name_end;
      out.append(s.substr(0, name_end));
      const Element element =
          end_tag ? Element::kNone : ElementOf(s.substr(name_start, name_end - name_start));
      Context c = InTag(element);
      if (name_end == s.size()) c.state = State::kTagName;
      return Advance{c, name_end};
    }
    if (name_start == s.size()) {
      // "<" or "</" ends the text: what follows could make it a tag.
      out.append(s);
      Context c;
      c.state = State::kTagName;
      c.dynamic_name = true;  // no name yet
      return Advance{c, s.size()};
    }
    i = lt + 1;  // a '<' that starts nothing is text
  }
}

HtmlStep InComment(std::string_view s) {
  for (std::size_t i = s.find("--"); i != std::string_view::npos; i = s.find("--", i + 1)) {
    if (s.substr(i).starts_with("-->")) return Advance{Context{}, i + 3};
    if (s.substr(i).starts_with("--!>")) return Advance{Context{}, i + 4};
  }
  Context c;
  c.state = State::kHtmlComment;
  return Advance{c, s.size()};
}

// kTag, kAfterName and kBeforeValue: between attributes.
HtmlStep InTagBody(Context c, std::string_view s, std::string& out) {
  std::size_t i = 0;
  while (i < s.size() && IsHtmlSpace(s[i])) ++i;
  out.append(s.substr(0, i));
  if (i == s.size()) {
    if (c.state == State::kAttrName) c.state = State::kAfterName;
    return Advance{c, i};
  }
  const char ch = s[i];
  if (c.state == State::kBeforeValue) {
    if (ch == '"' || ch == '\'') {
      out.push_back(ch);
      return Advance{ValueState(c, ch == '"' ? Delim::kDoubleQuote : Delim::kSingleQuote), i + 1};
    }
    if (ch != '>') return Advance{ValueState(c, Delim::kSpaceOrTagEnd), i};
  }
  if (ch == '>') {
    out.push_back(ch);
    return Advance{Content(c.element), i + 1};
  }
  if (ch == '/') {
    out.push_back(ch);
    return Advance{BetweenAttrs(c), i + 1};
  }
  if ((c.state == State::kAfterName || c.state == State::kAttrName) && ch == '=') {
    out.push_back(ch);
    Context next = c;
    next.state = State::kBeforeValue;
    next.dynamic_name = false;
    return Advance{next, i + 1};
  }
  // An attribute name; a leading '=' belongs to it.
  std::size_t end = i + 1;
  while (end < s.size() && IsAttrNameChar(s[end])) ++end;
  const std::string_view name = s.substr(i, end - i);
  out.append(name);
  Context next = BetweenAttrs(c);
  next.state = State::kAttrName;
  next.attr = AttrTypeOf(name);
  next.role = RoleOf(c.element, name);
  return Advance{next, end};
}

HtmlStep StepHtml(Context c, std::string_view s, std::string& out) {
  if (c.delim != Delim::kNone) return InAttrValue(c, s, out);
  switch (c.state) {
    case State::kText:
      return InText(s, out);
    case State::kHtmlComment:
      return InComment(s);
    case State::kTag:
    case State::kAttrName:
    case State::kAfterName:
    case State::kBeforeValue:
      return InTagBody(c, s, out);
    case State::kTagName:
      return Advance{InTag(c.element), 0};
    default:
      if (c.element != Element::kNone) return InRawText(c, s, out);
      // Embedded states occur only inside elements or attribute values.
      return base::Fail(fmt::format("text in impossible context {}", Describe(c)));
  }
}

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
  return "?";
}

bool IsTagLike(const Context& c) {
  return c.delim == Delim::kNone &&
         (c.state == State::kTag || c.state == State::kAttrName || c.state == State::kAfterName ||
          (c.state == State::kTagName && !c.dynamic_name));
}

// Joins two contexts that are both inside a tag, between or at the end of
// attribute names. What follows must read the same way from both, so the
// more demanding one wins: a name that must not be extended over one that
// could be.
std::optional<Context> JoinInTag(const Context& a, const Context& b) {
  if (!IsTagLike(a) || !IsTagLike(b) || a.element != b.element) return std::nullopt;
  const auto rank = [](const Context& c) {
    switch (c.state) {
      case State::kTagName:
        return 3;
      case State::kAttrName:
        return 2;
      case State::kAfterName:
        return 1;
      default:
        return 0;
    }
  };
  const Context& strict = rank(a) >= rank(b) ? a : b;
  const Context& other = rank(a) >= rank(b) ? b : a;
  if (strict.state == State::kTagName && other.state != State::kTag) return std::nullopt;
  // An attribute with a value type of its own cannot be told apart from
  // one without.
  if (a.attr != AttrType::kNone && a.state != State::kTag) return std::nullopt;
  if (b.attr != AttrType::kNone && b.state != State::kTag) return std::nullopt;
  // Nor one that changes, or is changed by, another.
  if (a.role != AttrRole::kNone || b.role != AttrRole::kNone) return std::nullopt;
  Context joined = strict;
  joined.dynamic_name = a.dynamic_name || b.dynamic_name;
  joined.attr = AttrType::kNone;
  // What one branch's attributes established holds after the join.
  joined.switched = a.switched || b.switched;
  joined.dependent_action = a.dependent_action || b.dependent_action;
  if (!CheckSwitchOrder(joined)) return std::nullopt;
  return joined;
}

// Joins two contexts in the same URL or srcset value that differ in what
// they know of it, by knowing less: a part of the URL where actions are
// refused, a scheme that later text must not complete (or one that runs
// script), a srcset position where a value starts a candidate.
std::optional<Context> JoinInUrl(Context a, Context b) {
  const bool url_like = IsUrlState(a.state) || a.state == State::kSrcset;
  if (!url_like || a.state != b.state) return std::nullopt;
  if (a.url_part != b.url_part) a.url_part = b.url_part = UrlPart::kUnknown;
  if (a.scheme != b.scheme || a.scheme_match != b.scheme_match) {
    const bool script = a.scheme == Scheme::kScript || b.scheme == Scheme::kScript;
    SettleScheme(a, script ? Scheme::kScript : Scheme::kFromValue);
    SettleScheme(b, a.scheme);
  }
  if (a.srcset != b.srcset) a.srcset = b.srcset = SrcsetPosition::kCandidate;
  if (a != b) return std::nullopt;
  return a;
}

// Joins two contexts in the same switching attribute's value whose words so
// far differ: the switch is then taken to be on.
base::Result<std::optional<Context>> JoinInSwitch(Context a, Context b) {
  if (a.state != State::kAttr || a.role != AttrRole::kSwitch) return std::nullopt;
  a.word = b.word = {};
  a.switched = b.switched = true;
  if (a != b) return std::nullopt;
  if (auto ok = CheckSwitchOrder(a); !ok) return std::unexpected(ok.error());
  return a;
}

// The URL steps of an action in a URL, or why there are none.
base::Result<void> AddUrlSteps(const Context& c, EscapeChain& chain) {
  if (c.scheme == Scheme::kScript) return base::Fail(std::string(kScriptUrlAction));
  switch (c.url_part) {
    case UrlPart::kNone:
      chain.Add(Escaper::kUrlFilter);
      chain.Add(Escaper::kUrlNormalize);
      return {};
    case UrlPart::kPreQuery:
      // Where the scheme is still open the value must not end it.
      chain.Add(c.scheme == Scheme::kOpen || c.scheme == Scheme::kFromValue
                    ? Escaper::kUrlNoScheme
                    : Escaper::kUrlNormalize);
      return {};
    case UrlPart::kQueryOrFrag:
      chain.Add(Escaper::kUrlQuery);
      return {};
    case UrlPart::kUnknown:
      break;
  }
  return base::Fail(
      "an action in a URL where branches before it disagree on whether it is in the query");
}

void AddSrcsetSteps(const Context& c, bool ends_value, EscapeChain& chain) {
  switch (c.srcset) {
    case SrcsetPosition::kStart:
      if (ends_value) {
        chain.Add(Escaper::kSrcset);  // the whole value: a list of candidates
        return;
      }
      [[fallthrough]];
    case SrcsetPosition::kCandidate:
      chain.Add(Escaper::kUrlFilter);
      chain.Add(Escaper::kUrlNormalize);
      chain.Add(Escaper::kInSrcsetCandidate);
      return;
    case SrcsetPosition::kInCandidate:
      chain.Add(Escaper::kUrlNormalize);
      chain.Add(Escaper::kInSrcsetCandidate);
      return;
  }
}

// Refuses an action in an attribute whose meaning another attribute of the
// tag changes, where the value cannot be escaped for that meaning.
base::Result<void> CheckSwitchingAttr(Context c) {
  if (c.delim == Delim::kNone) return {};
  switch (c.role) {
    case AttrRole::kSwitch:
      c.switched = true;  // the value may be what turns it on
      return CheckSwitchOrder(c);
    case AttrRole::kDependent: {
      if (!c.switched) return {};
      const std::string_view refusal = SwitchingTagOf(c.element)->refusal;
      if (refusal.empty()) return {};
      return base::Fail(std::string(refusal));
    }
    case AttrRole::kNone:
      break;
  }
  return {};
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
  if (IsUrlState(c.state)) {
    static constexpr std::array<std::string_view, 4> kParts = {"start", "path", "query",
                                                               "ambiguous part"};
    s += fmt::format(", {}", kParts[static_cast<std::size_t>(c.url_part)]);
  }
  if (c.state == State::kJs) {
    static constexpr std::array<std::string_view, 3> kJs = {
        "expecting a value", "expecting an operator", "value or operator"};
    s += fmt::format(", {}", kJs[static_cast<std::size_t>(c.js_ctx)]);
  }
  if (c.element != Element::kNone) s += fmt::format(", in <{}>", ElementName(c.element));
  if (c.state == State::kAttrName && c.dynamic_name) s += ", from a value";
  s += "}";
  return s;
}

base::Result<Context> AdvanceText(Context c, std::string_view text, std::string& out) {
  if (text.empty()) return c;
  // A name the previous text or value ended in must not be extended by this
  // text: the escaping chosen so far relied on the name as it was.
  if (c.state == State::kTagName) {
    if (c.dynamic_name) {
      if (IsAsciiAlpha(text[0]) || text[0] == '/' || text[0] == '!') {
        return base::Fail("a tag is split between template text and actions or branches");
      }
      c = Context{};
    } else if (IsTagNameChar(text[0])) {
      return base::Fail("an element name is split between template actions or branches");
    }
  } else if (c.state == State::kAttrName && c.delim == Delim::kNone && IsAttrNameChar(text[0])) {
    return base::Fail("an attribute name is split between template actions or branches");
  }
  while (!text.empty()) {
    auto step = StepHtml(c, text, out);
    if (!step) return std::unexpected(step.error());
    c = step->c;
    text.remove_prefix(step->consumed);
  }
  return c;
}

bool EndsAttrValue(const Context& c, std::string_view next) {
  const Context value = Nudge(c);
  if (value.delim == Delim::kSpaceOrTagEnd) {
    return !next.empty() && (IsHtmlSpace(next[0]) || next[0] == '>');
  }
  const std::size_t first = std::min(next.find_first_not_of(" \t\n\f\r"), next.size());
  const std::string_view rest = next.substr(first);
  switch (value.delim) {
    case Delim::kDoubleQuote:
      return rest.starts_with('"');
    case Delim::kSingleQuote:
      return rest.starts_with('\'');
    default:
      return false;
  }
}

base::Result<EscapeChain> ChainFor(const Context& context, bool ends_value) {
  Context c = context;
  const bool value_start = c.state == State::kBeforeValue;
  if (value_start) c = Nudge(c);
  if (auto ok = CheckSwitchingAttr(c); !ok) return std::unexpected(ok.error());
  EscapeChain chain;
  switch (c.state) {
    case State::kText:
      chain.Add(Escaper::kHtmlText);
      return chain;
    case State::kRcdata:
      chain.Add(Escaper::kRcdata);
      return chain;
    case State::kTag:
    case State::kAfterName:
      chain.Add(SwitchingTagOf(c.element) != nullptr ? Escaper::kAttrNameNoSwitch
                                                     : Escaper::kAttrName);
      return chain;
    case State::kTagName:
      return base::Fail("an action cannot produce an element name");
    case State::kAttrName:
      return base::Fail("an action cannot extend an attribute name");
    case State::kBeforeValue:
      break;  // nudged above
    case State::kHtmlComment:
    case State::kJsBlockCmt:
    case State::kJsLineCmt:
    case State::kCssBlockCmt:
      chain.discard = true;
      return chain;
    case State::kAttr:
      if (c.attr == AttrType::kHtml) chain.Add(Escaper::kHtmlText);
      break;
    case State::kUrl:
    case State::kCssDqUrl:
    case State::kCssSqUrl:
    case State::kCssUrl:
      if (auto ok = AddUrlSteps(c, chain); !ok) return std::unexpected(ok.error());
      if (c.state != State::kUrl) chain.Add(Escaper::kCssString);
      break;
    case State::kSrcset:
      AddSrcsetSteps(c, ends_value, chain);
      break;
    case State::kRefresh:
      if (c.refresh != RefreshPosition::kEquals) {
        return base::Fail(
            "an action in a refresh <meta>'s content before its URL; write the delay and "
            "\"url=\" in the template");
      }
      chain.Add(Escaper::kUrlFilter);
      chain.Add(Escaper::kUrlNormalize);
      break;
    case State::kJs:
      chain.Add(Escaper::kJsValue);
      break;
    case State::kJsDqStr:
    case State::kJsSqStr:
    case State::kJsTmplLit:
      chain.Add(Escaper::kJsString);
      break;
    case State::kJsRegexp:
      chain.Add(Escaper::kJsRegexp);
      break;
    case State::kCss:
      chain.Add(Escaper::kCssValue);
      break;
    case State::kCssDqStr:
    case State::kCssSqStr:
      chain.Add(Escaper::kCssString);
      break;
  }
  switch (c.delim) {
    case Delim::kDoubleQuote:
    case Delim::kSingleQuote:
      chain.Add(Escaper::kAttrQuoted);
      break;
    case Delim::kSpaceOrTagEnd:
      chain.Add(value_start ? Escaper::kAttrUnquotedStart : Escaper::kAttrUnquoted);
      break;
    case Delim::kNone:
      break;
  }
  return chain;
}

Context AfterAction(Context c) {
  c = Nudge(c);
  if (c.delim != Delim::kNone && c.role == AttrRole::kSwitch) c.switched = true;
  if (c.delim != Delim::kNone && c.role == AttrRole::kDependent && !c.switched) {
    c.dependent_action = true;
  }
  switch (c.state) {
    case State::kTag:
    case State::kAfterName: {
      Context next = BetweenAttrs(c);
      next.state = State::kAttrName;
      next.dynamic_name = true;
      return next;
    }
    case State::kUrl:
    case State::kCssDqUrl:
    case State::kCssSqUrl:
    case State::kCssUrl:
      if (c.url_part == UrlPart::kNone) c.url_part = UrlPart::kPreQuery;
      if (c.scheme == Scheme::kOpen) SettleScheme(c, Scheme::kFromValue);
      return c;
    case State::kSrcset:
      c.srcset = SrcsetPosition::kInCandidate;
      return c;
    case State::kRefresh:
      // Only after "url=": the value began the URL.
      c.state = State::kUrl;
      c.refresh = RefreshPosition::kDelay;
      c.url_part = UrlPart::kPreQuery;
      SettleScheme(c, Scheme::kFromValue);
      return c;
    case State::kJs:
      c.js_ctx = JsCtx::kDivOp;
      return c;
    default:
      return c;
  }
}

Context Nudge(Context c) {
  if (c.state == State::kBeforeValue) return ValueState(c, Delim::kSpaceOrTagEnd);
  return c;
}

base::Result<Context> Join(const Context& a, const Context& b) {
  if (a == b) return a;
  if (a.js_ctx != b.js_ctx) {
    Context x = a;
    Context y = b;
    x.js_ctx = y.js_ctx = JsCtx::kUnknown;
    if (x == y) return x;
  }
  if (auto joined = JoinInUrl(a, b)) return *joined;
  auto in_switch = JoinInSwitch(a, b);
  if (!in_switch) return std::unexpected(in_switch.error());
  if (*in_switch) return **in_switch;
  if (auto joined = JoinInTag(a, b)) return *joined;
  return base::Fail(
      fmt::format("branches end in different contexts: {} and {}", Describe(a), Describe(b)));
}

}  // namespace html
