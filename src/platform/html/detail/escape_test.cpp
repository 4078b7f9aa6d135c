// Contextual escaping: each place a value can land in a page, and the
// templates that escaping must refuse.

#include "html/detail/escape.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "html/testing/test_helpers.hpp"

namespace html {
using namespace detail;
namespace {

using testing::Render;

// One row of a table: `text` is rendered with `data` and must give exactly `want`. The name
// becomes part of the test's name, so it has to be unique within its table and made of letters,
// digits or underscores, or GoogleTest rejects it.
struct Case {
  const char* name;
  const char* text;
  // Braces with nothing in them give the nil value, which a script prints as null.
  Value data;
  std::string want;
};

// GoogleTest finds this by argument lookup and prints the row's name in failure messages instead
// of dumping its bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

// Holds no state: the tables below share one test body, and each is instantiated under its own
// prefix.
class EscapeTest : public ::testing::TestWithParam<Case> {};

TEST_P(EscapeTest, Escapes) {
  // Compares the whole output, so a change in spacing or in the spelling of an escape fails as
  // well. A template that is refused renders as text starting with "ERROR: " and shows up here as
  // a mismatch.
  EXPECT_EQ(Render(GetParam().text, GetParam().data), GetParam().want);
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// Defined above the tables because they copy it while being initialised, and objects in one source
// file are initialised in the order they are written.
const Value kScriptTag = "<script>alert(1)</script>";

// Trust counts only for the language it names: trusted HTML passes through in text, but a value
// trusted as JS is escaped there. A textarea escapes even trusted HTML, since a closing tag in it
// would end the element, and a quoted attribute strips its tags and keeps the text. The row with a
// NUL gives its length of 4, as a string built from the bare literal would stop after "a"; the NUL
// and the stray byte each come out as U+FFFD.
const Case kHtml[] = {
    {"TextMarkup", "<b>{{.}}</b>", kScriptTag, "<b>&lt;script&gt;alert(1)&lt;/script&gt;</b>"},
    {"TextQuotesAndAmpersand", "<p>{{.}}</p>", "a\"b'c&d", "<p>a&#34;b&#39;c&amp;d</p>"},
    {"TextTrustedHtml", "<p>{{.}}</p>", Value::Html("<i>x</i>"), "<p><i>x</i></p>"},
    {"TextOtherTrustIsEscaped", "<p>{{.}}</p>", Value::Trusted(Trust::kJs, "<x>"),
     "<p>&lt;x&gt;</p>"},
    {"TextNulAndBadUtf8", "<p>{{.}}</p>", std::string("a\0b\xFF", 4), "<p>a\uFFFDb\uFFFD</p>"},
    {"TextNumber", "<p>{{.}}</p>", 5, "<p>5</p>"},
    {"Title", "<title>{{.}}</title>", "</title><script>",
     "<title>&lt;/title&gt;&lt;script&gt;</title>"},
    {"TextareaEscapesTrustedHtml", "<textarea>{{.}}</textarea>", Value::Html("</textarea><b>"),
     "<textarea>&lt;/textarea&gt;&lt;b&gt;</textarea>"},
    {"AfterRcdataEnds", "<title>x</title><p>{{.}}", "<i>", "<title>x</title><p>&lt;i&gt;"},
    {"DoubleQuotedAttr", R"(<p title="{{.}}">)", R"(" onmouseover="x)",
     R"(<p title="&#34; onmouseover=&#34;x">)"},
    {"SingleQuotedAttr", "<p title='{{.}}'>", "' x", "<p title='&#39; x'>"},
    {"AttrTrustedHtmlLosesTags", R"(<p title="{{.}}">)", Value::Html("<b>a &amp; b</b>"),
     R"(<p title="a &amp; b">)"},
    {"UnquotedAttr", "<p title={{.}}>", "a b=c>`", "<p title=a&#32;b&#61;c&gt;&#96;>"},
    {"UnquotedAttrEmpty", "<p title={{.}} id=x>", "", "<p title=\"\" id=x>"},
    {"UnquotedAttrContinued", "<p title=a{{.}}>", "", "<p title=a>"},
    {"AttrNamePlain", R"(<p {{.}}="x">)", "title", R"(<p title="x">)"},
    {"AttrNameEventHandler", R"(<p {{.}}="x">)", "onclick", R"(<p unsafe="x">)"},
    {"AttrNameBreakout", R"(<p {{.}}="x">)", R"(a" onclick="y)", R"(<p unsafe="x">)"},
    {"AttrNameUrl", R"(<a {{.}}="x">)", "href", R"(<a unsafe="x">)"},
    {"AttrNameStyle", R"(<p {{.}}="x">)", "STYLE", R"(<p unsafe="x">)"},
    {"AttrNameTrusted", "<input {{.}}>", Value::Trusted(Trust::kHtmlAttr, "checked"),
     "<input checked>"},
    {"AttrNameAfterName", "<input checked {{.}}>", "disabled", "<input checked disabled>"},
    {"SrcdocHoldsText", R"(<iframe srcdoc="{{.}}">)", "<script>x</script>",
     R"(<iframe srcdoc="&amp;lt;script&amp;gt;x&amp;lt;/script&amp;gt;">)"},
    {"CommentDropped", "a<!-- secret {{.}} -->b", "v", "ab"},
    {"CommentsDroppedAcrossText", "<!-- one -->x<!---->y<!--->z", {}, "xyz"},
    {"DoctypeKept", "<!DOCTYPE html><p>{{.}}", "<", "<!DOCTYPE html><p>&lt;"},
};
// An unquoted value has more to escape than a quoted one: blanks, "=" and the backquote become
// references too. The two rows with an empty value form a pair: at the start of the value it
// prints quotes, after "a" it prints nothing. Attribute names from values are replaced by "unsafe"
// when the attribute would hold script, style or a URL, and when the value is no plain name. In
// the last rows template comments vanish, including the short forms, while the doctype stays.
INSTANTIATE_TEST_SUITE_P(Html, EscapeTest, ::testing::ValuesIn(kHtml), CaseName);

// The scheme rows cover spellings a browser still reads as a scheme: mixed case, leading blanks
// and a tab inside the word. A refused URL becomes "#unsafe" as a whole. Normalizing keeps escapes
// that are well formed and repairs the others, so "/a%20b%zz" becomes "/a%20b%25zz". In the query
// or fragment a value is encoded as data: "a&b=c d" gives "a%26b%3Dc%20d". After "/u/" the scheme
// can no longer change, so "javascript:" passes there as path text.
const Case kUrls[] = {
    {"JavascriptScheme", R"(<a href="{{.}}">)", "javascript:alert(1)", R"(<a href="#unsafe">)"},
    {"SchemeCase", R"(<a href="{{.}}">)", "JaVaScRiPt:alert(1)", R"(<a href="#unsafe">)"},
    {"SchemeLeadingSpace", R"(<a href="{{.}}">)", " \t javascript:alert(1)",
     R"(<a href="#unsafe">)"},
    {"SchemeTab", R"(<a href="{{.}}">)", "java\tscript:alert(1)", R"(<a href="#unsafe">)"},
    // The reference reaches the browser as text, so the URL has no scheme.
    {"SchemeEntity", R"(<a href="{{.}}">)", "&#106;avascript:alert(1)",
     R"~(<a href="&amp;#106;avascript:alert(1)">)~"},
    {"DataScheme", R"(<img src="{{.}}">)", "data:text/html,<script>", R"(<img src="#unsafe">)"},
    {"VbScheme", R"(<a href="{{.}}">)", "vbscript:msgbox", R"(<a href="#unsafe">)"},
    {"HttpsNormalized", R"(<a href="{{.}}">)", "https://e.com/a b?q=\"<",
     R"(<a href="https://e.com/a%20b?q=%22%3C">)"},
    {"AmpersandInQuery", R"(<a href="{{.}}">)", "/p?a=1&b=2", R"(<a href="/p?a=1&amp;b=2">)"},
    {"Mailto", R"(<a href="{{.}}">)", "mailto:a@b.c", R"(<a href="mailto:a@b.c">)"},
    {"RelativeWithColonLater", R"(<a href="{{.}}">)", "/a:b", R"(<a href="/a:b">)"},
    {"ExistingEscapesKept", R"(<a href="{{.}}">)", "/a%20b%zz", R"(<a href="/a%20b%25zz">)"},
    {"QueryValueEncoded", R"(<a href="/s?q={{.}}">)", "a&b=c d/é",
     R"(<a href="/s?q=a%26b%3Dc%20d%2F%C3%A9">)"},
    {"FragmentEncoded", R"(<a href="#{{.}}">)", "x\"y", R"(<a href="#x%22y">)"},
    {"PathNotFiltered", R"(<a href="/u/{{.}}">)", "javascript:x y",
     R"(<a href="/u/javascript:x%20y">)"},
    {"Unquoted", "<a href={{.}}>", "a b", "<a href=a%20b>"},
    {"TrustedUrl", R"(<a href="{{.}}">)", Value::Trusted(Trust::kUrl, "javascript:go()"),
     R"~(<a href="javascript:go()">)~"},
    {"TrustedUrlInQueryIsNormalized", R"(<a href="/?u={{.}}">)",
     Value::Trusted(Trust::kUrl, "/a?b=c"), R"(<a href="/?u=/a?b=c">)"},
    {"DataAttributeUrl", R"(<a data-url="{{.}}">)", "javascript:x", R"(<a data-url="#unsafe">)"},
    {"NamespacedHref", R"(<a xlink:href="{{.}}">)", "javascript:x", R"(<a xlink:href="#unsafe">)"},
    {"FormAction", R"(<button formaction="{{.}}">)", "javascript:x",
     R"(<button formaction="#unsafe">)"},
    {"SrcsetSpaceInUrl", R"(<img srcset="{{.}}">)", "a.png 1x, /b c.png 2x",
     R"(<img srcset="#unsafe">)"},
    {"SrcsetCandidates", R"(<img srcset="{{.}}">)", " a.png 1x,b.png 640w ",
     R"(<img srcset="a.png 1x, b.png 640w">)"},
    {"SrcsetScheme", R"(<img srcset="{{.}}">)", "a.png 1x, javascript:x 2x",
     R"(<img srcset="#unsafe">)"},
    {"SrcsetBadDescriptor", R"(<img srcset="{{.}}">)", "a.png onerror=x",
     R"(<img srcset="#unsafe">)"},
};
INSTANTIATE_TEST_SUITE_P(Urls, EscapeTest, ::testing::ValuesIn(kUrls), CaseName);

// A value next to a scheme the template writes, or a scheme split between a
// value and template text.
const Case kSchemes[] = {
    {"ScriptUrlWithoutActionKept", R"~(<a href="javascript:void(0)" title="{{.}}">)~", "'",
     R"~(<a href="javascript:void(0)" title="&#39;">)~"},
    {"ScriptUrlInOneBranchOnly", R"~(<a href="{{if .}}javascript:void(0){{else}}/x{{end}}">)~",
     true, R"~(<a href="javascript:void(0)">)~"},
    {"ValueCannotFinishTemplateScheme", R"~(<a href="java{{.}}">)~", "script:alert(1)",
     R"~(<a href="javascript%3Aalert(1)">)~"},
    {"ValueCannotFinishSchemeAfterBlank", R"~(<iframe src=" j{{.}}">)~", "avascript:alert(1)",
     R"~(<iframe src=" javascript%3Aalert(1)">)~"},
    {"SecondValueCannotEndFirstsScheme", R"~(<a href="{{.A}}{{.B}}">)~",
     Map{{"A", "javascript"}, {"B", ":alert(1)"}}, R"~(<a href="javascript%3Aalert(1)">)~"},
    {"TextThatCannotBecomeScriptKeepsColon", R"~(<a href="page{{.}}.html">)~", "2:x",
     R"~(<a href="page2:x.html">)~"},
    {"TemplateDataUrlNormalized", R"~(<img src="data:image/png;base64,{{.}}">)~", "iVB+/=\"",
     R"~(<img src="data:image/png;base64,iVB+/=%22">)~"},
};
// A script scheme written wholly by the template is accepted as long as no action follows it in
// that URL, even if only one branch writes it. When the text so far could still grow into a script
// scheme, as with "java" or a blank and "j", the colon of the value becomes %3A. The same holds
// across two values: "javascript" followed by ":alert(1)" stays a relative URL. "page" cannot grow
// into one, so "2:x" keeps its colon. After "data:image/png;base64," the template has chosen the
// scheme, and only the quote in the value needs encoding.
INSTANTIATE_TEST_SUITE_P(Schemes, EscapeTest, ::testing::ValuesIn(kSchemes), CaseName);

// The URL of a refresh <meta>: the same scheme filter as href.
const Case kRefresh[] = {
    {"Javascript", R"~(<meta http-equiv="refresh" content="0; url={{.}}">)~", "javascript:alert(1)",
     R"~(<meta http-equiv="refresh" content="0; url=#unsafe">)~"},
    {"Vbscript", R"~(<meta http-equiv="refresh" content="0; url={{.}}">)~", "vbscript:msgbox(1)",
     R"~(<meta http-equiv="refresh" content="0; url=#unsafe">)~"},
    {"Data", R"~(<meta http-equiv="refresh" content="0; url={{.}}">)~",
     "data:text/html,<script>alert(1)</script>",
     R"~(<meta http-equiv="refresh" content="0; url=#unsafe">)~"},
    {"RelativeNormalized", R"~(<meta http-equiv="refresh" content="5;url={{.}}">)~", "/next?a=b c",
     R"~(<meta http-equiv="refresh" content="5;url=/next?a=b%20c">)~"},
    {"QuotedUrlAnyCase", R"~(<meta http-equiv="Refresh" content="0; URL = '{{.}}'">)~",
     " javascript:x", R"~(<meta http-equiv="Refresh" content="0; URL = '#unsafe'">)~"},
    {"Unquoted", "<meta http-equiv=refresh content=0;url={{.}}>", "JavaScript:x",
     "<meta http-equiv=refresh content=0;url=#unsafe>"},
    {"QueryValue", R"~(<meta http-equiv="refresh" content="0; url=/s?q={{.}}">)~", "a&b=c",
     R"~(<meta http-equiv="refresh" content="0; url=/s?q=a%26b%3Dc">)~"},
    {"UrlWithoutKeyword", R"~(<meta http-equiv="refresh" content="0, java{{.}}">)~",
     "script:alert(1)", R"~(<meta http-equiv="refresh" content="0, javascript%3Aalert(1)">)~"},
    {"HttpEquivFromValue", R"~(<meta http-equiv="{{.}}" content="0; url={{.}}">)~",
     "javascript:alert(1)",
     R"~(<meta http-equiv="javascript:alert(1)" content="0; url=#unsafe">)~"},
    {"HttpEquivSplitByBranch",
     R"~(<meta http-equiv="re{{if .}}fresh{{end}}" content="0;url={{.}}">)~", "javascript:x",
     R"~(<meta http-equiv="refresh" content="0;url=#unsafe">)~"},
    {"OtherMetaContentIsText", R"~(<meta name="description" content="{{.}}">)~",
     "0; url=javascript:alert(1)",
     R"~(<meta name="description" content="0; url=javascript:alert(1)">)~"},
    {"OtherHttpEquivIsText",
     R"~(<meta http-equiv="content-type" content="text/html; charset={{.}}">)~", "utf-8:x",
     R"~(<meta http-equiv="content-type" content="text/html; charset=utf-8:x">)~"},
    {"NameFromValueCannotSwitch", R"~(<meta {{.}}="refresh" content="0;url=/x">)~", "http-equiv",
     R"~(<meta unsafe="refresh" content="0;url=/x">)~"},
};
// The keyword is found in either case, with blanks around "=" and with an inner quote. Without it,
// the text after the delay is the URL already, so "java" leaves a scheme open and the value's
// colon is encoded. An http-equiv that comes from a value, or is completed in one branch, counts
// as a possible refresh, so the content is filtered although the value printed there may be
// something else. With another http-equiv or none, the content is plain text and keeps
// "javascript:" as it is.
INSTANTIATE_TEST_SUITE_P(Refresh, EscapeTest, ::testing::ValuesIn(kRefresh), CaseName);

// Only a value that is the whole srcset may be a list of candidates.
const Case kSrcset[] = {
    {"CommaInCandidateUrl", R"~(<img srcset="/a.png 1x, {{.}} 2x">)~", "/p,q.png",
     R"~(<img srcset="/a.png 1x, /p%2Cq.png 2x">)~"},
    {"CandidateCannotAddCandidates", R"~(<img srcset="/a.png 1x, {{.}} 2x">)~", "x.png 1x, y.png",
     R"~(<img srcset="/a.png 1x, x.png%201x%2C%20y.png 2x">)~"},
    {"CandidateScheme", R"~(<img srcset="/a.png 1x, {{.}} 2x">)~", "javascript:alert(1)",
     R"~(<img srcset="/a.png 1x, #unsafe 2x">)~"},
    {"FirstCandidateBeforeDescriptor", R"~(<img srcset="{{.}} 2x">)~", "a.png 1x, b.png",
     R"~(<img srcset="a.png%201x%2C%20b.png 2x">)~"},
    {"InsideUrlPath", R"~(<img srcset="/img/{{.}}.png 2x, /b.png 1x">)~", "a, b\tc",
     R"~(<img srcset="/img/a%2C%20b%09c.png 2x, /b.png 1x">)~"},
    {"Descriptor", R"~(<img srcset="/a.png {{.}}">)~", "2x", R"~(<img srcset="/a.png 2x">)~"},
    {"DescriptorCannotAddCandidates", R"~(<img srcset="/a.png {{.}}">)~", "1x, javascript:x",
     R"~(<img srcset="/a.png 1x%2C%20javascript:x">)~"},
    {"WholeValueCommaInsideUrl", R"~(<img srcset="{{.}}">)~", "/p,q.png 1x,/r.png 2x",
     R"~(<img srcset="/p%2Cq.png 1x, /r.png 2x">)~"},
    {"WholeValueTrailingCommas", R"~(<img srcset=" {{.}} ">)~", "a.png,, b.png 2x",
     R"~(<img srcset=" a.png, b.png 2x ">)~"},
    {"WholeValueUnquoted", "<img srcset={{.}} alt=x>", "a.png 1x, b.png 2x",
     "<img srcset=a.png&#32;1x,&#32;b.png&#32;2x alt=x>"},
    {"ValueInBranchIsOneCandidate", R"~(<img srcset="{{if .}}{{.}}{{end}}">)~", "a.png 1x, b.png",
     R"~(<img srcset="a.png%201x%2C%20b.png">)~"},
    {"BranchesThenCandidate", R"~(<img srcset="{{if .}}a.png 2x{{else}}b.png{{end}}, {{.}} 1x">)~",
     "c.png", R"~(<img srcset="a.png 2x, c.png 1x">)~"},
};
// Commas and blanks in a single candidate are encoded, so "/p,q.png" becomes "/p%2Cq.png" and
// cannot add a candidate. A value filling the attribute is parsed as a list and written out again:
// "a.png,, b.png 2x" loses its spare comma. The branch row shows the cautious side: the value is
// the whole attribute when run, but the text after the branch is not looked at, so it is escaped
// as one candidate. In the last row the branches end in a descriptor and in a URL; the comma after
// them starts a new candidate either way.
INSTANTIATE_TEST_SUITE_P(Srcset, EscapeTest, ::testing::ValuesIn(kSrcset), CaseName);

// Tags where one attribute changes what another holds, where nothing changes it.
const Case kSwitchingTags[] = {
    {"LinkStylesheetFiltered", R"~(<link rel="stylesheet" href="{{.}}">)~", "javascript:x",
     R"~(<link rel="stylesheet" href="#unsafe">)~"},
    {"LinkRelFromValueWithTemplateHref", R"~(<link rel="{{.}}" href="/a.css">)~", "import",
     R"~(<link rel="import" href="/a.css">)~"},
    {"LinkNameFromValue", "<link {{.}}>", "rel", "<link unsafe>"},
    {"LinkOtherNameFromValue", "<link {{.}}>", "crossorigin", "<link crossorigin>"},
    {"NameFromValueElsewhere", "<p {{.}}>", "rel", "<p rel>"},
    {"BaseTarget", R"~(<base target="{{.}}">)~", "_blank", R"~(<base target="_blank">)~"},
    {"SvgAnimationOfOtherAttribute",
     R"~(<svg><animate attributeName="opacity" to="{{.}}"/></svg>)~", "0.5",
     R"~(<svg><animate attributeName="opacity" to="0.5"/></svg>)~"},
};
// These show that refusals are narrow. A link with rel=stylesheet takes a filtered href, and a rel
// from a value is accepted while href is fixed text. A name from a value is refused for "rel" in a
// link but not for "crossorigin", nor for "rel" in a paragraph. The animation names "opacity" in
// the template, so its "to" value cannot set a link target.
INSTANTIATE_TEST_SUITE_P(SwitchingTags, EscapeTest, ::testing::ValuesIn(kSwitchingTags), CaseName);

const Case kScripts[] = {
    {"TextBecomesString", "<script>var x = {{.}};</script>", "</script><b>",
     R"(<script>var x = "\u003c\/script\u003e\u003cb\u003e";</script>)"},
    {"NumberPadded", "<script>var x = -{{.}};</script>", -5, "<script>var x = - -5 ;</script>"},
    {"Composite", "<script>var x = {{.}};</script>",
     List{1, "a", nullptr, true, 1.5, Map{{"k", "v"}}},
     R"(<script>var x = [1,"a",null,true,1.5,{"k":"v"}];</script>)"},
    {"NilIsNull", "<script>var x = {{.}};</script>", {}, "<script>var x =  null ;</script>"},
    {"TrustedJs", "<script>var x = {{.}};</script>", Value::Trusted(Trust::kJs, "f(1)"),
     "<script>var x =  f(1) ;</script>"},
    {"TrustedJsStringQuoted", "<script>var x = {{.}};</script>",
     Value::Trusted(Trust::kJsString, "a\\u0022"), R"(<script>var x = "a\u0022";</script>)"},
    {"DoubleQuotedString", R"(<script>var x = "{{.}}";</script>)", R"("; alert(1); ")",
     R"(<script>var x = "\u0022; alert(1); \u0022";</script>)"},
    {"SingleQuotedString", "<script>var x = '{{.}}';</script>", "'\\\n",
     R"(<script>var x = '\u0027\\\n';</script>)"},
    {"LineSeparators", R"(<script>var x = "{{.}}";</script>)", "a\u2028b\u2029c",
     R"(<script>var x = "a\u2028b\u2029c";</script>)"},
    {"NulAndBadUtf8", R"(<script>var x = "{{.}}";</script>)", std::string("\0\xC3", 2),
     R"(<script>var x = "\u0000\ufffd";</script>)"},
    {"HtmlCommentOpener", R"(<script>var x = "{{.}}";</script>)", "<!--",
     R"(<script>var x = "\u003c!--";</script>)"},
    {"TemplateLiteral", "<script>var x = `a{{.}}`;</script>", "${alert(1)}`",
     "<script>var x = `a\\u0024{alert(1)}\\u0060`;</script>"},
    {"TemplateLiteralSubstitution", "<script>var x = `${ {{.}} }`;</script>", "s",
     "<script>var x = `${ \"s\" }`;</script>"},
    {"AfterSubstitution", "<script>var x = `${ {a:1}.a }{{.}}`;</script>", "`",
     "<script>var x = `${ {a:1}.a }\\u0060`;</script>"},
    {"Regexp", "<script>var r = /{{.}}/;</script>", "a.b/c[",
     R"(<script>var r = /a\.b\/c\[/;</script>)"},
    {"EmptyRegexp", "<script>var r = /{{.}}/;</script>", "", "<script>var r = /(?:)/;</script>"},
    {"DivisionAfterValue", "<script>var y = {{.}} / 2;</script>", 4,
     "<script>var y =  4  / 2;</script>"},
    {"RegexpAfterReturn", "<script>function f() { return /{{.}}/ }</script>", ".",
     R"(<script>function f() { return /\./ }</script>)"},
    {"DivisionAfterParen", "<script>var y = (1) / {{.}};</script>", 2,
     "<script>var y = (1) /  2 ;</script>"},
    {"LineCommentDropsValue", "<script>// {{.}}\nvar a = {{.}};</script>", "\n",
     "<script>// \nvar a = \"\\n\";</script>"},
    {"BlockCommentDropsValue", "<script>/* {{.}} */</script>", "*/", "<script>/*  */</script>"},
    {"EventHandler", R"~(<button onclick="f({{.}})">)~", "a\"b",
     R"~(<button onclick="f(&#34;a\u0022b&#34;)">)~"},
    {"EventHandlerEntityQuotes", R"~(<button onclick="f(&quot;{{.}}&quot;)">)~", "a\"b",
     R"~(<button onclick="f(&quot;a\u0022b&quot;)">)~"},
    {"EventHandlerUnquoted", "<button onclick=f({{.}})>", "a b",
     "<button onclick=f(&#34;a&#32;b&#34;)>"},
    {"JsonScript", R"(<script type="application/json">{{.}}</script>)", Map{{"a", "</script>"}},
     R"(<script type="application/json">{"a":"\u003c\/script\u003e"}</script>)"},
    {"ScriptEndTagCase", "<script>var a;</SCRIPT ><p>{{.}}", "<",
     "<script>var a;</SCRIPT ><p>&lt;"},
};
// In a template literal "$" and the backquote are escaped, so a value cannot open a substitution
// or close the literal. Braces are counted inside a substitution: in the object row the first "}"
// closes the object and the second returns to the literal. An empty regular expression prints
// (?:), since two slashes would start a comment. A value in a line comment is dropped, as its
// newline would end the comment. Quotes written as &quot; in an onclick are decoded before the JS
// is read, so the value there is inside a string.
INSTANTIATE_TEST_SUITE_P(Scripts, EscapeTest, ::testing::ValuesIn(kScripts), CaseName);

// A bare CSS value is passed on or replaced as a whole by the word "unsafe"; nothing in it is
// escaped. Lists such as "12px Arial, sans-serif" pass, while a semicolon, a quote, "expression"
// with its parentheses or the word "binding" brings the replacement. CSS that is marked as trusted
// is printed as it stands, even where rules are expected.
const Case kStyles[] = {
    {"Value", "<style>p { color: {{.}} }</style>", "#fff", "<style>p { color: #fff }</style>"},
    {"ValueList", "<style>p { font: {{.}} }</style>", "12px Arial, sans-serif",
     "<style>p { font: 12px Arial, sans-serif }</style>"},
    {"Expression", "<style>p { width: {{.}} }</style>", "expression(alert(1))",
     "<style>p { width: unsafe }</style>"},
    {"Breakout", "<style>p { color: {{.}} }</style>", "red; background: url(x)",
     "<style>p { color: unsafe }</style>"},
    {"EndTag", "<style>p { color: {{.}} }</style>", "</style><script>",
     "<style>p { color: unsafe }</style>"},
    {"Binding", "<style>p { color: {{.}} }</style>", "-moz-binding",
     "<style>p { color: unsafe }</style>"},
    {"TrustedCss", "<style>{{.}}</style>", Value::Trusted(Trust::kCss, "p{x:y}"),
     "<style>p{x:y}</style>"},
    {"StyleAttr", R"(<p style="color: {{.}}">)", "\"x", R"(<p style="color: unsafe">)"},
    {"String", R"(<style>p::before { content: "{{.}}" }</style>)", "\"</style>\n",
     R"(<style>p::before { content: "\22 \3c \2f style\3e \a " }</style>)"},
    {"Url", "<style>p { background: url({{.}}) }</style>", "javascript:x",
     R"~(<style>p { background: url(\23 unsafe) }</style>)~"},
    {"QuotedUrl", R"~(<style>p { background: url("{{.}}") }</style>)~", "/a b\")",
     R"~(<style>p { background: url("\2f a\25 20b\25 22\29 ") }</style>)~"},
    {"UrlQuery", R"~(<p style="background: url('/i?q={{.}}')">)~", "a&b",
     R"~(<p style="background: url('/i?q=a\25 26b')">)~"},
    {"CommentDropsValue", "<style>/* {{.}} */</style>", "*/", "<style>/*  */</style>"},
};
// CSS strings use hexadecimal escapes followed by a blank, which ends the number so that a later
// digit is not read into it. URLs go through two stages: "/a b" followed by a quote and ")" is
// first normalized to "/a%20b%22)", and then its "/", "%" and ")" are escaped for CSS, giving "\2f
// a\25 20b\25 22\29 ". The last URL row adds the query step, so "&" becomes %26 before its "%"
// turns into "\25 ".
INSTANTIATE_TEST_SUITE_P(Styles, EscapeTest, ::testing::ValuesIn(kStyles), CaseName);

// Branches may end in different places as long as the two can be joined. An optional "?a=1" is
// accepted because no action follows it in the URL, and both JS branches end in a number, so the
// "/" after them is a division. In the range over a JS list the body ends with a comma, which
// expects a value again just as the opening bracket does.
const Case kBranches[] = {
    {"BooleanAttribute", "<input {{if .}}checked{{end}}>", true, "<input checked>"},
    {"BooleanAttributeOff", "<input {{if .}}checked{{end}}>", false, "<input >"},
    {"OptionalQuery", R"(<a href="/x{{if .}}?a=1{{end}}">)", true, R"(<a href="/x?a=1">)"},
    {"JsBothBranchesValues", "<script>var a = {{if .}}1{{else}}2{{end}} / 2;</script>", true,
     "<script>var a = 1 / 2;</script>"},
    {"RangeInJs", "<script>var a = [{{range .}}{{.}},{{end}}];</script>", List{1, "x"},
     R"(<script>var a = [ 1 ,"x",];</script>)"},
    {"RangeRows", "<ul>{{range .}}<li title=\"{{.}}\">{{.}}</li>{{end}}</ul>", List{"<", "\""},
     R"(<ul><li title="&lt;">&lt;</li><li title="&#34;">&#34;</li></ul>)"},
    {"UnquotedValueFromBranch", "<p title={{if .}}a{{end}} id=x>", false, "<p title= id=x>"},
    {"OneTemplateManyContexts",
     R"({{define "v"}}{{.}}{{end}}<p title="{{template "v" .}}">{{template "v" .}}</p><script>var x={{template "v" .}}</script>)",
     "a\"<", R"(<p title="a&#34;&lt;">a&#34;&lt;</p><script>var x="a\u0022\u003c"</script>)"},
    {"RecursiveTemplate",
     R"({{define "r"}}{{if .}}<b>{{index . 0}}{{template "r" slice . 1}}</b>{{end}}{{end}}{{template "r" .}})",
     List{"<", ">"}, "<b>&lt;<b>&gt;</b></b>"},
};
// The template "v" is used in a quoted attribute, in text and in a script, and each call is
// escaped for its own place from its own copy. The recursive template starts and ends in text,
// which is what the analysis assumes for the inner call. At run time the list shrinks by one
// element per level, from two to none, and the empty list stops it.
INSTANTIATE_TEST_SUITE_P(Branches, EscapeTest, ::testing::ValuesIn(kBranches), CaseName);

// A template that must be refused. `want` is the message without the "ERROR: " prefix, which the
// test adds. There is no data column because the same value serves for the whole table.
struct ErrorCase {
  const char* name;
  const char* text;
  const char* want;
};

void PrintTo(const ErrorCase& c, std::ostream* out) {
  *out << c.name;
}

// A separate fixture, since a parameterised fixture takes rows of one type and these are ErrorCase
// rows.
class EscapeErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(EscapeErrorTest, RefusesOnFirstExecution) {
  // The value "v" hardly matters: both sides of a branch are analysed whichever would run, so a
  // conflict in the side not taken is reported as well.
  EXPECT_EQ(Render(GetParam().text, "v"), std::string("ERROR: ") + GetParam().want);
}

const ErrorCase kErrors[] = {
    {"BranchesDisagree", "\n{{if .}}<a href=\"{{end}}x",
     "template: t:2: {{if}}: branches end in different contexts: {url, double-quoted attribute, "
     "start} and {text}"},
    {"WithDisagrees", "{{with .}}<script>{{end}}",
     "template: t:1: {{with}}: branches end in different contexts: {js, expecting a value, in "
     "<script>} and {text}"},
    {"RangeDoesNotSettle", "{{range .}}<a title='{{end}}",
     "template: t:1: {{range}} body run again: branches end in different contexts: {text} and "
     "{attribute value, single-quoted attribute}"},
    {"ActionInAttributeName", "<a on{{.}}=\"x\">",
     "template: t:1: an action cannot extend an attribute name"},
    {"ActionMakesElementName", "x <{{.}}>",
     "template: t:1: an action cannot produce an element name"},
    {"ElementNameSplit", "<scr{{if .}}ipt{{end}}>",
     "template: t:1: an element name is split between template actions or branches"},
    {"AttributeNameSplit", "<a hr{{if .}}ef{{end}}=x>",
     "template: t:1: an attribute name is split between template actions or branches"},
    {"ValueNameExtended", "<a {{.}}x=y>",
     "template: t:1: an attribute name is split between template actions or branches"},
    {"AmbiguousUrlPart", R"(<a href="{{if .}}?{{end}}{{.}}">)",
     "template: t:1: an action in a URL where branches before it disagree on whether it is in "
     "the query"},
    {"AmbiguousSlash", "<script>{{if .}}x{{else}}({{end}}/ 2</script>",
     "template: t:1: '/' could start a division or a regular expression; branches before it "
     "disagree"},
    {"EndsInsideAttribute", "<a href=\"{{.}}",
     "template: t: \"t\" ends in a non-text context: {url, double-quoted attribute, path}"},
    {"CalleeUnusableThere", "{{define \"n\"}}{{.}}{{end}}<a on{{template \"n\" .}}>",
     "template: t:1: in \"n\": an action cannot extend an attribute name"},
    {"UndefinedTemplate", "a\n{{template \"zz\"}}", "template: t:2: no such template \"zz\""},
    {"RecursionChangesContext",
     R"({{define "r"}}{{if .}}{{template "r"}}{{end}}<b title="{{end}}{{template "r"}})",
     "template: t: \"r\" calls itself and ends in a context other than the one it starts in: "
     "{text} and {attribute value, double-quoted attribute}"},
};
// The split rows share one cause: a name has to be complete in one piece of template text, so
// neither a branch nor a value may supply part of it. The slash row is refused because after "x"
// it divides and after "(" it opens a regular expression. A lambda names the tests here, since
// CaseName accepts only rows of type Case.
INSTANTIATE_TEST_SUITE_P(Errors, EscapeErrorTest, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// Repeats the policy's message after the template name and line; a change of wording there has to
// be made here too.
constexpr const char* kScriptUrlError =
    "template: t:1: an action in a URL whose scheme, written by the template, runs script "
    "(javascript: or vbscript:); pass the value through an event handler attribute or a data- "
    "attribute instead";

// Quoting inside the script does not help: a value in a JS string and a bare one are refused
// alike, because the browser decodes the URL before running it and percent escapes would turn back
// into quotes. The scheme is recognised in either case and through character references:
// "java&#x09;script&colon;" decodes to the word with a tab inside. One branch that writes the
// scheme is enough to refuse an action after the branches.
const ErrorCase kSchemeErrors[] = {
    {"QuotedValueInScriptUrl", R"~(<a href="javascript:f('{{.}}')">)~", kScriptUrlError},
    {"BareValueInScriptUrl", R"~(<a href="javascript:f({{.}})">)~", kScriptUrlError},
    {"ScriptUrlInFrameAnyCase", R"~(<iframe src="JavaScript:f({{.}})">)~", kScriptUrlError},
    {"ScriptUrlSpelledWithReferences", R"~(<a href=" java&#x09;script&colon;f({{.}})">)~",
     kScriptUrlError},
    {"ScriptUrlAfterQuery", "<a href='javascript:f()?{{.}}'>", kScriptUrlError},
    {"VbscriptUrl", R"~(<a href="vbscript:{{.}}">)~", kScriptUrlError},
    {"FormAction", R"~(<form action="javascript:{{.}}">)~", kScriptUrlError},
    {"ObjectData", "<object data=javascript:{{.}}>", kScriptUrlError},
    {"CssUrl", R"~(<p style="background: url(javascript:{{.}})">)~", kScriptUrlError},
    {"ScriptUrlInOneBranch", R"~(<a href="{{if .}}javascript:{{else}}/x{{end}}{{.}}">)~",
     kScriptUrlError},
    {"TextFinishesValuesScheme", R"~(<a href="{{.}}:alert(1)">)~",
     "template: t:1: template text would finish a URL's scheme that a value or a branch began"},
    {"TextFinishesBranchesScheme", R"~(<a href="{{if .}}java{{end}}script:x">)~",
     "template: t:1: template text would finish a URL's scheme that a value or a branch began"},
    {"TextAfterBlankFinishesValuesScheme", R"~(<a href="{{.}} javascript:x">)~",
     "template: t:1: template text would finish a URL's scheme that a value or a branch began"},
};
// The last three rows turn the order round: the value or branch comes first and the template text
// supplies the rest. After a value, ":alert(1)" would give the value's text the role of a scheme,
// so the template is refused; fixed text cannot be escaped the way a value can. A blank between
// the two does not change that.
INSTANTIATE_TEST_SUITE_P(SchemeErrors, EscapeErrorTest, ::testing::ValuesIn(kSchemeErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// Expected wherever the action stands before the URL has begun: there the value could bring in a
// URL of its own.
constexpr const char* kRefreshBeforeUrlError =
    "template: t:1: an action in a refresh <meta>'s content before its URL; write the delay and "
    "\"url=\" in the template";
// The element and attribute names are filled in by the analysis; the link and animate rows further
// down expect the same sentence with theirs.
constexpr const char* kHttpEquivOrderError =
    "template: t:1: in <meta>, http-equiv comes after an action in an attribute whose meaning it "
    "may change; write http-equiv first";

// The first four rows move the action through the content: the whole of it, the delay, after the
// semicolon and inside the keyword. In each the template has not yet written "url=" in full before
// the value. The two order rows fail at the later http-equiv, because by then the action in the
// content has been given its steps without knowing about a refresh.
const ErrorCase kRefreshErrors[] = {
    {"WholeContent", R"~(<meta http-equiv="refresh" content="{{.}}">)~", kRefreshBeforeUrlError},
    {"Delay", R"~(<meta http-equiv="refresh" content="{{.}}; url=/x">)~", kRefreshBeforeUrlError},
    {"AfterSeparator", R"~(<meta http-equiv="refresh" content="0; {{.}}">)~",
     kRefreshBeforeUrlError},
    {"InKeyword", R"~(<meta http-equiv="refresh" content="0; u{{.}}">)~", kRefreshBeforeUrlError},
    {"HttpEquivAfterContent", R"~(<meta content="0; url={{.}}" http-equiv="refresh">)~",
     kHttpEquivOrderError},
    {"HttpEquivFromValueAfterContent", R"~(<meta content="{{.}}" http-equiv="{{.}}">)~",
     kHttpEquivOrderError},
};
// An http-equiv from a value is refused after the content just like a written one, while the
// refresh table above accepts it when it comes first.
INSTANTIATE_TEST_SUITE_P(RefreshErrors, EscapeErrorTest, ::testing::ValuesIn(kRefreshErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// Filtering the scheme would not be enough, since an ordinary https address could still supply the
// document.
constexpr const char* kLinkImportError =
    "template: t:1: an action in the href of a <link rel=import>, whose document would run in the "
    "page";
// Covers the path as well as the whole address, as either moves the relative URLs of the page.
constexpr const char* kBaseHrefError =
    "template: t:1: an action in <base href>, which decides where every relative URL of the page "
    "points, those of scripts too";
// An animation writes its value into another element's attribute, where the scheme filter for href
// is not applied.
constexpr const char* kSvgHrefError =
    "template: t:1: an action in a value of an SVG animation of href, which would set a link's "
    "target unchecked";

// The rel value is a list of words compared without regard to case, so "stylesheet IMPORT" counts
// as an import. A rel or attributeName that comes from a value is treated as the worst case,
// because the value could be "import" or "href". Compare the switching table above, where the same
// rel from a value is accepted beside a fixed href.
const ErrorCase kSwitchingTagErrors[] = {
    {"LinkImport", R"~(<link rel="import" href="{{.}}">)~", kLinkImportError},
    {"LinkImportAmongRels", R"~(<link rel="stylesheet IMPORT" href="/p/{{.}}">)~",
     kLinkImportError},
    {"LinkRelFromValue", R"~(<link rel="{{.}}" href="{{.}}">)~", kLinkImportError},
    {"LinkRelAfterHref", R"~(<link href="/{{.}}" rel=import>)~",
     "template: t:1: in <link>, rel comes after an action in an attribute whose meaning it may "
     "change; write rel first"},
    {"BaseHref", R"~(<base href="{{.}}">)~", kBaseHrefError},
    {"BaseHrefPath", "<base href=/app/{{.}}/>", kBaseHrefError},
    {"SvgSetHref", R"~(<svg><a><set attributeName="href" to="{{.}}"/></a></svg>)~", kSvgHrefError},
    {"SvgAnimateXlinkHrefValues",
     R"~(<svg><a><animate attributeName="xlink:href" values="/a;{{.}}"/></a></svg>)~",
     kSvgHrefError},
    {"SvgAttributeNameFromValue",
     R"~(<svg><a><set attributeName="{{.}}" from="{{.}}"/></a></svg>)~", kSvgHrefError},
    {"SvgAttributeNameAfterValues",
     R"~(<svg><a><animate by="{{.}}" attributeName="href"/></a></svg>)~",
     "template: t:1: in <animate>, attributename comes after an action in an attribute whose "
     "meaning it may change; write attributename first"},
};
// The order rows expect the switching attribute to be written first, as the analysis reads a tag
// from left to right and cannot go back to an action it has passed. The name is reported in lower
// case, "attributename", although the template spells it "attributeName". The animation rows cover
// "to", "values", "from" and "by", any of which can supply the target.
INSTANTIATE_TEST_SUITE_P(SwitchingTagErrors, EscapeErrorTest,
                         ::testing::ValuesIn(kSwitchingTagErrors),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace html
