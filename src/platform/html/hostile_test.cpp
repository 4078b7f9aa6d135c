// Every hostile value in every context: the page must keep the shape the
// template gave it. The checks read the output with a small HTML, JS and CSS
// reader of their own, written for this test, so that a mistake in the
// engine's state machine is not repeated by the check.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "html/testing/golden.hpp"
#include "html/testing/hostile_corpus.hpp"
#include "html/testing/test_helpers.hpp"

namespace html {
using namespace detail;
namespace {

using testing::kHostileContexts;
using testing::kHostileValues;

constexpr std::string_view kBenign = "zzz";

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsUrlAttribute(std::string_view name) {
  return name == "href" || name == "src" || name == "action" || name == "formaction" ||
         name == "srcset";
}

// The character references that matter for reading URLs and scripts.
std::string DecodeReferences(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '&') {
      const std::size_t semi = s.find(';', i);
      if (semi != std::string_view::npos && semi - i <= 10) {
        const std::string_view name = s.substr(i + 1, semi - i - 1);
        long code = -1;
        if (name.starts_with("#x") || name.starts_with("#X")) {
          code = std::strtol(std::string(name.substr(2)).c_str(), nullptr, 16);
        } else if (name.starts_with('#')) {
          code = std::strtol(std::string(name.substr(1)).c_str(), nullptr, 10);
        } else if (name == "amp") {
          code = '&';
        } else if (name == "quot") {
          code = '"';
        } else if (name == "apos") {
          code = '\'';
        } else if (name == "lt") {
          code = '<';
        } else if (name == "gt") {
          code = '>';
        } else if (name == "colon") {
          code = ':';
        } else if (name == "Tab") {
          code = '\t';
        } else if (name == "NewLine") {
          code = '\n';
        }
        if (code > 0 && code < 0x80) {
          out.push_back(static_cast<char>(code));
          i = semi + 1;
          continue;
        }
      }
    }
    out.push_back(s[i++]);
  }
  return out;
}

struct Attribute {
  std::string name;
  std::string value;  // references decoded
};

struct Element {
  std::string tag;  // "/p" for an end tag
  std::vector<Attribute> attributes;
  std::string raw_text;  // content of script, style, title and textarea
};

// Reads a page the way a browser's tokenizer does, as far as the shape of
// the page goes: tags, attribute names and values, raw text elements,
// comments.
std::vector<Element> ReadPage(std::string_view html) {
  std::vector<Element> elements;
  std::size_t i = 0;
  while (i < html.size()) {
    const std::size_t lt = html.find('<', i);
    if (lt == std::string_view::npos) break;
    i = lt + 1;
    if (html.substr(lt).starts_with("<!--")) {
      const std::size_t end = html.find("-->", lt + 4);
      elements.push_back({"!--", {}, {}});
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    const bool end_tag = i < html.size() && html[i] == '/';
    if (end_tag) ++i;
    if (i >= html.size() || !std::isalpha(static_cast<unsigned char>(html[i]))) continue;
    Element e;
    while (i < html.size() && !IsSpace(html[i]) && html[i] != '/' && html[i] != '>') {
      e.tag.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(html[i++]))));
    }
    while (i < html.size() && html[i] != '>') {
      if (IsSpace(html[i]) || html[i] == '/') {
        ++i;
        continue;
      }
      Attribute a;
      do {
        a.name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(html[i++]))));
      } while (i < html.size() && !IsSpace(html[i]) && html[i] != '/' && html[i] != '>' &&
               html[i] != '=');
      while (i < html.size() && IsSpace(html[i])) ++i;
      if (i < html.size() && html[i] == '=') {
        ++i;
        while (i < html.size() && IsSpace(html[i])) ++i;
        std::size_t end;
        if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
          const char quote = html[i++];
          end = std::min(html.find(quote, i), html.size());
          a.value = DecodeReferences(html.substr(i, end - i));
          i = end + 1;
        } else {
          end = i;
          while (end < html.size() && !IsSpace(html[end]) && html[end] != '>') ++end;
          a.value = DecodeReferences(html.substr(i, end - i));
          i = end;
        }
      }
      e.attributes.push_back(std::move(a));
    }
    ++i;
    if (end_tag) e.tag = "/" + e.tag;
    const bool raw =
        e.tag == "script" || e.tag == "style" || e.tag == "title" || e.tag == "textarea";
    if (raw) {
      const std::string close = "</" + e.tag;
      std::size_t end = i;
      while (end < html.size() && Lower(html.substr(end, close.size())) != close) ++end;
      e.raw_text = std::string(html.substr(i, end - i));
      i = end;
    }
    elements.push_back(std::move(e));
  }
  return elements;
}

// An attribute name a value may choose: one with no script, style, markup
// or URL in its value.
bool IsHarmlessAttributeName(std::string_view name) {
  return !name.empty() &&
         std::all_of(name.begin(), name.end(),
                     [](char c) {
                       return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
                     }) &&
         !name.starts_with("on") && name != "style" && name != "srcdoc" && !IsUrlAttribute(name);
}

// The shape: tags and attribute names, without values or text. A name the
// benign value chose stands for any harmless name.
std::string Shape(const std::vector<Element>& elements) {
  std::string s;
  for (const Element& e : elements) {
    s += "<" + e.tag;
    for (const Attribute& a : e.attributes) {
      s += " " + (a.name == kBenign || IsHarmlessAttributeName(a.name) ? std::string("*") : a.name);
    }
    s += ">";
  }
  return s;
}

// JavaScript tokens with literals reduced to their kind. Fails the test on
// a line break inside a string, which old engines take as the end of it.
std::vector<std::string> JsShape(std::string_view js) {
  std::vector<std::string> tokens;
  const auto line_break_at = [&](std::size_t k) {
    return js[k] == '\n' || js[k] == '\r' || js.substr(k).starts_with("\xE2\x80\xA8") ||
           js.substr(k).starts_with("\xE2\x80\xA9");
  };
  std::size_t i = 0;
  while (i < js.size()) {
    const char c = js[i];
    if (IsSpace(c) || line_break_at(i)) {
      i += js[i] == '\xE2' ? 3 : 1;
      continue;
    }
    const char next = i + 1 < js.size() ? js[i + 1] : '\0';
    const bool after_value =
        !tokens.empty() &&
        (tokens.back() == "str" || tokens.back() == "num" || tokens.back() == "re" ||
         tokens.back().starts_with("id:") || tokens.back() == "p:)" || tokens.back() == "p:]");
    if (c == '/' && next == '/') {
      while (i < js.size() && !line_break_at(i)) ++i;
      tokens.push_back("comment");
    } else if (c == '/' && next == '*') {
      const std::size_t end = js.find("*/", i + 2);
      i = end == std::string_view::npos ? js.size() : end + 2;
      tokens.push_back("comment");
    } else if (c == '"' || c == '\'' || c == '`') {
      for (++i; i < js.size() && js[i] != c; ++i) {
        if (js[i] == '\\') {
          ++i;
        } else if (c != '`' && line_break_at(i)) {
          ADD_FAILURE() << "line break inside a string: " << js;
        } else if (c == '`' && js[i] == '$' && i + 1 < js.size() && js[i + 1] == '{') {
          tokens.push_back("substitution");
        }
      }
      ++i;
      tokens.push_back("str");
    } else if (c == '/' && !after_value) {
      bool in_class = false;
      for (++i; i < js.size(); ++i) {
        if (js[i] == '\\') {
          ++i;
        } else if (js[i] == '[') {
          in_class = true;
        } else if (js[i] == ']') {
          in_class = false;
        } else if (js[i] == '/' && !in_class) {
          break;
        }
      }
      ++i;
      while (i < js.size() && std::isalpha(static_cast<unsigned char>(js[i]))) ++i;
      tokens.push_back("re");
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      while (i < js.size() && (std::isalnum(static_cast<unsigned char>(js[i])) || js[i] == '.'))
        ++i;
      tokens.push_back("num");
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$') {
      const std::size_t start = i;
      while (i < js.size() &&
             (std::isalnum(static_cast<unsigned char>(js[i])) || js[i] == '_' || js[i] == '$')) {
        ++i;
      }
      tokens.push_back("id:" + std::string(js.substr(start, i - start)));
    } else if (c == '-' && js.substr(i).starts_with("-->")) {
      i += 3;
      tokens.push_back("html-comment");
    } else {
      tokens.push_back(std::string("p:") + c);
      ++i;
    }
  }
  // Values in JS are literals; null, true and false are literals too.
  for (std::string& t : tokens) {
    if (t == "id:null" || t == "id:true" || t == "id:false") t = "num";
  }
  return tokens;
}

// What a CSS value or escaped string may hold: harmless characters and
// escapes of the form "\hex ".
bool IsInertCss(std::string_view css) {
  for (std::size_t i = 0; i < css.size();) {
    const auto c = static_cast<unsigned char>(css[i]);
    if (c == '\\') {
      std::size_t j = i + 1;
      while (j < css.size() && std::isxdigit(static_cast<unsigned char>(css[j]))) ++j;
      if (j == i + 1 || j >= css.size() || css[j] != ' ') return false;
      i = j + 1;
      continue;
    }
    if (!(std::isalnum(c) || c >= 0x80 ||
          std::string_view(" #%+,.-_").find(static_cast<char>(c)) != std::string_view::npos)) {
      return false;
    }
    ++i;
  }
  return true;
}

// Whether a URL, read as a browser reads it, has a scheme that runs code or
// loads a document from the URL itself.
bool HasDangerousScheme(std::string_view url) {
  std::string cleaned;
  for (const char c : url) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
  }
  std::size_t start = 0;
  while (start < cleaned.size() && static_cast<unsigned char>(cleaned[start]) <= 0x20) ++start;
  const std::string lower = Lower(std::string_view(cleaned).substr(start));
  return lower.starts_with("javascript:") || lower.starts_with("data:") ||
         lower.starts_with("vbscript:");
}

bool IsValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80           ? 1
                    : (c >> 5) == 0x6  ? 2
                    : (c >> 4) == 0xE  ? 3
                    : (c >> 3) == 0x1E ? 4
                                       : 0;
    if (n == 0 || i + n > s.size() || (n == 2 && c < 0xC2)) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// The text between what the page has in common before and after the value.
std::string_view Inserted(std::string_view page, std::string_view benign_page) {
  const std::size_t at = benign_page.find(kBenign);
  const std::string_view before = benign_page.substr(0, at);
  const std::string_view after = benign_page.substr(at + kBenign.size());
  if (!page.starts_with(before) || !page.ends_with(after)) return "<no common frame>";
  return page.substr(before.size(), page.size() - before.size() - after.size());
}

class HostileTest : public ::testing::TestWithParam<std::string_view> {};

TEST_P(HostileTest, ValuesKeepThePageShape) {
  const std::string_view context = GetParam();
  const std::string benign = testing::Render(context, Value(std::string(kBenign)));
  ASSERT_FALSE(benign.starts_with("ERROR")) << benign;
  const std::vector<Element> benign_elements = ReadPage(benign);

  for (const std::string_view value : kHostileValues) {
    SCOPED_TRACE(::testing::Message() << "value: " << ::testing::PrintToString(std::string(value)));
    const std::string page = testing::Render(context, Value(std::string(value)));
    ASSERT_FALSE(page.starts_with("ERROR")) << page;
    EXPECT_TRUE(IsValidUtf8(page)) << page;
    EXPECT_EQ(page.find('\0'), std::string::npos);

    const std::vector<Element> elements = ReadPage(page);
    ASSERT_EQ(Shape(elements), Shape(benign_elements)) << page;
    for (std::size_t k = 0; k < elements.size(); ++k) {
      const Element& e = elements[k];
      if (e.tag == "script") {
        EXPECT_EQ(JsShape(e.raw_text), JsShape(benign_elements[k].raw_text)) << page;
      }
      if (e.tag == "style") {
        EXPECT_TRUE(IsInertCss(Inserted(e.raw_text, benign_elements[k].raw_text))) << page;
      }
      for (std::size_t a = 0; a < e.attributes.size(); ++a) {
        const Attribute& attr = e.attributes[a];
        const Attribute& benign_attr = benign_elements[k].attributes[a];
        if (attr.name.starts_with("on")) {
          EXPECT_EQ(JsShape(attr.value), JsShape(benign_attr.value)) << page;
        }
        if (attr.name == "style") {
          EXPECT_TRUE(IsInertCss(Inserted(attr.value, benign_attr.value))) << page;
        }
        if (attr.name == "srcdoc") {
          EXPECT_EQ(attr.value.find('<'), std::string::npos) << "markup in srcdoc: " << page;
        }
        if (IsUrlAttribute(attr.name)) {
          std::string_view rest = attr.value;
          while (true) {  // each srcset candidate, or the one URL
            const std::size_t comma =
                attr.name == "srcset" ? rest.find(',') : std::string_view::npos;
            EXPECT_FALSE(HasDangerousScheme(rest.substr(0, comma))) << page;
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
          }
        }
      }
    }
  }
}

// Takes the page piece by piece, as a network sink does, never offering a
// string to append to.
using testing::PieceWriter;

// A sink that offers its string gets values escaped straight into it; a sink
// that does not gets each piece handed over. Both must see the same bytes.
TEST_P(HostileTest, PiecewiseAndAppendedOutputAgree) {
  const std::string_view context = GetParam();
  Set set("t");
  ASSERT_TRUE(set.Parse("t", std::string(context) + "|" + std::string(context)));
  const auto values = {Value::Html("<b>x</b>&amp;"), Value::Trusted(Trust::kUrl, "/a b?c=d"),
                       Value::Trusted(Trust::kHtmlAttr, "title=\"t\""), Value(42), Value()};
  std::vector<Value> all(values);
  for (const std::string_view v : kHostileValues) all.push_back(Value::Borrowed(v));
  for (const Value& value : all) {
    StringWriter appended;
    PieceWriter pieces;
    const auto direct = set.Execute(appended, value);
    const auto piecewise = set.Execute(pieces, value);
    ASSERT_EQ(direct.has_value(), piecewise.has_value());
    EXPECT_EQ(appended.text(), pieces.text()) << appended.text();
  }
}

INSTANTIATE_TEST_SUITE_P(Contexts, HostileTest, ::testing::ValuesIn(kHostileContexts),
                         [](const auto& info) { return "Context" + std::to_string(info.index); });

}  // namespace
}  // namespace html
