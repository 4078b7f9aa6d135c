/*
 * Checks the escapers by comparing exact output strings for small inputs, including malformed
 * UTF-8, literal-ending characters and attribute names. Two helpers give the appending HTML and
 * JavaScript escapers a fresh string for each case. The last test runs whole chains through shared
 * buffers, where steps feed one another.
 */
#include "html/detail/escapers.hpp"

#include <gtest/gtest.h>

#include <string>

namespace html {
using namespace detail;
namespace {

std::string Html(std::string_view in) {
  std::string out;
  EscapeHtml(in, out);
  return out;
}

std::string Js(std::string_view in) {
  std::string out;
  EscapeJsString(in, out);
  return out;
}

TEST(EscapersTest, InvalidUtf8BecomesReplacementCharacters) {
  // Each undecodable byte yields its own U+FFFD, so the two bytes of a cut-short sequence give two
  // marks, not one.
  const std::pair<std::string, std::string> cases[] = {
      {"ok \xC3\xA9 \xF0\x9F\x98\x80", "ok \xC3\xA9 \xF0\x9F\x98\x80"},  // valid: é and an emoji
      {"\xC0\xBC", "\uFFFD\uFFFD"},                                      // overlong '<'
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},                            // a surrogate
      {"\xE2\x82", "\uFFFD\uFFFD"},                                      // cut short
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},                  // past U+10FFFF
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Html(in), want);
  // EscapeJsMode advances by the decoder's reported size, whereas the HTML loop steps one byte
  // itself, so this also pins that size to one for invalid input.
  EXPECT_EQ(Js("\xC0\xBC"), "\\ufffd\\ufffd");
}

TEST(EscapersTest, JsStringEscapesWhatEndsLiteralsOrTheScript) {
  // The NUL case needs an explicit length, since a plain literal would convert to an empty string.
  const std::pair<std::string, std::string> cases[] = {
      {"plain text", "plain text"},
      {"\"'`", "\\u0022\\u0027\\u0060"},
      {"</script><!--", "\\u003c\\/script\\u003e\\u003c!--"},
      {"a\\b", "a\\\\b"},
      {"\n\r\t\x01\x7F", "\\n\\r\\t\\u0001\\u007f"},
      {"${x}&", "\\u0024{x}\\u0026"},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\\u2028\\u2029"},
      {std::string("\0", 1), "\\u0000"},
      {"héllo", "héllo"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Js(in), want) << in;
}

TEST(EscapersTest, UrlQueryEncodesAllButUnreserved) {
  std::string out;
  EscapeUrlQuery("aZ09-._~ /?#&=+%é", out);
  EXPECT_EQ(out, "aZ09-._~%20%2F%3F%23%26%3D%2B%25%C3%A9");
}

TEST(EscapersTest, AttributeTypesFromNames) {
  // Order matters in AttrTypeOf: srcset and srcdoc must match before the looser "src" substring
  // rule, which catches data-image-src once "data-" is removed.
  const std::pair<const char*, AttrType> cases[] = {
      {"title", AttrType::kNone},      {"class", AttrType::kNone},
      {"onclick", AttrType::kScript},  {"ONLOAD", AttrType::kScript},
      {"data-onx", AttrType::kScript}, {"style", AttrType::kStyle},
      {"href", AttrType::kUrl},        {"SRC", AttrType::kUrl},
      {"xlink:href", AttrType::kUrl},  {"xmlns:svg", AttrType::kUrl},
      {"data-url", AttrType::kUrl},    {"data-image-src", AttrType::kUrl},
      {"formaction", AttrType::kUrl},  {"srcset", AttrType::kSrcset},
      {"srcdoc", AttrType::kHtml},     {"data-value", AttrType::kNone},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(AttrTypeOf(name), type) << name;
}

TEST(EscapersTest, ChainsApplyEachStepToTheLastOnesOutput) {
  EscapeBuffers buffers;
  EscapeChain css_url_in_attr;
  // The filter must see the raw scheme before CSS escapes disguise its colon; attribute escaping
  // comes last because browsers undo it first.
  for (const Escaper e :
       {Escaper::kUrlFilter, Escaper::kUrlNormalize, Escaper::kCssString, Escaper::kAttrQuoted}) {
    css_url_in_attr.Add(e);
  }
  // The prefix shows that a chain appends and leaves earlier output alone.
  const auto escaped = [&buffers](const EscapeChain& chain, const Value& value) {
    std::string out = "before|";
    AppendEscaped(chain, value, buffers, out);
    return out;
  };
  // Normalizing gives /a%20b, then the CSS step turns / into \2f and % into \25, each with a
  // closing space.
  EXPECT_EQ(escaped(css_url_in_attr, Value("/a b")), "before|\\2f a\\25 20b");
  EXPECT_EQ(escaped(css_url_in_attr, Value("javascript:x")), "before|\\23 unsafe");

  EscapeChain text;
  text.Add(Escaper::kHtmlText);
  EXPECT_EQ(escaped(text, Value::Html("<b>x</b>")), "before|<b>x</b>") << "trusted, it passes";
  EXPECT_EQ(escaped(text, Value("<b>x</b>")), "before|&lt;b&gt;x&lt;/b&gt;");
}

}  // namespace
}  // namespace html
