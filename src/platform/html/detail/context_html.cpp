// The HTML tokenizer: text, tags, attribute values, comments and the raw
// text of <script>, <style>, <title> and <textarea>, handing the content of
// elements and attribute values to the reader of the language they hold.

#include <fmt/format.h>

#include "html/detail/context_steps.hpp"
#include "html/detail/entities.hpp"

namespace html::detail {
namespace {

Element ElementOf(std::string_view name) {
  for (const Element e :
       {Element::kScript, Element::kStyle, Element::kTextarea, Element::kTitle, Element::kMeta,
        Element::kLink, Element::kBase, Element::kAnimate, Element::kSet}) {
    const std::string_view n = ElementName(e);
    if (name.size() == n.size() && StartsWithIgnoreCase(name, n)) return e;
  }
  return Element::kNone;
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

}  // namespace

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

Context BetweenAttrs(const Context& c) {
  Context next = InTag(c.element);
  next.switched = c.switched;
  next.dependent_action = c.dependent_action;
  return next;
}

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

}  // namespace html::detail

namespace html::detail {

base::Result<Context> AdvanceText(Context c, std::string_view text, std::string& out) {
  if (text.empty()) return c;
  // A name the previous text or value ended in must not be extended by this
  // text: the escaping chosen so far relied on the name as it was.
  if (c.state == State::kTagName) {
    if (c.dynamic_name) {
      if (detail::IsAsciiAlpha(text[0]) || text[0] == '/' || text[0] == '!') {
        return base::Fail("a tag is split between template text and actions or branches");
      }
      c = Context{};
    } else if (detail::IsTagNameChar(text[0])) {
      return base::Fail("an element name is split between template actions or branches");
    }
  } else if (c.state == State::kAttrName && c.delim == Delim::kNone &&
             detail::IsAttrNameChar(text[0])) {
    return base::Fail("an attribute name is split between template actions or branches");
  }
  while (!text.empty()) {
    auto step = detail::StepHtml(c, text, out);
    if (!step) return std::unexpected(step.error());
    c = step->c;
    text.remove_prefix(step->consumed);
  }
  return c;
}

}  // namespace html::detail
