// Unsubscribing from the reminders, end to end: the built service over the
// demo quotes, a real SMTP server catching the reminders, headless Chromium
// pressing the page's button and a mail provider's one-click request; the
// next run sends those recipients nothing.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "http/testing/http_client.hpp"
#include "support/demo_office.hpp"
#include "support/service.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_support::Delivery;

constexpr const char* kSecret = "a secret of the office for 2026";

// Polls 600 times at 50 ms, about 30 seconds at most, and returns whatever has arrived by then.
// The result can hold fewer or more than `count`, so the caller checks the size.
std::vector<Delivery> WaitForDeliveries(const testing_support::SmtpPeer& peer, std::size_t count) {
  for (int i = 0; i < 600 && peer.Deliveries().size() < count; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  return peer.Deliveries();
}

// The web link of a message's List-Unsubscribe header, unfolded.
std::string HeaderLink(const std::string& message) {
  // Matches only the folded form: the web link, a comma, a line break with one space, then the
  // mailto link. Any other layout gives "", which the caller's check of the link's start rejects.
  const std::regex header("\r\nList-Unsubscribe: <([^>]+)>,\r\n <mailto:([^>]+)>\r\n");
  std::smatch match;
  if (!std::regex_search(message, match, header)) return "";
  EXPECT_EQ(match[2].str(), "sales@office.example?subject=unsubscribe");
  return match[1].str();
}

// Presses the unsubscribe button of the page at `target` in a frame, as a
// person would, and shows the heading of the page that answers.
constexpr std::string_view kPressPage = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>press</title></head><body>
<pre id="verdict">waiting</pre>
<iframe id="page" title="the unsubscribe page"></iframe>
<script>
const frame = document.getElementById('page');
let pressed = false;
frame.onload = () => {
  const page = frame.contentDocument;
  if (!pressed) {
    pressed = true;
    const button = page.querySelector('form[method=post] button[type=submit]');
    const label = button ? button.textContent.trim() : '(no button)';
    // What assistive technology leans on: the language, one heading, the
    // main landmark that the skip link leads to.
    const skip = page.querySelector('a.skip-link');
    const outline = 'lang ' + page.documentElement.lang + ', ' +
        page.querySelectorAll('h1').length + ' h1, skip to ' +
        (skip && page.querySelector(skip.getAttribute('href')) ?
             page.querySelector(skip.getAttribute('href')).tagName : 'nothing');
    document.getElementById('verdict').textContent = 'PRESSED ' + label + ' (' + outline + ')';
    if (button) button.click();
    return;
  }
  document.getElementById('verdict').textContent +=
      ' THEN ' + page.querySelector('h1').textContent + ' END';
};
frame.src = decodeURIComponent(location.hash.slice(1));
</script></body></html>
)";

// Maps each opted-out address to how it opted out. A failed connection or query also returns an
// empty map, but has by then failed the test, so a check for "no opt-outs" cannot pass unnoticed.
std::map<std::string, std::string> OptOuts(const mysql::testing::TestDatabase& database) {
  auto pool = database.OpenPool();
  auto lease = pool->Acquire(base::Context::Background());
  EXPECT_TRUE(lease);
  std::map<std::string, std::string> opt_outs;
  if (!lease) return opt_outs;
  const auto rows = lease->QueryText(base::Context::Background(),
                                     "SELECT address, source FROM reminder_opt_outs");
  EXPECT_TRUE(rows);
  if (rows) {
    for (const auto& row : *rows) opt_outs[*row[0]] = *row[1];
  }
  return opt_outs;
}

// Returns the DOM that Chromium prints after running the page's scripts, with up to 10000 ms of
// virtual time for them. The profile directory is declared before the process, so it is destroyed
// after it. "" means that Chromium did not start or printed nothing.
std::string LoadInChromium(const std::string& url) {
  const testing_support::TempDir profile;
  auto chromium = testing_support::ChildProcess::Start(
      "/usr/bin/chromium", {{"HOME", profile.path().string()}}, profile.path(),
      {"--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
       "--disable-component-update", "--disable-sync", "--no-first-run",
       "--user-data-dir=" + (profile.path() / "profile").string(), "--virtual-time-budget=10000",
       "--dump-dom", url});
  if (!chromium) return "";
  chromium->WaitForExit(60s);
  return chromium->Stdout();
}

TEST(UnsubscribeTest, ChromiumPressesTheButtonAMailProviderClicksOnceAndTheNextRunSkipsBoth) {
  // Only the exact value "1" skips the test; without it a missing Chromium is a failure, so the
  // test cannot drop out silently.
  if (const char* skip = std::getenv("RUK_SKIP_BROWSER_TESTS"); skip && std::string(skip) == "1") {
    GTEST_SKIP() << "RUK_SKIP_BROWSER_TESTS=1";
  }
  ASSERT_TRUE(fs::exists("/usr/bin/chromium")) << "needs chromium (scripts/install-deps)";
  const std::uint16_t port = testing_support::FreePort();
  // The office gets the same port that goes into the base URL below, so the links in the messages
  // lead back to this service.
  const auto office = testing_support::MakeDemoOffice(port);
  ASSERT_TRUE(office);
  testing_support::Environment environment = office->environment;
  environment["UNSUBSCRIBE_BASE_URL"] = "http://127.0.0.1:" + std::to_string(port);
  environment["UNSUBSCRIBE_SECRETS"] = kSecret;
  environment["OFFICE_NAME"] = "Harbour Office Pty Ltd";
  // The page is served by the service itself, which gives it the same origin as the unsubscribe
  // page; otherwise its script could not reach into the frame. No "templates/" file is given, so
  // the shipped ones are still copied.
  const std::map<std::string, std::string> files = {{"static/press.html", std::string(kPressPage)}};
  auto service = testing_support::StartService(environment, files);

  const auto sent = WaitForDeliveries(office->smtp, 5);
  // Exactly five, as the checks on the second run count on the first five deliveries being this
  // run's.
  ASSERT_EQ(sent.size(), 5u) << service->process->Stdout() << service->process->Stderr();
  std::map<std::string, std::string> links;  // recipient -> link
  for (const Delivery& delivery : sent) {
    const std::string link = HeaderLink(delivery.data);
    ASSERT_TRUE(
        link.starts_with("http://127.0.0.1:" + std::to_string(port) + "/go/unsubscribe?token="))
        << delivery.data;
    EXPECT_NE(delivery.data.find("\r\nList-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n"),
              std::string::npos);
    // Searches the raw message, so the link has to stand in the body unencoded and character for
    // character as in the header.
    EXPECT_NE(delivery.data.find("<a href=\"" + link + "\""), std::string::npos)
        << "the footer's link is the header's";
    links[delivery.recipients[0]] = link;
  }
  // An address that got no message would yield "" here, and path_of would then throw, since substr
  // would start at npos.
  const std::string ada = links["ada@harbourmarine.example"];
  const std::string bruno = links["bruno@costaengineering.example"];
  const auto path_of = [](const std::string& link) {
    return link.substr(link.find("/go/"));
  };

  // What a link scanner does: fetches it. Nothing changes.
  const auto scanned = testing_support::Fetch(port, "GET", path_of(ada));
  ASSERT_TRUE(scanned);
  EXPECT_EQ(scanned->status, 200);
  // Has to come before the button is pressed: the table is still empty only if the GET alone
  // recorded nothing.
  EXPECT_TRUE(OptOuts(*office->database).empty());

  // A person: opens the link and presses the button.
  std::string escaped;
  // Escapes all but letters and digits, so that the whole path survives as a URL fragment:
  // "/go/unsubscribe?token=" becomes "%2Fgo%2Funsubscribe%3Ftoken%3D". The page undoes this with
  // decodeURIComponent.
  for (const char c : path_of(ada)) {
    escaped +=
        std::isalnum(static_cast<unsigned char>(c)) ? std::string(1, c) : fmt::format("%{:02X}", c);
  }
  const std::string dom = LoadInChromium("http://127.0.0.1:" + std::to_string(port) +
                                         "/go/static/press.html#" + escaped);
  // One string covers both page loads: the part up to the bracket is written before the click, the
  // rest once the answer has loaded. "END" makes sure that the heading holds nothing more. The
  // dump also contains the script's source, but there the pieces are never joined like this.
  EXPECT_NE(dom.find("PRESSED Unsubscribe (lang en-AU, 1 h1, skip to MAIN) THEN You are "
                     "unsubscribed END"),
            std::string::npos)
      << dom;

  // A mail provider: one POST to the header's link, as RFC 8058 has it.
  auto connection = testing_support::TestConnection::Open(port);
  ASSERT_TRUE(connection);
  const std::string body = "List-Unsubscribe=One-Click";
  // Written out by hand, so the request carries just these headers and a body of 26 bytes, with
  // nothing from the page that a browser would have loaded first.
  ASSERT_TRUE(connection->Send("POST " + path_of(bruno) +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                               "application/x-www-form-urlencoded\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body));
  const auto clicked = connection->ReadResponse();
  ASSERT_TRUE(clicked);
  EXPECT_EQ(clicked->status, 200);
  // Compares the whole table, so an opt-out recorded for anyone else fails too, and the source
  // tells the button from the one-click request.
  EXPECT_EQ(OptOuts(*office->database),
            (std::map<std::string, std::string>{{"ada@harbourmarine.example", "link"},
                                                {"bruno@costaengineering.example", "one-click"}}));

  for (const char* line : {"Recorded the opt-out of ada@harbourmarine.example (link)",
                           "Recorded the opt-out of bruno@costaengineering.example (one-click)"}) {
    EXPECT_NE(service->process->Stderr().find(line), std::string::npos) << line;
  }

  // The next run, with every reminder due again: the two get nothing.
  service->process->Signal(SIGTERM);
  // The first run must be gone before the table is emptied, or it could still send or record
  // reminders that would be counted as the next run's.
  ASSERT_TRUE(service->process->WaitForExit(30s));
  {
    auto pool = office->database->OpenPool();
    // Only the record of sent reminders is deleted; the opt-outs stay, and they are what the next
    // run is tested on.
    ASSERT_TRUE(pool->ExecContext(base::Context::Background(), "DELETE FROM quote_reminders", {}));
  }
  auto next = testing_support::StartService(environment, files);
  // Serves as the sign that the second run has sent its mail, as the deliveries are counted right
  // after it with no further wait.
  ASSERT_TRUE(next->process->WaitForStdout("ThirdReminder sent and recorded for quote 1106", 60s))
      << next->process->Stdout();
  const auto all = office->smtp.Deliveries();
  // The SMTP peer has kept the first run's messages: 5 from then plus 3 now, the same five less
  // one for each of the two who opted out.
  ASSERT_EQ(all.size(), 8u);
  // Starts at 5 because the first five messages, from before the opt-outs, rightly include both
  // addresses.
  for (std::size_t i = 5; i < all.size(); ++i) {
    EXPECT_NE(all[i].recipients[0], "ada@harbourmarine.example");
    EXPECT_NE(all[i].recipients[0], "bruno@costaengineering.example");
  }
  // Shows that the two were left out because of their opt-out, which a missing message alone would
  // not prove.
  for (const char* line :
       {"Not sending reminders to ada@harbourmarine.example: opted out\n",
        "Not sending reminders to bruno@costaengineering.example: opted out\n"}) {
    EXPECT_NE(next->process->Stdout().find(line), std::string::npos) << next->process->Stdout();
  }
}

}  // namespace
