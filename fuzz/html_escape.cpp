// The template engine's escaping of one value, the input as text, into each
// kind of place in a page. The template's own text must come out around the
// value unchanged, and the value's output must hold nothing that ends the
// place it was put in: no markup in text, no closing quote in a quoted
// attribute, nothing that ends an unquoted one, no scheme other than http,
// https or mailto at the start of a URL, no separator in a query value, no
// end of a string, template literal or regular expression in script, no end
// of a declaration or rule in style, and never a closing tag of the element
// that holds script or style. Only the engine's public interface is used.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "html/template.hpp"
#include "html/value.hpp"

namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](char c) { return Lower(c); });
  return out;
}

bool Contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

bool ContainsAny(std::string_view text, std::string_view bytes) {
  return text.find_first_of(bytes) != std::string_view::npos;
}

// Character references decoded as an attribute value is decoded: numeric
// ones, and the named ones that can spell a quote, a tag or a scheme.
std::string DecodeReferences(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"amp", '&'},   {"quot", '"'}, {"apos", '\''},    {"lt", '<'},   {"gt", '>'},
      {"colon", ':'}, {"Tab", '\t'}, {"NewLine", '\n'}, {"sol", '/'},  {"num", '#'},
      {"quest", '?'}, {"lpar", '('}, {"rpar", ')'},     {"semi", ';'},
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && end - i < 32 && text[end] != ';' && text[end] != '&') ++end;
    const std::string_view name = text.substr(i + 1, end - i - 1);
    long code = -1;
    if (name.starts_with("#x") || name.starts_with("#X")) {
      code = name.size() > 2 ? std::strtol(std::string(name.substr(2)).c_str(), nullptr, 16) : -1;
    } else if (name.starts_with('#')) {
      code = name.size() > 1 ? std::strtol(std::string(name.substr(1)).c_str(), nullptr, 10) : -1;
    } else {
      for (const auto& [entity, c] : kNamed) {
        if (name == entity) code = static_cast<unsigned char>(c);
      }
    }
    if (code <= 0 || code >= 0x80) {
      out.push_back(text[i++]);
      continue;
    }
    out.push_back(static_cast<char>(code));
    i = end < text.size() && text[end] == ';' ? end + 1 : end;
  }
  return out;
}

// Whether a browser would follow `url` (decoded already) to a scheme other
// than http, https or mailto: it drops leading controls and blanks and every
// tab and line break, then reads a scheme up to a colon that comes before
// any "/", "?" or "#".
bool NamesUnsafeScheme(std::string_view url) {
  std::string cleaned;
  for (const char c : url) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (cleaned.empty() && static_cast<unsigned char>(c) <= 0x20) continue;
    cleaned.push_back(c);
  }
  const std::size_t end = cleaned.find_first_of(":/?#");
  if (end == std::string::npos || cleaned[end] != ':') return false;
  const std::string scheme = Lower(std::string_view(cleaned).substr(0, end));
  return scheme != "http" && scheme != "https" && scheme != "mailto";
}

enum class Language { kJs, kCss };

// Whether a quote from `quotes` or a line break occurs in `text` without a
// backslash before it, which ends a string of `language`.
bool EndsString(std::string_view text, std::string_view quotes, Language language) {
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (escaped) {
      escaped = false;
      continue;
    }
    if (c == '\\') {
      escaped = true;
    } else if (quotes.find(c) != std::string_view::npos || c == '\n' || c == '\r') {
      return true;
    } else if (language == Language::kCss && c == '\f') {
      return true;
    } else if (language == Language::kJs && (text.substr(i).starts_with("\xE2\x80\xA8") ||
                                             text.substr(i).starts_with("\xE2\x80\xA9"))) {
      return true;  // JavaScript's other line terminators
    }
  }
  return false;
}

using Check = void (*)(std::string_view value_output);

struct Place {
  std::string_view before;  // template text before the action
  std::string_view after;   // and after it
  Check check;
};

void NoMarkup(std::string_view v) {
  FUZZ_CHECK(!ContainsAny(v, "<>"));
}
void DoubleQuoted(std::string_view v) {
  FUZZ_CHECK(!ContainsAny(v, "\""));
}
void SingleQuoted(std::string_view v) {
  FUZZ_CHECK(!ContainsAny(v, "'"));
}
void Unquoted(std::string_view v) {
  FUZZ_CHECK(v == "\"\"" || !ContainsAny(v, std::string_view(" \t\n\f\r>\"'`=<\0", 12)));
}
void UrlStart(std::string_view v) {
  DoubleQuoted(v);
  FUZZ_CHECK(!NamesUnsafeScheme(DecodeReferences(v)));
}
void UrlStartUnquoted(std::string_view v) {
  Unquoted(v);
  FUZZ_CHECK(!NamesUnsafeScheme(DecodeReferences(v)));
}
void UrlAfterJava(std::string_view v) {
  DoubleQuoted(v);
  FUZZ_CHECK(!NamesUnsafeScheme("java" + DecodeReferences(v)));
}
void QueryValue(std::string_view v) {
  DoubleQuoted(v);
  FUZZ_CHECK(!ContainsAny(DecodeReferences(v), std::string_view("&#\"' <>\t\n\r\0", 11)));
}
void InScript(std::string_view v) {
  const std::string lower = Lower(v);
  FUZZ_CHECK(!Contains(lower, "</script") && !Contains(lower, "<!--") &&
             !Contains(lower, "<script"));
}
void InDoubleQuotedJsString(std::string_view v) {
  InScript(v);
  FUZZ_CHECK(!EndsString(v, "\"", Language::kJs));
}
void InSingleQuotedJsString(std::string_view v) {
  InScript(v);
  FUZZ_CHECK(!EndsString(v, "'", Language::kJs));
}
void InTemplateLiteral(std::string_view v) {
  InScript(v);
  FUZZ_CHECK(!EndsString(v, "`", Language::kJs));
  // "${" starts an expression; a "$" left as it is before a "{" would do so
  bool escaped = false;
  for (std::size_t i = 0; i + 1 < v.size(); ++i) {
    if (!escaped && v[i] == '$') FUZZ_CHECK(v[i + 1] != '{');
    escaped = !escaped && v[i] == '\\';
  }
}
void InRegExp(std::string_view v) {
  InScript(v);
  // A "/" ends the expression; an open "[" would keep the closing "/" from doing so.
  FUZZ_CHECK(!EndsString(v, "/[", Language::kJs));
}
void InEventHandler(std::string_view v) {
  DoubleQuoted(v);
  InScript(DecodeReferences(v));
}
void InStyle(std::string_view v) {
  const std::string lower = Lower(v);
  FUZZ_CHECK(!ContainsAny(v, "{};<>\"'") && !Contains(lower, "</style"));
  FUZZ_CHECK(!Contains(lower, "expression(") && !Contains(lower, "url("));
}
void InCssString(std::string_view v) {
  FUZZ_CHECK(!Contains(Lower(v), "</style") && !ContainsAny(v, "<>"));
  FUZZ_CHECK(!EndsString(v, "\"", Language::kCss));
}
void InCssUrl(std::string_view v) {
  FUZZ_CHECK(!Contains(Lower(v), "</style") && !ContainsAny(v, "<>"));
  FUZZ_CHECK(!EndsString(v, "'", Language::kCss));
}
void InStyleAttribute(std::string_view v) {
  DoubleQuoted(v);
  InStyle(DecodeReferences(v));
}
void InSrcdoc(std::string_view v) {
  DoubleQuoted(v);
  FUZZ_CHECK(!ContainsAny(DecodeReferences(v), "<>"));
}

constexpr Place kPlaces[] = {
    {"<p>", "</p>", NoMarkup},
    {"<title>", "</title>", NoMarkup},
    {"<textarea>", "</textarea>", NoMarkup},
    {"<p title=\"", "\">x</p>", DoubleQuoted},
    {"<p title='", "'>x</p>", SingleQuoted},
    {"<p title=", ">x</p>", Unquoted},
    {"<a href=\"", "\">x</a>", UrlStart},
    {"<a href='", "'>x</a>", SingleQuoted},
    {"<a href=", ">x</a>", UrlStartUnquoted},
    {"<img src=\"", "\">", UrlStart},
    {"<form action=\"", "\"></form>", UrlStart},
    {"<a href=\"java", "\">x</a>", UrlAfterJava},
    {"<a href=\"/p?q=", "\">x</a>", QueryValue},
    {"<iframe srcdoc=\"", "\"></iframe>", InSrcdoc},
    {"<script>var v = ", ";</script>", InScript},
    {"<script>var v = \"", "\";</script>", InDoubleQuotedJsString},
    {"<script>var v = '", "';</script>", InSingleQuotedJsString},
    {"<script>var v = `", "`;</script>", InTemplateLiteral},
    {"<script>var v = /", "/;</script>", InRegExp},
    {"<button onclick=\"f(", ")\">x</button>", InEventHandler},
    {"<style>p { color: ", " }</style>", InStyle},
    {"<style>p::after { content: \"", "\" }</style>", InCssString},
    {"<style>p { background: url('", "') }</style>", InCssUrl},
    {"<p style=\"color: ", "\">x</p>", InStyleAttribute},
};

struct Templates {
  std::vector<html::Set> sets;

  Templates() {
    for (const Place& place : kPlaces) {
      html::Set set("place");
      const std::string text = std::string(place.before) + "{{.}}" + std::string(place.after);
      if (!set.Parse("place", text)) {
        std::fprintf(stderr, "template refused: %s\n", text.c_str());
        std::abort();
      }
      sets.push_back(std::move(set));
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Templates templates;
  const html::Value value(fuzz::AsText(data, size));
  for (std::size_t i = 0; i < std::size(kPlaces); ++i) {
    const Place& place = kPlaces[i];
    html::StringWriter out;
    const auto executed = templates.sets[i].Execute(out, value);
    FUZZ_CHECK(executed.has_value());
    const std::string_view page = out.text();
    FUZZ_CHECK(page.starts_with(place.before) && page.ends_with(place.after) &&
               page.size() >= place.before.size() + place.after.size());
    place.check(
        page.substr(place.before.size(), page.size() - place.before.size() - place.after.size()));
  }
  return 0;
}
