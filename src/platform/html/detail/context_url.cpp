// URLs as template text writes them: which part of the URL the output is in
// and what the text so far says about the scheme; and the two attribute
// values that hold URLs among other things, srcset and a refresh <meta>'s
// content.

#include <array>

#include "html/detail/context_steps.hpp"

namespace html::detail {
namespace {

// Schemes whose URLs run script or load a document made from the URL itself;
// the first two are script. A value never completes one of them.
constexpr std::array<std::string_view, 3> kDangerousSchemes = {"javascript", "vbscript", "data"};
constexpr std::size_t kScriptSchemes = 2;

bool IsSchemeChar(char c) {
  return IsAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

void AdvanceUrlPart(Context& c, char ch) {
  if (c.url_part == UrlPart::kQueryOrFrag) return;
  if (ch == '?' || ch == '#') {
    c.url_part = UrlPart::kQueryOrFrag;
  } else if (c.url_part == UrlPart::kNone && !IsHtmlSpace(ch)) {
    c.url_part = UrlPart::kPreQuery;
  }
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

}  // namespace

// ---- URLs ----------------------------------------------------------------------

void ResetUrl(Context& c) {
  c.url_part = UrlPart::kNone;
  c.scheme = Scheme::kOpen;
  c.scheme_match = {};
}

void SettleScheme(Context& c, Scheme scheme) {
  c.scheme = scheme;
  c.scheme_match = {};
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

}  // namespace html::detail
