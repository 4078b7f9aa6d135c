/*
 * Checks the context state machine from outside: page text goes through AdvanceText from a default
 * Context, and the resulting context is compared as the string Describe gives, so new wording in
 * Describe fails these tests too. One test follows HTML and the languages inside it, one looks at
 * the text written out, and one feeds pairs of contexts to Join. Errors become strings as well, so
 * a table row can expect either outcome.
 */
#include "html/detail/context.hpp"

#include <gtest/gtest.h>

#include <string>

namespace html {
using namespace detail;
namespace {

// The context after `text` from the start of a page, described.
std::string After(std::string_view text) {
  // AdvanceText needs somewhere to write; the text is dropped here and checked in
  // OutputDropsHtmlComments.
  std::string out;
  const auto c = AdvanceText(Context{}, text, out);
  return c ? Describe(*c) : "ERROR: " + c.error().message();
}

TEST(ContextTest, TracksHtmlAndEmbeddedLanguages) {
  // In the last template literal row, "${" starts a brace count at 0, "{" raises it to 1, the
  // first "}" lowers it to 0 and the second ends the substitution, so the literal goes on. In the
  // refresh row ending in "u?", the "u" might begin the url keyword; the "?" shows it does not, so
  // both are read as URL text and the part becomes query. A closing script tag ends the script
  // even inside an open string.
  const std::pair<const char*, const char*> cases[] = {
      {"<p>hi", "{text}"},
      {"<p", "{element name}"},
      {"<p ", "{tag}"},
      {"<p class", "{attribute name}"},
      {"<p class ", "{after attribute name}"},
      {"<p class=", "{before attribute value}"},
      {"<p class='a", "{attribute value, single-quoted attribute}"},
      {"<p class=a", "{attribute value, unquoted attribute}"},
      {"<p class=a ", "{tag}"},
      {"<a href=\"", "{url, double-quoted attribute, start}"},
      {"<a href=\"/x", "{url, double-quoted attribute, path}"},
      {"<a href=\"/x?", "{url, double-quoted attribute, query}"},
      {"<img srcset=\"", "{srcset, double-quoted attribute}"},
      {"<p onclick=\"", "{js, double-quoted attribute, expecting a value}"},
      {"<p onclick=\"a", "{js, double-quoted attribute, expecting an operator}"},
      {"<p onclick=\"x(&quot;", "{js double-quoted string, double-quoted attribute}"},
      {"<p style='color:", "{css, single-quoted attribute}"},
      {"<script>", "{js, expecting a value, in <script>}"},
      {"<script type=x>", "{js, expecting a value, in <script>}"},
      {"<script>var a = b", "{js, expecting an operator, in <script>}"},
      {"<script>return ", "{js, expecting a value, in <script>}"},
      {"<script>x = a++", "{js, expecting an operator, in <script>}"},
      {"<script>'a\\'", "{js single-quoted string, in <script>}"},
      {"<script>`a${", "{js, expecting a value, in <script>}"},
      {"<script>`a${ {", "{js, expecting a value, in <script>}"},
      {"<script>`a${ {} }", "{js template literal, in <script>}"},
      {"<script>/[/]", "{js regexp, in <script>}"},
      {"<script>/[/]/", "{js, expecting an operator, in <script>}"},
      {"<script>// x", "{js line comment, in <script>}"},
      {"<script>// x\n", "{js, expecting a value, in <script>}"},
      {"<script>a /* x", "{js block comment, in <script>}"},
      {"<script>\"</script", "{tag}"},
      {"<script>\"</script>", "{text}"},
      {"<script>a</script><p>", "{text}"},
      {"<style>", "{css, in <style>}"},
      {"<style>a { b: url(", "{css url, start, in <style>}"},
      {"<style>a { b: url( \"x", "{css double-quoted url, path, in <style>}"},
      {"<style>a { b: url(x?", "{css url, query, in <style>}"},
      {"<style>a { b: url(x) ", "{css, in <style>}"},
      {"<style>p::after { content: 'x", "{css single-quoted string, in <style>}"},
      {"<style>/* x", "{css block comment, in <style>}"},
      {"<textarea><b>", "{rcdata, in <textarea>}"},
      {"<title>x</title >", "{text}"},
      {"<!-- <script>", "{html comment}"},
      {"<!-- x -->", "{text}"},
      {"<", "{element name}"},
      {"a < b", "{text}"},
      {"<meta name=x content='", "{attribute value, single-quoted attribute, in <meta>}"},
      {"<meta http-equiv=refresh content='0; URL = ",
       "{refresh, single-quoted attribute, in <meta>}"},
      {"<meta http-equiv=refresh content='0; url=/x",
       "{url, single-quoted attribute, path, in <meta>}"},
      {"<meta http-equiv=refresh content='0, u?",
       "{url, single-quoted attribute, query, in <meta>}"},
      {"<meta http-equiv=refresh content=\"0;url='",
       "{url, double-quoted attribute, start, in <meta>}"},
      {"<link rel=import ", "{tag, in <link>}"},
      {"<link rel=import>", "{text}"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(After(text), want) << text;
}

TEST(ContextTest, OutputDropsHtmlComments) {
  std::string out;
  // Covers comments closed by "-->" and by "--!>", and one with nothing inside. The opener within
  // the script must stay in the output, since there it belongs to JavaScript and is not an HTML
  // comment.
  ASSERT_TRUE(
      AdvanceText(Context{}, "a<!-- b -->c<!-- d --!>e<!---->f<script><!-- g</script>", out));
  EXPECT_EQ(out, "acef<script><!-- g</script>");
}

TEST(ContextTest, JoinsWhereBranchesMeanTheSame) {
  std::string out;
  const auto at = [&out](std::string_view text) {
    // The result is dereferenced untested, so every text in the table must be one AdvanceText
    // accepts.
    return *AdvanceText(Context{}, text, out);
  };
  // After "a" a slash divides and after "(" it starts a regexp, so the joined context can promise
  // neither, and JsCode refuses a bare slash there. An open tag joins with the attribute name
  // "checked" but not with "href".
  const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
      {{"<script>a", "<script>("}, "{js, value or operator, in <script>}"},
      {{"<a href=\"", "<a href=\"/x"}, "{url, double-quoted attribute, ambiguous part}"},
      {{"<input ", "<input checked"}, "{attribute name}"},
      {{"<input ", "<input checked "}, "{after attribute name}"},
      {{"<p>", "<p title=\""},
       "ERROR: branches end in different contexts: {text} and {attribute "
       "value, double-quoted attribute}"},
      {{"<a ", "<a href"}, "ERROR: branches end in different contexts: {tag} and {attribute name}"},
  };
  for (const auto& [pair, want] : cases) {
    const auto joined = Join(at(pair.first), at(pair.second));
    EXPECT_EQ(joined ? Describe(*joined) : "ERROR: " + joined.error().message(), want)
        << pair.first << " | " << pair.second;
  }
}

}  // namespace
}  // namespace html
