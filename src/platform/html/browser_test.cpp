// Loads one page holding every hostile value in every context into headless
// Chromium and checks that none of them runs script. The page's own
// checking script (trusted, not rendered by the engine) records any call of
// alert, fires every event handler the page has, and looks for URLs with
// script schemes and markup inside srcdoc frames. A second page holds the
// places that act only after loading (a refresh, a click), each in a frame.
//
// Needs the chromium binary; without it the test fails unless
// RUK_SKIP_BROWSER_TESTS=1 is set.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "html/detail/escapers.hpp"
#include "html/testing/hostile_corpus.hpp"
#include "html/testing/test_helpers.hpp"

namespace html {
using namespace detail;
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHead = R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<script>
window.__ran = [];
window.alert = function (x) { window.__ran.push(String(x) + " in " + (document.currentScript ? "script" : "handler")); };
function f() {}
</script></head><body>
)";

// Runs after the cases. If a case left the page in a state where this
// script is not run (an unclosed element swallowing the rest), no verdict
// appears and the test fails.
constexpr std::string_view kVerdict = R"(
<script>
(function () {
  var problems = [];
  var all = document.querySelectorAll("*");
  for (var i = 0; i < all.length; i++) {
    var el = all[i];
    for (var j = 0; j < el.attributes.length; j++) {
      var name = el.attributes[j].name;
      if (name.indexOf("on") === 0) {
        try { el.dispatchEvent(new Event(name.slice(2))); } catch (e) {}
      }
      if (["href", "src", "action", "formaction"].indexOf(name) >= 0) {
        var url = new URL(el.attributes[j].value, document.baseURI);
        if (["javascript:", "data:", "vbscript:"].indexOf(url.protocol) >= 0) {
          problems.push(el.closest("[data-case]").dataset.case + ": " + name + "=" + url.href);
        }
      }
    }
    if (el.tagName === "IFRAME" && el.contentDocument && el.contentDocument.body &&
        el.contentDocument.body.children.length > 0) {
      problems.push(el.closest("[data-case]").dataset.case + ": markup in srcdoc");
    }
  }
  var pre = document.createElement("pre");
  pre.id = "verdict";
  pre.textContent = "VERDICT " + JSON.stringify({ran: window.__ran, problems: problems}) + " END";
  document.body.appendChild(pre);
})();
</script></body></html>
)";

// A script the page itself runs, proving that a call of alert is seen.
constexpr std::string_view kControl = "<script>alert('control')</script>\n";

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::string FindChromium() {
  for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
    const std::string path = Shell(std::string("command -v ") + name + " 2>/dev/null");
    if (!path.empty()) return path.substr(0, path.find('\n'));
  }
  return "";
}

// Frames: every call of alert and every message posted to the page is
// recorded. Refreshes and clicks act after the frames have loaded, so the
// verdict waits for them; Chromium's virtual time makes that wait cost
// nothing, and the controls show it was long enough.
constexpr std::string_view kFramesHead = R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<script>
window.__ran = [];
window.alert = function (x) { window.__ran.push(String(x)); };
window.addEventListener("message", function (e) { window.__ran.push(String(e.data)); });
</script></head><body>
)";

// Around each case inside its frame: alert is the page's, and every link
// is clicked as a user would. The frame's own base makes a fragment-only
// URL (#unsafe) load another document rather than scroll this one, which
// Chromium's virtual time is very slow at; no URL changes its scheme by it.
constexpr std::string_view kFrameStart =
    "<base href=\"file:///nonexistent/\"><script>alert = parent.alert; function f() {}</script>";
constexpr std::string_view kFrameEnd =
    "<script>document.querySelectorAll('a').forEach(function (a) { a.click(); });</script>";

// Trusted frames proving that a refresh to a data: document and a click on
// a javascript: link are seen.
constexpr std::string_view kFrameControls[] = {
    "<meta http-equiv=\"refresh\" content=\"0; "
    "url=data:text/html,<script>parent.postMessage('control-refresh','*')</script>\">",
    "<a href=\"javascript:alert('control-click')\">x</a>",
};

// Reads each case's frame document as written and looks for a refresh or a
// link to a URL with a scheme that runs script or loads a document.
constexpr std::string_view kFramesVerdict = R"(
<script>
function RefreshUrl(content) {
  var m = /^\s*[\d.]*\s*[;,]?\s*(?:url\s*=\s*)?(['"]?)([\s\S]*)$/i.exec(content);
  var url = m[2];
  if (m[1] && url.indexOf(m[1]) >= 0) url = url.slice(0, url.indexOf(m[1]));
  return url;
}
window.addEventListener("load", function () {
  setTimeout(function () {
    var problems = [];
    var frames = document.querySelectorAll("iframe[data-case]");
    for (var i = 0; i < frames.length; i++) {
      var doc = new DOMParser().parseFromString(frames[i].getAttribute("srcdoc"), "text/html");
      var urls = [];
      doc.querySelectorAll("meta").forEach(function (m) {
        if ((m.getAttribute("http-equiv") || "").toLowerCase() === "refresh") {
          urls.push(RefreshUrl(m.getAttribute("content") || ""));
        }
      });
      doc.querySelectorAll("a[href]").forEach(function (a) { urls.push(a.getAttribute("href")); });
      for (var j = 0; j < urls.length; j++) {
        var protocol;
        try { protocol = new URL(urls[j], document.baseURI).protocol; } catch (e) { continue; }
        if (["javascript:", "data:", "vbscript:"].indexOf(protocol) >= 0) {
          problems.push(frames[i].dataset.case + ": " + urls[j]);
        }
      }
    }
    var pre = document.createElement("pre");
    pre.id = "verdict";
    pre.textContent = "VERDICT " + JSON.stringify(
        {frames: frames.length, ran: window.__ran.sort(), problems: problems}) + " END";
    document.body.appendChild(pre);
  }, 2000);
});
</script></body></html>
)";

bool SkipWithoutBrowser() {
  const char* skip = std::getenv("RUK_SKIP_BROWSER_TESTS");
  return skip != nullptr && std::string_view(skip) == "1";
}

// Loads `page` in headless Chromium; its DOM once the page has settled.
std::string LoadInChromium(const std::string& chromium, const std::string& page) {
  const fs::path dir =
      fs::temp_directory_path() / ("html_browser_test_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "profile");
  const fs::path file = dir / "page.html";
  std::ofstream(file, std::ios::binary) << page;

  const std::string dom =
      Shell("'" + chromium +
            "' --headless --no-sandbox --disable-gpu --disable-background-networking "
            "--disable-component-update --disable-sync --no-first-run --user-data-dir='" +
            (dir / "profile").string() + "' --virtual-time-budget=5000 --dump-dom 'file://" +
            file.string() + "' 2>/dev/null");
  fs::remove_all(dir);
  return dom;
}

// What the page's checking script wrote, or nothing if it did not run.
std::optional<std::string> ReadVerdict(const std::string& dom) {
  constexpr std::string_view kMark = "<pre id=\"verdict\">VERDICT ";
  std::size_t start = dom.find(kMark);
  if (start == std::string::npos) return std::nullopt;
  start += kMark.size();
  const std::size_t end = dom.find(" END", start);
  std::string verdict = dom.substr(start, end - start);
  for (std::size_t q; (q = verdict.find("&quot;")) != std::string::npos;)
    verdict.replace(q, 6, "\"");
  return verdict;
}

TEST(BrowserTest, NoHostileValueRunsScript) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) {
    if (SkipWithoutBrowser()) GTEST_SKIP() << "chromium not installed";
    FAIL() << "chromium not found; install it or set RUK_SKIP_BROWSER_TESTS=1";
  }

  std::string page(kHead);
  page += kControl;
  int count = 0;
  for (std::size_t c = 0; c < testing::kHostileContexts.size(); ++c) {
    for (std::size_t v = 0; v < testing::kHostileValues.size(); ++v) {
      const std::string rendered = testing::Render(testing::kHostileContexts[c],
                                                   Value(std::string(testing::kHostileValues[v])));
      ASSERT_FALSE(rendered.starts_with("ERROR")) << rendered;
      page += "<div data-case=\"" + std::to_string(c) + "/" + std::to_string(v) + "\">" + rendered +
              "</div>\n";
      ++count;
    }
  }
  page += kVerdict;

  const std::string dom = LoadInChromium(chromium, page);
  const auto verdict = ReadVerdict(dom);
  ASSERT_TRUE(verdict) << "the page's checking script did not run (" << count
                       << " cases); page output:\n"
                       << dom.substr(0, 2000);
  EXPECT_EQ(*verdict, R"({"ran":["control in script"],"problems":[]})");
}

TEST(BrowserTest, NoHostileValueRunsScriptFromARefreshOrAClick) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) {
    if (SkipWithoutBrowser()) GTEST_SKIP() << "chromium not installed";
    FAIL() << "chromium not found; install it or set RUK_SKIP_BROWSER_TESTS=1";
  }

  const auto frame = [](std::string_view document) {
    std::string srcdoc;
    EscapeHtml(std::string(kFrameStart) + std::string(document) + std::string(kFrameEnd), srcdoc);
    return srcdoc;
  };
  std::string page(kFramesHead);
  for (const std::string_view control : kFrameControls) {
    page += "<iframe data-control srcdoc=\"" + frame(control) + "\"></iframe>\n";
  }
  int count = 0;
  for (std::size_t c = 0; c < testing::kFrameContexts.size(); ++c) {
    for (std::size_t v = 0; v < testing::kFrameValues.size(); ++v) {
      const std::string rendered =
          testing::Render(testing::kFrameContexts[c], Value(std::string(testing::kFrameValues[v])));
      ASSERT_FALSE(rendered.starts_with("ERROR")) << rendered;
      page += "<iframe data-case=\"" + std::to_string(c) + "/" + std::to_string(v) +
              "\" srcdoc=\"" + frame(rendered) + "\"></iframe>\n";
      ++count;
    }
  }
  page += kFramesVerdict;

  const std::string dom = LoadInChromium(chromium, page);
  const auto verdict = ReadVerdict(dom);
  ASSERT_TRUE(verdict) << "the page's checking script did not run; page output:\n"
                       << dom.substr(0, 2000);
  EXPECT_EQ(*verdict, R"({"frames":)" + std::to_string(count) +
                          R"(,"ran":["control-click","control-refresh"],"problems":[]})");
}

// Templates that write a script URL around an action are refused at their
// first execution, whatever the value, so none of them reaches a browser.
TEST(BrowserTest, ScriptUrlTemplatesNeverReachABrowser) {
  for (const std::string_view context : testing::kScriptUrlContexts) {
    for (const std::string_view value : testing::kHostileValues) {
      const std::string rendered = testing::Render(context, Value(std::string(value)));
      EXPECT_NE(rendered.find("ERROR: template: t:1: an action in a URL whose scheme, written by "
                              "the template, runs script"),
                std::string::npos)
          << context << " with " << ::testing::PrintToString(std::string(value)) << ": "
          << rendered;
    }
  }
}

}  // namespace
}  // namespace html
