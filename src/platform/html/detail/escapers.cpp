#include "html/detail/escapers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "html/detail/print.hpp"
#include "html/detail/utf8.hpp"

namespace html {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == y; });
}
bool ContainsIgnoreCase(std::string_view haystack, std::string_view lower_needle) {
  if (lower_needle.size() > haystack.size()) return false;
  for (std::size_t i = 0; i + lower_needle.size() <= haystack.size(); ++i) {
    if (EqualsIgnoreCase(haystack.substr(i, lower_needle.size()), lower_needle)) return true;
  }
  return false;
}

// ---- HTML ------------------------------------------------------------------

enum class HtmlMode : std::uint8_t {
  kText,       // element content and quoted attribute values
  kUnquoted,   // also white space and the characters that end or confuse an unquoted value
  kNormalize,  // as kText but keeping '&', for trusted markup whose entities stay entities
};

// What each byte becomes, by mode: kKeep, kNonAscii (checked as UTF-8), or
// the index of its replacement in kHtmlReplacements.
constexpr std::uint8_t kKeep = 0;
constexpr std::uint8_t kNonAscii = 0xFF;
constexpr std::array<std::string_view, 15> kHtmlReplacements = {
    "",      "&amp;", "&lt;",  "&gt;",  "&#34;", "&#39;", kReplacementChar, "&#9;",
    "&#10;", "&#11;", "&#12;", "&#13;", "&#32;", "&#61;", "&#96;",
};

constexpr std::array<std::uint8_t, 256> MakeHtmlTable(HtmlMode mode) {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0x80; c < 0x100; ++c) t[c] = kNonAscii;
  if (mode != HtmlMode::kNormalize) t['&'] = 1;
  t['<'] = 2;
  t['>'] = 3;
  t['"'] = 4;
  t['\''] = 5;
  t[0] = 6;
  if (mode == HtmlMode::kUnquoted) {
    t['\t'] = 7;
    t['\n'] = 8;
    t['\v'] = 9;
    t['\f'] = 10;
    t['\r'] = 11;
    t[' '] = 12;
    t['='] = 13;
    t['`'] = 14;
  }
  return t;
}

constexpr std::array<std::array<std::uint8_t, 256>, 3> kHtmlTables = {
    MakeHtmlTable(HtmlMode::kText), MakeHtmlTable(HtmlMode::kUnquoted),
    MakeHtmlTable(HtmlMode::kNormalize)};

using HtmlTable = std::array<std::uint8_t, 256>;

// The first byte of `p`..`end` that `table` does not keep, or `end`. Most
// text needs nothing: it is skipped four bytes a step (kKeep is zero).
const char* SkipKept(const HtmlTable& table, const char* p, const char* const end) {
  const auto code_at = [&](const char* at) {
    return table[static_cast<unsigned char>(*at)];
  };
  while (end - p >= 4 && (code_at(p) | code_at(p + 1) | code_at(p + 2) | code_at(p + 3)) == 0) {
    p += 4;
  }
  while (p != end && code_at(p) == kKeep) ++p;
  return p;
}

// EscapeHtmlMode from the first byte that is not kept, at `p`.
[[gnu::noinline]] void EscapeHtmlFrom(std::string_view in, const char* p, std::string& out,
                                      const HtmlTable& table) {
  const char* const end = in.data() + in.size();
  const char* run = in.data();  // start of bytes not yet copied
  while (p != end) {
    const std::uint8_t code = table[static_cast<unsigned char>(*p)];
    if (code == kNonAscii) {
      const CodePoint cp = DecodeUtf8(in, static_cast<std::size_t>(p - in.data()));
      if (cp.valid) {
        p = SkipKept(table, p + cp.size, end);
        continue;
      }
    }
    out.append(run, static_cast<std::size_t>(p - run));
    out.append(code == kNonAscii ? kReplacementChar : kHtmlReplacements[code]);
    run = ++p;
    p = SkipKept(table, p, end);
  }
  out.append(run, static_cast<std::size_t>(end - run));
}

void EscapeHtmlMode(std::string_view in, std::string& out, HtmlMode mode) {
  const HtmlTable& table = kHtmlTables[static_cast<std::size_t>(mode)];
  const char* const end = in.data() + in.size();
  const char* const first = SkipKept(table, in.data(), end);
  if (first == end) {
    out.append(in);
    return;
  }
  EscapeHtmlFrom(in, first, out, table);
}

// The text of trusted markup without its tags, for places that hold text.
void StripTags(std::string_view in, std::string& out) {
  std::size_t i = 0;
  while (i < in.size()) {
    const char c = in[i];
    const char next = i + 1 < in.size() ? in[i + 1] : '\0';
    const bool tag_start =
        c == '<' && ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '/' ||
                     next == '!' || next == '?');
    if (!tag_start) {
      out.push_back(c);
      ++i;
      continue;
    }
    // Skip to the '>' that ends the tag, past quoted attribute values.
    char quote = 0;
    for (++i; i < in.size(); ++i) {
      if (quote != 0) {
        if (in[i] == quote) quote = 0;
      } else if (in[i] == '"' || in[i] == '\'') {
        quote = in[i];
      } else if (in[i] == '>') {
        ++i;
        break;
      }
    }
  }
}

// ---- Attribute names -------------------------------------------------------

// The attributes that, in a <meta>, <link> or SVG animation, change what
// another attribute of the tag holds or are changed by one. A value naming
// one of them there would decide what the tag's template-written values mean.
bool IsSwitchingAttr(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kNames = {
      "http-equiv", "content", "rel", "attributename", "to", "from", "by", "values"};
  return std::any_of(kNames.begin(), kNames.end(),
                     [name](std::string_view n) { return EqualsIgnoreCase(name, n); });
}

void FilterAttrName(std::string_view name, std::string& out, bool in_switching_tag) {
  const bool plain_chars = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return IsAlnum(c) || c == '-' || c == '_';
  });
  if (plain_chars && AttrTypeOf(name) == AttrType::kNone &&
      !(in_switching_tag && IsSwitchingAttr(name))) {
    out.append(name);
  } else {
    out.append(kUnsafeValue);
  }
}

// ---- URLs ------------------------------------------------------------------

bool IsUnreserved(char c) {
  return IsAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Characters with a meaning in URLs that normalizing keeps. Where one
// would end the surrounding attribute or CSS token, the next step in the
// chain escapes it.
bool IsKeptReserved(char c) {
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
    case '[':
    case ']':
      return true;
    default:
      return false;
  }
}

void PercentEncode(unsigned char c, std::string& out) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

// `keep_colon` false: where a ':' would end a scheme that the value must
// not choose.
void NormalizeUrl(std::string_view in, std::string& out, bool keep_colon = true) {
  out.reserve(out.size() + in.size());
  std::size_t run = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    const bool kept =
        IsUnreserved(c) || (IsKeptReserved(c) && (keep_colon || c != ':')) ||
        // an escape already present
        (c == '%' && i + 2 < in.size() && IsHexDigit(in[i + 1]) && IsHexDigit(in[i + 2]));
    if (kept) continue;
    out.append(in.data() + run, i - run);
    PercentEncode(static_cast<unsigned char>(c), out);
    run = i + 1;
  }
  out.append(in.data() + run, in.size() - run);
}

bool IsUrlSpace(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}

std::string_view TrimUrlSpace(std::string_view s) {
  while (!s.empty() && IsUrlSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsUrlSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A URL may start with a scheme only if it is one that cannot run code.
// Anything before the first ':' that comes ahead of any '/', '?' or '#'
// counts as a scheme, so obfuscated spellings are refused too.
bool HasSafeScheme(std::string_view url) {
  const std::size_t end = url.find_first_of(":/?#");
  if (end == std::string_view::npos || url[end] != ':') return true;
  const std::string_view scheme = url.substr(0, end);
  return EqualsIgnoreCase(scheme, "http") || EqualsIgnoreCase(scheme, "https") ||
         EqualsIgnoreCase(scheme, "mailto");
}

void FilterUrl(std::string_view in, std::string& out) {
  const std::string_view url = TrimUrlSpace(in);
  out.append(HasSafeScheme(url) ? url : kUnsafeUrl);
}

// A srcset descriptor: a number followed by 'w' or 'x', or nothing.
bool IsSrcsetDescriptor(std::string_view d) {
  if (d.empty()) return true;
  const char unit = Lower(d.back());
  if (unit != 'w' && unit != 'x') return false;
  d.remove_suffix(1);
  return !d.empty() &&
         std::all_of(d.begin(), d.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

void AppendSrcsetUrl(std::string_view url, std::string& out) {
  std::string normalized;
  NormalizeUrl(url, normalized);
  // A comma separates candidates, so one inside a URL is encoded.
  for (const char c : normalized) {
    if (c == ',') {
      out.append("%2C");
    } else {
      out.push_back(c);
    }
  }
}

// A whole srcset value, read the way browsers read it: a candidate's URL is
// a run of non-blank characters, without the commas that end it, and its
// descriptor what follows up to the next comma. A comma inside a URL is part
// of the URL. The list passes, rewritten, only if every URL has a safe
// scheme and every descriptor is valid.
void FilterSrcset(std::string_view in, std::string& out) {
  const std::size_t mark = out.size();
  bool first = true;
  std::size_t i = 0;
  while (true) {
    while (i < in.size() && (IsUrlSpace(in[i]) || in[i] == ',')) ++i;
    if (i == in.size()) return;
    const std::size_t url_start = i;
    while (i < in.size() && !IsUrlSpace(in[i])) ++i;
    std::string_view url = in.substr(url_start, i - url_start);
    std::string_view descriptor;
    if (url.ends_with(',')) {
      while (url.ends_with(',')) url.remove_suffix(1);
    } else {
      const std::size_t comma = std::min(in.find(',', i), in.size());
      descriptor = TrimUrlSpace(in.substr(i, comma - i));
      i = comma;
    }
    if (!HasSafeScheme(url) || !IsSrcsetDescriptor(descriptor)) {
      out.resize(mark);
      out.append(kUnsafeUrl);
      return;
    }
    if (!first) out.append(", ");
    first = false;
    AppendSrcsetUrl(url, out);
    if (!descriptor.empty()) out.append(" ").append(descriptor);
  }
}

// Text inside one srcset candidate: nothing in it may end the candidate's
// URL (a blank) or the candidate (a comma).
void EscapeInSrcsetCandidate(std::string_view in, std::string& out) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != ',' && !IsUrlSpace(in[i])) continue;
    out.append(in.data() + run, i - run);
    PercentEncode(static_cast<unsigned char>(in[i]), out);
    run = i + 1;
  }
  out.append(in.data() + run, in.size() - run);
}

// ---- JavaScript ------------------------------------------------------------

void AppendUnicodeEscape(char32_t c, std::string& out) {
  out.append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kLowerHex[(c >> shift) & 0xF]);
}

// Escapes for the inside of a string, template literal or regular
// expression. Nothing it leaves can end the literal, start a substitution,
// close the script element or open an HTML comment in it.
void EscapeJsMode(std::string_view in, std::string& out, bool regexp) {
  std::size_t run = 0;
  std::size_t i = 0;
  const auto flush = [&] {
    out.append(in, run, i - run);
  };
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c >= 0x80) {
      const CodePoint cp = DecodeUtf8(in, i);
      if (!cp.valid || cp.value == 0x2028 || cp.value == 0x2029) {
        flush();
        AppendUnicodeEscape(cp.valid ? cp.value : 0xFFFD, out);
        i += cp.size;
        run = i;
      } else {
        i += cp.size;
      }
      continue;
    }
    std::string_view repl;
    switch (c) {
      case '\\':
        repl = "\\\\";
        break;
      case '\n':
        repl = "\\n";
        break;
      case '\r':
        repl = "\\r";
        break;
      case '\t':
        repl = "\\t";
        break;
      case '/':
        repl = "\\/";
        break;
      case '"':
      case '\'':
      case '`':
      case '<':
      case '>':
      case '&':
      case '$':
        break;  // \u escape below
      default:
        if (c >= 0x20 && c != 0x7F) {
          if (regexp && std::string_view(".*?^[](){}|-").find(static_cast<char>(c)) !=
                            std::string_view::npos) {
            flush();
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
            run = ++i;
            continue;
          }
          ++i;
          continue;
        }
    }
    flush();
    if (repl.empty()) {
      AppendUnicodeEscape(c, out);
    } else {
      out.append(repl);
    }
    run = ++i;
  }
  flush();
}

void AppendJsValue(const Value& v, std::string& out, std::string& tmp);

void AppendJsQuoted(std::string_view text, std::string& out) {
  out.push_back('"');
  EscapeJsMode(text, out, false);
  out.push_back('"');
}

void AppendJsNumber(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Kind::kInt:
    case Kind::kUint:
      AppendPrint(out, v);
      return;
    default:
      if (std::isfinite(v.Float())) {
        AppendPrint(out, v);
      } else {
        out.append("null");
      }
  }
}

// JSON, apart from the escapes, for everything that has a JSON form.
void AppendJsValue(const Value& v, std::string& out, std::string& tmp) {
  switch (v.kind()) {
    case Kind::kNull:
      out.append("null");
      return;
    case Kind::kBool:
      out.append(v.Bool() ? "true" : "false");
      return;
    case Kind::kInt:
    case Kind::kUint:
    case Kind::kFloat:
      AppendJsNumber(v, out);
      return;
    case Kind::kText:
      AppendJsQuoted(v.Text(), out);
      return;
    case Kind::kList: {
      out.push_back('[');
      bool first = true;
      for (const Value& item : v.Items()) {
        if (!first) out.push_back(',');
        first = false;
        AppendJsValue(item, out, tmp);
      }
      out.push_back(']');
      return;
    }
    case Kind::kMap: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : v.Entries()) {
        if (!first) out.push_back(',');
        first = false;
        AppendJsQuoted(key, out);
        out.push_back(':');
        AppendJsValue(item, out, tmp);
      }
      out.push_back('}');
      return;
    }
    case Kind::kTrusted:
      if (v.trust() == Trust::kJs) {
        out.append(v.Text());
        return;
      }
      if (v.trust() == Trust::kJsString) {
        out.push_back('"');
        out.append(v.Text());
        out.push_back('"');
        return;
      }
      AppendJsQuoted(v.Text(), out);
      return;
    case Kind::kTime:
    case Kind::kRecord:
      tmp.clear();
      AppendPrint(tmp, v);
      AppendJsQuoted(tmp, out);
      return;
  }
}

// A value in expression position. Padding with spaces keeps it from joining
// the template's own tokens: "x -{{-1}}" must not become "x --1".
void JsValue(const Value& v, std::string& out, std::string& tmp) {
  const std::size_t mark = out.size();
  out.push_back(' ');
  AppendJsValue(v, out, tmp);
  const char first = out[mark + 1];
  if (first == '"' || first == '[' || first == '{') {
    out.erase(mark, 1);
  } else {
    out.push_back(' ');
  }
}

// ---- CSS -------------------------------------------------------------------

// Whether a value can stand as a CSS property value without changing what
// the rule around it means: words, numbers, units, colours and lists of them.
bool IsSafeCssValue(std::string_view v) {
  std::size_t i = 0;
  while (i < v.size()) {
    const auto c = static_cast<unsigned char>(v[i]);
    if (c >= 0x80) {
      const CodePoint cp = DecodeUtf8(v, i);
      if (!cp.valid) return false;
      i += cp.size;
      continue;
    }
    const bool ok = IsAlnum(static_cast<char>(c)) || c == ' ' || c == '#' || c == '%' || c == '+' ||
                    c == ',' || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
    ++i;
  }
  // Words that once made a value run code or bind behaviour in some browser.
  return !ContainsIgnoreCase(v, "expression") && !ContainsIgnoreCase(v, "binding") &&
         !ContainsIgnoreCase(v, "behavior") && !ContainsIgnoreCase(v, "javascript");
}

void EscapeCssString(std::string_view in, std::string& out) {
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c >= 0x80) {
      const CodePoint cp = DecodeUtf8(in, i);
      if (cp.valid) {
        out.append(in, i, cp.size);
      } else {
        out.append("\\fffd ");
      }
      i += cp.size;
      continue;
    }
    if (IsAlnum(static_cast<char>(c)) || c == ' ') {
      out.push_back(static_cast<char>(c));
    } else if (c == 0) {
      out.append("\\fffd ");
    } else {
      fmt::format_to(std::back_inserter(out), "\\{:x} ", c);
    }
    ++i;
  }
}

// ---- Steps -----------------------------------------------------------------

// A step applied to text that an earlier step produced.
void EscapeText(Escaper e, std::string_view in, std::string& out) {
  switch (e) {
    case Escaper::kHtmlText:
    case Escaper::kRcdata:
    case Escaper::kAttrQuoted:
      EscapeHtmlMode(in, out, HtmlMode::kText);
      return;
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

std::string_view ApplyChain(const EscapeChain& chain, const Value& value, EscapeBuffers& buffers) {
  if (chain.size == 0) return {};
  if (chain.size == 1) {
    buffers.a.clear();
    return EscapeValue(chain.steps[0], value, buffers.a, buffers.print) ? buffers.a : value.Text();
  }
  const std::string_view text = ApplyAllButLast(chain, value, buffers);
  // The last step writes into whichever buffer does not hold its input.
  std::string& out = text.data() == buffers.a.data() ? buffers.b : buffers.a;
  out.clear();
  EscapeText(chain.steps[chain.size - 1], text, out);
  return out;
}

namespace {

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

}  // namespace

void AppendChain(const EscapeChain& chain, const Value& value, EscapeBuffers& buffers,
                 std::string& out) {
  if (chain.size == 0) return;
  if (chain.size == 1) {
    // The commonest actions print plain text or an integer with one step:
    // straight into the output, the same bytes as the general step gives.
    const Escaper step = chain.steps[0];
    switch (value.kind()) {
      case Kind::kText:
        if (step == Escaper::kJsValue) break;
        EscapeText(step, value.Text(), out);
        return;
      case Kind::kInt:
      case Kind::kUint:
        if (!KeepsDigits(step)) break;
        AppendPrint(out, value);
        return;
      default:
        break;
    }
    if (!EscapeValue(chain.steps[0], value, out, buffers.print)) out.append(value.Text());
    return;
  }
  EscapeText(chain.steps[chain.size - 1], ApplyAllButLast(chain, value, buffers), out);
}

void EscapeHtml(std::string_view in, std::string& out) {
  EscapeHtmlMode(in, out, HtmlMode::kText);
}

void EscapeJsString(std::string_view in, std::string& out) {
  EscapeJsMode(in, out, false);
}

void EscapeUrlQuery(std::string_view in, std::string& out) {
  out.reserve(out.size() + in.size());
  std::size_t run = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (IsUnreserved(in[i])) continue;
    out.append(in.data() + run, i - run);
    PercentEncode(static_cast<unsigned char>(in[i]), out);
    run = i + 1;
  }
  out.append(in.data() + run, in.size() - run);
}

AttrType AttrTypeOf(std::string_view name) {
  std::string lower(name.size(), '\0');
  std::transform(name.begin(), name.end(), lower.begin(), Lower);
  std::string_view n = lower;
  // Namespaced names ("xlink:href") and data attributes ("data-href") are
  // judged by their local part; an "xmlns" declaration holds a URL.
  if (n == "xmlns" || n.starts_with("xmlns:")) return AttrType::kUrl;
  if (const std::size_t colon = n.find(':'); colon != std::string_view::npos) {
    n.remove_prefix(colon + 1);
  }
  if (n.starts_with("data-")) n.remove_prefix(5);
  if (n.starts_with("on")) return AttrType::kScript;
  if (n == "style") return AttrType::kStyle;
  if (n == "srcset" || n == "imagesrcset") return AttrType::kSrcset;
  if (n == "srcdoc") return AttrType::kHtml;
  static constexpr std::array<std::string_view, 18> kUrlAttrs = {
      "action", "archive",    "background", "cite", "classid",  "codebase",
      "data",   "formaction", "href",       "icon", "longdesc", "manifest",
      "ping",   "poster",     "profile",    "src",  "usemap",   "lowsrc"};
  if (std::find(kUrlAttrs.begin(), kUrlAttrs.end(), n) != kUrlAttrs.end()) return AttrType::kUrl;
  // Names of custom attributes that mention a URL are taken to hold one.
  if (n.find("src") != std::string_view::npos || n.find("uri") != std::string_view::npos ||
      n.find("url") != std::string_view::npos || n.find("href") != std::string_view::npos) {
    return AttrType::kUrl;
  }
  return AttrType::kNone;
}

}  // namespace html
