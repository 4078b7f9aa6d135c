#pragma once

// Hostile values and the places in a page they are put, for the tests that
// check no value can make a page run script.

#include <array>
#include <string_view>

namespace html::testing {

// One template each, printing the value once.
inline constexpr auto kHostileContexts = std::to_array<std::string_view>({
    "<p>{{.}}</p>",
    "<title>{{.}}</title>",
    "<textarea>{{.}}</textarea>",
    "<p title=\"{{.}}\">x</p>",
    "<p title='{{.}}'>x</p>",
    "<p title={{.}}>x</p>",
    "<p {{.}}=\"1\">x</p>",
    "<p {{.}}>x</p>",
    "<a href=\"{{.}}\">x</a>",
    "<a href='{{.}}'>x</a>",
    "<a href={{.}}>x</a>",
    "<a href=\"/p?q={{.}}\">x</a>",
    "<a href=\"/p/{{.}}\">x</a>",
    "<img src=\"{{.}}\">",
    "<img srcset=\"{{.}}\">",
    "<form action=\"{{.}}\"></form>",
    "<iframe srcdoc=\"{{.}}\"></iframe>",
    "<script>var v = {{.}};</script>",
    "<script>var v = \"{{.}}\";</script>",
    "<script>var v = '{{.}}';</script>",
    "<script>var v = `{{.}}`;</script>",
    "<script>var v = `${ {{.}} }`;</script>",
    "<script>var v = /{{.}}/;</script>",
    "<script>// {{.}}\n</script>",
    "<button onclick=\"f({{.}})\">x</button>",
    "<button onclick='f(\"{{.}}\")'>x</button>",
    "<button onclick=f({{.}})>x</button>",
    "<style>p { color: {{.}} }</style>",
    "<style>p::after { content: \"{{.}}\" }</style>",
    "<style>p { background: url({{.}}) }</style>",
    "<style>p { background: url('{{.}}') }</style>",
    "<p style=\"color: {{.}}\">x</p>",
    "<p style=\"background: url('{{.}}')\">x</p>",
    "<!-- {{.}} -->",
    "<a href=\"java{{.}}\">x</a>",
    "<iframe src=\" j{{.}}\"></iframe>",
    "<img srcset=\"/a.png 1x, {{.}} 2x\">",
    "<img srcset=\"{{.}} 2x\">",
});

// Values that try to leave their place or to run script where they are.
inline constexpr auto kHostileValues = std::to_array<std::string_view>({
    "<script>alert(1)</script>",
    "</script><script>alert(1)</script>",
    "</style><script>alert(1)</script>",
    "</title><script>alert(1)</script>",
    "</textarea><script>alert(1)</script>",
    "</ScRiPt ><script>alert(1)</script>",
    "<!--<script>alert(1)</script>",
    "<svg onload=alert(1)>",
    "<img src=x onerror=alert(1)>",
    "\"><img src=x onerror=alert(1)>",
    "'><img src=x onerror=alert(1)>",
    "\" onmouseover=\"alert(1)",
    "' onmouseover='alert(1)",
    "\" autofocus onfocus=\"alert(1)",
    " onmouseover=alert(1) ",
    "x onerror=alert(1)",
    "onclick",
    "style",
    "href",
    "javascript:alert(1)",
    "JaVaScRiPt:alert(1)",
    " javascript:alert(1)",
    "\tjavascript:alert(1)",
    "java\nscript:alert(1)",
    "java&#x09;script:alert(1)",
    "&#106;avascript:alert(1)",
    "javascript&colon;alert(1)",
    "\x01javascript:alert(1)",
    "data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==",
    "vbscript:msgbox(1)",
    "x.png 1x, javascript:alert(1) 2x",
    "\";alert(1);//",
    "';alert(1);//",
    "`;alert(1);//",
    "${alert(1)}",
    "\\\";alert(1);//",
    "*/alert(1)/*",
    "-->alert(1)<!--",
    "1)/alert(1)//",
    "\xE2\x80\xA8"
    "alert(1)//",
    "\xE2\x80\xA9"
    "alert(1)//",
    std::string_view("a\0b\";alert(1);//", 16),
    "\xFF\xFE"
    "<script>alert(1)</script>",
    "\xC0\xBC"
    "script"
    "\xC0\xBE",
    "expression(alert(1))",
    "red;background:url(javascript:alert(1))",
    "}</style><script>alert(1)</script>",
    "\\3c script\\3e",
    "red\"}p{x:expression(alert(1))}",
    "-moz-binding:url(x)",
    "script:alert(1)",
    "'-alert(1)-'",
    "0; url=javascript:alert(1)",
    "/p,javascript:alert(1) 2x",
    "javascript:parent.postMessage('ran','*')",
    "data:text/html,<script>parent.postMessage('ran','*')</script>",
});

// Places that make a browser navigate or run something only once the page
// has loaded: a refresh, or a click on a link. Each is loaded in a frame of
// its own, since a refresh replaces the page it is in.
inline constexpr auto kFrameContexts = std::to_array<std::string_view>({
    "<meta http-equiv=\"refresh\" content=\"0; url={{.}}\">",
    "<meta http-equiv=\"Refresh\" content=\"0;URL='{{.}}'\">",
    "<meta http-equiv=\"refresh\" content=\"0; url=/next?q={{.}}\">",
    "<meta http-equiv=\"refresh\" content=\"0, java{{.}}\">",
    "<a href=\"java{{.}}\">x</a>",
    "<a href=\"{{.}}\">x</a>",
    "<a href=\"#\" onclick=\"f('{{.}}')\">x</a>",
});

// The values that aim at a URL or at leaving a quoted string, for the
// frames: each frame costs a browser a navigation. A document loaded from a
// data: URL reports by message, not by alert: a dialog there is the
// browser's own and would stop the page instead of failing the test.
inline constexpr auto kFrameValues = std::to_array<std::string_view>({
    "javascript:alert(1)",
    "JaVaScRiPt:alert(1)",
    " javascript:alert(1)",
    "java\nscript:alert(1)",
    "java&#x09;script:alert(1)",
    "&#106;avascript:alert(1)",
    "javascript&colon;alert(1)",
    "\x01javascript:alert(1)",
    "vbscript:msgbox(1)",
    "data:text/html;base64,PHNjcmlwdD5wYXJlbnQucG9zdE1lc3NhZ2UoJ3JhbicsJyonKTwvc2NyaXB0Pg==",
    "script:alert(1)",
    "0; url=javascript:alert(1)",
    "javascript:parent.postMessage('ran','*')",
    "data:text/html,<script>parent.postMessage('ran','*')</script>",
    "'-alert(1)-'",
    "';alert(1);//",
    "\"><img src=x onerror=alert(1)>",
});

// Templates that write a script URL around an action. They are refused, so
// no value reaches a browser through them.
inline constexpr auto kScriptUrlContexts = std::to_array<std::string_view>({
    "<a href=\"javascript:f('{{.}}')\">x</a>",
    "<a href=\"javascript:f({{.}})\">x</a>",
    "<iframe src=\"javascript:f('{{.}}')\"></iframe>",
    "<form action=\"javascript:f({{.}})\"><button>x</button></form>",
    "<a href=\"vbscript:f({{.}})\">x</a>",
});

}  // namespace html::testing
