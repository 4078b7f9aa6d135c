// Loads one page holding every hostile value in every context into headless
// Chromium and checks that none of them runs script. The page's own
// checking script (trusted, not rendered by the engine) records any call of
// alert, fires every event handler the page has, and looks for URLs with
// script schemes and markup inside srcdoc frames.
//
// Needs the chromium binary; without it the test fails unless
// RUK_SKIP_BROWSER_TESTS=1 is set.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "html/hostile_corpus.hpp"
#include "html/test_helpers.hpp"

namespace html {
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

TEST(BrowserTest, NoHostileValueRunsScript) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) {
    const char* skip = std::getenv("RUK_SKIP_BROWSER_TESTS");
    if (skip != nullptr && std::string_view(skip) == "1") GTEST_SKIP() << "chromium not installed";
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

  constexpr std::string_view kMark = "<pre id=\"verdict\">VERDICT ";
  std::size_t start = dom.find(kMark);
  const std::size_t end = dom.find(" END", start);
  ASSERT_NE(start, std::string::npos)
      << "the page's checking script did not run (" << count << " cases); page output:\n"
      << dom.substr(0, 2000);
  start += kMark.size();
  std::string verdict = dom.substr(start, end - start);
  for (std::size_t q; (q = verdict.find("&quot;")) != std::string::npos;)
    verdict.replace(q, 6, "\"");
  EXPECT_EQ(verdict, R"({"ran":["control in script"],"problems":[]})");
}

}  // namespace
}  // namespace html
