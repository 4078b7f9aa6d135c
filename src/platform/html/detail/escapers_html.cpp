// HTML escapers: element content and attribute values (quoted or not),
// trusted markup stripped of its tags, attribute names; and the kind of
// content an attribute holds, from its name.

#include <algorithm>
#include <array>

#include "html/detail/escapers_by_language.hpp"
#include "html/detail/utf8.hpp"

namespace html::detail {
using namespace ascii_text;

namespace {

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

}  // namespace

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

namespace {

// The attributes that, in a <meta>, <link> or SVG animation, change what
// another attribute of the tag holds or are changed by one. A value naming
// one of them there would decide what the tag's template-written values mean.
bool IsSwitchingAttr(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kNames = {
      "http-equiv", "content", "rel", "attributename", "to", "from", "by", "values"};
  return std::any_of(kNames.begin(), kNames.end(),
                     [name](std::string_view n) { return EqualsIgnoreCase(name, n); });
}

}  // namespace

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

void EscapeHtml(std::string_view in, std::string& out) {
  EscapeHtmlMode(in, out, HtmlMode::kText);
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

}  // namespace html::detail
