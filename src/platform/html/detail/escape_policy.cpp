// The escaping policy: which escapers an action printed at a context gets,
// or why no escaping makes it safe, and where the output is after it.

#include <algorithm>
#include <string>

#include "html/detail/context_steps.hpp"

namespace html::detail {
namespace {

constexpr std::string_view kScriptUrlAction =
    "an action in a URL whose scheme, written by the template, runs script (javascript: or "
    "vbscript:); pass the value through an event handler attribute or a data- attribute "
    "instead";

// The URL steps of an action in a URL, or why there are none.
base::Result<void> AddUrlSteps(const Context& c, EscapeChain& chain) {
  // Tested before the URL part, because a question mark does not end the script: "javascript:f()?"
  // followed by a value is refused too.
  if (c.scheme == Scheme::kScript) return base::Fail(std::string(kScriptUrlAction));
  switch (c.url_part) {
    // The value begins the URL and so may choose its scheme. It is filtered first and then
    // normalized.
    case UrlPart::kNone:
      chain.Add(Escaper::kUrlFilter);
      chain.Add(Escaper::kUrlNormalize);
      return {};
    // After "java" the value "script:alert(1)" gets its colon written as %3A, so the two cannot
    // join into a scheme. Once the scheme is settled, as after "/u/", a colon may stay.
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
      // Only a value that fills the whole attribute may list several candidates. With " 2x" after
      // it, "a.png 1x, b.png" is one URL and becomes "a.png%201x%2C%20b.png".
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
    // The candidate has already begun, so there is no scheme left to filter; commas and blanks
    // must still be encoded or they would end it.
    case SrcsetPosition::kInCandidate:
      chain.Add(Escaper::kUrlNormalize);
      chain.Add(Escaper::kInSrcsetCandidate);
      return;
  }
}

// Refuses an action in an attribute whose meaning another attribute of the
// tag changes, where the value cannot be escaped for that meaning.
base::Result<void> CheckSwitchingAttr(Context c) {
  // Without a delimiter the action is not in an attribute value, so there is no role to check.
  if (c.delim == Delim::kNone) return {};
  switch (c.role) {
    case AttrRole::kSwitch:
      // Set on the parameter's own copy, for the order check alone; AfterAction records it for the
      // rest of the tag.
      c.switched = true;  // the value may be what turns it on
      return CheckSwitchOrder(c);
    case AttrRole::kDependent: {
      if (!c.switched) return {};
      // Relies on kDependent being set only for elements that SwitchingTagOf knows, as it can
      // return null for others.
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
}  // namespace html::detail

namespace html::detail {

bool EndsAttrValue(const Context& c, std::string_view next) {
  const Context value = Nudge(c);
  // An unquoted value ends at the very next blank or ">". In a quoted one, blanks before the
  // closing quote still count as the end, as in srcset=" VALUE ".
  if (value.delim == Delim::kSpaceOrTagEnd) {
    return !next.empty() && (detail::IsHtmlSpace(next[0]) || next[0] == '>');
  }
  // The minimum turns "not found" into the size, so text made of blanks alone leaves an empty rest
  // and the answer is false.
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
  // Remembered before the nudge, which erases the difference between the start of an unquoted
  // value and its middle.
  const bool value_start = c.state == State::kBeforeValue;
  if (value_start) c = Nudge(c);
  if (auto ok = detail::CheckSwitchingAttr(c); !ok) return std::unexpected(ok.error());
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
      // In a tag where one attribute changes another, the value must not supply the switching
      // name: "rel" is refused in a link but allowed in a paragraph.
      chain.Add(detail::SwitchingTagOf(c.element) != nullptr ? Escaper::kAttrNameNoSwitch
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
      // The attribute holds a document of its own, so "<" becomes &lt; here and &amp;lt; after the
      // attribute step.
      if (c.attr == AttrType::kHtml) chain.Add(Escaper::kHtmlText);
      break;
    case State::kUrl:
    case State::kCssDqUrl:
    case State::kCssSqUrl:
    case State::kCssUrl:
      if (auto ok = detail::AddUrlSteps(c, chain); !ok) return std::unexpected(ok.error());
      // Comes after the URL steps, so it also covers what they wrote: "#unsafe" is printed as "\23
      // unsafe".
      if (c.state != State::kUrl) chain.Add(Escaper::kCssString);
      break;
    case State::kSrcset:
      detail::AddSrcsetSteps(c, ends_value, chain);
      break;
    case State::kRefresh:
      // Only right after "url=" is the position known to be the start of a URL.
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
      // The start of a value needs its own step because an empty one must print a pair of quotes;
      // otherwise the next attribute would be read as the value. After "a" an empty value prints
      // nothing.
      chain.Add(value_start ? Escaper::kAttrUnquotedStart : Escaper::kAttrUnquoted);
      break;
    case Delim::kNone:
      break;
  }
  return chain;
}

Context AfterAction(Context c) {
  c = Nudge(c);
  // What the value will be is not known, so the switch is taken as on for the attributes that
  // follow.
  if (c.delim != Delim::kNone && c.role == AttrRole::kSwitch) c.switched = true;
  // Remembered so that a switching attribute later in the same tag can be refused, its effect on
  // this value having come too late.
  if (c.delim != Delim::kNone && c.role == AttrRole::kDependent && !c.switched) {
    c.dependent_action = true;
  }
  switch (c.state) {
    case State::kTag:
    case State::kAfterName: {
      // The value may be an unfinished name, so text that follows directly, such as the "x" in an
      // action followed by "x=y", is refused as a split name.
      Context next = detail::BetweenAttrs(c);
      next.state = State::kAttrName;
      next.dynamic_name = true;
      return next;
    }
    case State::kUrl:
    case State::kCssDqUrl:
    case State::kCssSqUrl:
    case State::kCssUrl:
      // The value has taken the start of the URL, so a second action is no longer filtered as a
      // beginning. A scheme still open is marked as coming from a value, which keeps a colon in
      // that second action encoded.
      if (c.url_part == UrlPart::kNone) c.url_part = UrlPart::kPreQuery;
      if (c.scheme == Scheme::kOpen) detail::SettleScheme(c, Scheme::kFromValue);
      return c;
    case State::kSrcset:
      c.srcset = SrcsetPosition::kInCandidate;
      return c;
    case State::kRefresh:
      // Only after "url=": the value began the URL.
      c.state = State::kUrl;
      c.refresh = RefreshPosition::kDelay;
      c.url_part = UrlPart::kPreQuery;
      detail::SettleScheme(c, Scheme::kFromValue);
      return c;
    case State::kJs:
      // The printed value is an operand, so a "/" after it divides and does not open a regular
      // expression.
      c.js_ctx = JsCtx::kDivOp;
      return c;
    default:
      return c;
  }
}

Context Nudge(Context c) {
  // An opening quote would have been template text, so a value that starts with an action or a
  // branch is unquoted. Nudging again changes nothing.
  if (c.state == State::kBeforeValue) return detail::ValueState(c, Delim::kSpaceOrTagEnd);
  return c;
}

}  // namespace html::detail
