// The escaping steps: the first sees the value (its kind and trust), the
// later ones the text the step before made; each calls the escaper of its
// language (escapers_by_language.hpp).

#include "html/detail/escapers.hpp"

#include "html/detail/escapers_by_language.hpp"
#include "html/detail/print.hpp"

namespace html::detail {
using namespace detail;

namespace {

// A step applied to text that an earlier step produced.
void EscapeText(Escaper e, std::string_view in, std::string& out) {
  if (EscapesAsHtmlText(e)) {
    EscapeHtml(in, out);
    return;
  }
  switch (e) {
    case Escaper::kHtmlText:
    case Escaper::kRcdata:
    case Escaper::kAttrQuoted:
      return;  // above
    case Escaper::kAttrUnquotedStart:
      if (in.empty()) {
        out.append("\"\"");
        return;
      }
      [[fallthrough]];
    case Escaper::kAttrUnquoted:
      EscapeHtmlMode(in, out, HtmlMode::kUnquoted);
      return;
    case Escaper::kAttrName:
    case Escaper::kAttrNameNoSwitch:
      FilterAttrName(in, out, e == Escaper::kAttrNameNoSwitch);
      return;
    case Escaper::kUrlFilter:
      FilterUrl(in, out);
      return;
    case Escaper::kUrlNormalize:
      NormalizeUrl(in, out);
      return;
    case Escaper::kUrlNoScheme:
      NormalizeUrl(in, out, false);
      return;
    case Escaper::kUrlQuery:
      EscapeUrlQuery(in, out);
      return;
    case Escaper::kSrcset:
      FilterSrcset(in, out);
      return;
    case Escaper::kInSrcsetCandidate:
      EscapeInSrcsetCandidate(in, out);
      return;
    case Escaper::kJsValue:
      AppendJsQuoted(in, out);
      return;
    case Escaper::kJsString:
      EscapeJsMode(in, out, false);
      return;
    case Escaper::kJsRegexp:
      if (in.empty()) {
        out.append("(?:)");  // keeps "//" from reading as a comment
        return;
      }
      EscapeJsMode(in, out, true);
      return;
    case Escaper::kCssValue:
      out.append(IsSafeCssValue(in) ? in : kUnsafeValue);
      return;
    case Escaper::kCssString:
      EscapeCssString(in, out);
      return;
  }
}

// Whether a value trusted as `trust` goes through step `e` unchanged.
bool PassesTrusted(Escaper e, Trust trust) {
  switch (e) {
    case Escaper::kHtmlText:
      return trust == Trust::kHtml;
    case Escaper::kAttrName:
    case Escaper::kAttrNameNoSwitch:
      return trust == Trust::kHtmlAttr;
    case Escaper::kUrlFilter:
      return trust == Trust::kUrl;
    case Escaper::kSrcset:
      return trust == Trust::kSrcset;
    case Escaper::kJsString:
      return trust == Trust::kJsString;
    case Escaper::kCssValue:
      return trust == Trust::kCss;
    default:
      return false;
  }
}

// Whether `e` leaves decimal digits and a minus sign as they are, so that an
// integer is printed into its place without a pass over its text.
bool KeepsDigits(Escaper e) {
  switch (e) {
    case Escaper::kHtmlText:
    case Escaper::kRcdata:
    case Escaper::kAttrQuoted:
    case Escaper::kAttrUnquoted:
    case Escaper::kAttrUnquotedStart:
    case Escaper::kUrlNormalize:
    case Escaper::kUrlNoScheme:
    case Escaper::kUrlQuery:
      return true;
    default:
      return false;
  }
}

// The first step, which sees the value. Appends what it makes of the value
// to `out`, or returns false without writing when the value's own text
// passes unchanged.
bool EscapeValue(Escaper e, const Value& v, std::string& out, std::string& print) {
  if (e == Escaper::kJsValue) {
    JsValue(v, out, print);
    return true;
  }
  if (v.kind() == Kind::kTrusted) {
    const Trust trust = v.trust();
    if (PassesTrusted(e, trust)) return false;
    const bool in_attr = e == Escaper::kAttrQuoted || e == Escaper::kAttrUnquoted ||
                         e == Escaper::kAttrUnquotedStart;
    if (trust == Trust::kHtml && in_attr) {
      print.clear();
      StripTags(v.Text(), print);
      if (e == Escaper::kAttrQuoted) {
        EscapeHtmlMode(print, out, HtmlMode::kNormalize);
      } else {
        EscapeText(e, print, out);
      }
      return true;
    }
    if (trust == Trust::kUrl && (e == Escaper::kUrlQuery || e == Escaper::kSrcset)) {
      if (e == Escaper::kSrcset) {
        AppendSrcsetUrl(v.Text(), out);
      } else {
        NormalizeUrl(v.Text(), out);
      }
      return true;
    }
  }
  std::string_view text;
  if (v.kind() == Kind::kText || v.kind() == Kind::kTrusted) {
    text = v.Text();
  } else if ((v.kind() == Kind::kInt || v.kind() == Kind::kUint) && KeepsDigits(e)) {
    // Printed straight into the output: the step would keep every byte.
    AppendPrint(out, v);
    return true;
  } else if (!v.IsNull()) {
    print.clear();
    AppendPrint(print, v);
    text = print;
  }
  EscapeText(e, text, out);
  return true;
}

// Every step of `chain` but the last; the text the last one is to escape,
// in `buffers` or the value's own.
std::string_view ApplyAllButLast(const EscapeChain& chain, const Value& value,
                                 EscapeBuffers& buffers) {
  buffers.a.clear();
  std::string_view text =
      EscapeValue(chain.steps[0], value, buffers.a, buffers.print) ? buffers.a : value.Text();
  std::string* in = &buffers.a;
  std::string* out = &buffers.b;
  for (std::uint8_t i = 1; i + 1 < chain.size; ++i) {
    out->clear();
    EscapeText(chain.steps[i], text, *out);
    text = *out;
    std::swap(in, out);
  }
  return text;
}

}  // namespace

std::string_view EscaperName(Escaper e) {
  switch (e) {
    case Escaper::kHtmlText:
      return "html";
    case Escaper::kRcdata:
      return "rcdata";
    case Escaper::kAttrName:
      return "attr-name";
    case Escaper::kAttrNameNoSwitch:
      return "attr-name-no-switch";
    case Escaper::kAttrQuoted:
      return "attr";
    case Escaper::kAttrUnquoted:
      return "attr-unquoted";
    case Escaper::kAttrUnquotedStart:
      return "attr-unquoted-start";
    case Escaper::kUrlFilter:
      return "url-filter";
    case Escaper::kUrlNormalize:
      return "url-normalize";
    case Escaper::kUrlNoScheme:
      return "url-no-scheme";
    case Escaper::kUrlQuery:
      return "url-query";
    case Escaper::kSrcset:
      return "srcset";
    case Escaper::kInSrcsetCandidate:
      return "in-srcset-candidate";
    case Escaper::kJsValue:
      return "js-value";
    case Escaper::kJsString:
      return "js-string";
    case Escaper::kJsRegexp:
      return "js-regexp";
    case Escaper::kCssValue:
      return "css-value";
    case Escaper::kCssString:
      return "css-string";
  }
  return "?";
}

namespace {}  // namespace

void AppendChain(const EscapeChain& chain, const Value& value, EscapeBuffers& buffers,
                 std::string& out) {
  if (chain.size == 0) return;
  if (chain.size == 1) {
    // One step escapes straight into the output.
    if (!EscapeValue(chain.steps[0], value, out, buffers.print)) out.append(value.Text());
    return;
  }
  EscapeText(chain.steps[chain.size - 1], ApplyAllButLast(chain, value, buffers), out);
}

}  // namespace html::detail
