// The operator's listener (ADMIN_ADDR) of the running service: liveness,
// readiness that follows the database and the stop, and metrics that a
// real consumer (promtool, from Debian's prometheus package) accepts; the
// shipped Prometheus configuration and alerts, as promtool sees them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/process.hpp"
#include "http/testing/http_client.hpp"
#include "mysql/testing/test_database.hpp"
#include "smtp/testing/smtp_peer.hpp"
#include "support/service.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Environment;
using testing_support::Fetch;

// Status 0 stands for no response at all, which no HTTP server sends, so a silent port can be told
// from an answer. A failed fetch then misses the expected 200 or 503 instead of needing a check of
// its own.
struct Answer {
  int status = 0;
  std::string body;
};

// Keeps only the status and body; a test that looks at headers calls Fetch itself.
Answer Get(std::uint16_t port, std::string_view target, std::string_view method = "GET") {
  const auto response = Fetch(port, method, target);
  return response ? Answer{response->status, response->body} : Answer{};
}

// The first answer at `target`: the operator's listener opens just after
// the service's own port, so a request right after that port answers may
// find nothing there yet.
Answer FirstAnswer(std::uint16_t port, std::string_view target) {
  Answer answer;
  // At most 100 tries with 50 ms between them, so about 5 seconds of pauses. Any status ends the
  // loop, a 503 included, and the caller judges it; after the last try the status is still 0.
  for (int i = 0; i < 100 && answer.status == 0; ++i) {
    answer = Get(port, target);
    if (answer.status == 0) std::this_thread::sleep_for(50ms);
  }
  return answer;
}

// The admin port's address for ADMIN_ADDR, and the port.
std::pair<std::string, std::uint16_t> AdminAddress() {
  // The port is chosen before the service starts, because ADMIN_ADDR has to carry it and the test
  // has to know where to ask.
  const std::uint16_t port = testing_support::FreePort();
  return {"127.0.0.1:" + std::to_string(port), port};
}

// Runs promtool with `arguments` in `dir`; gives its exit status and what it
// printed.
std::pair<int, std::string> Promtool(const testing_support::TempDir& dir,
                                     const std::string& arguments) {
  const std::filesystem::path output = dir.path() / "promtool.txt";
  // The shell changes into `dir` first, so `arguments` can name files there by relative path. The
  // arguments stay unquoted, so the shell splits them into words. Both output streams go into the
  // file, since complaints are part of what the tests search.
  const std::string command = "cd '" + dir.path().string() + "' && promtool " + arguments + " > '" +
                              output.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not an exit code: on Linux an exit with 1 arrives as 256,
  // and WEXITSTATUS turns it back into 1. A shell ended by a signal gives -1, which no test takes
  // for success.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing_support::ReadFile(output)};
}

// deploy/prometheus/ as an office installs it: both files in one directory.
void InstallPrometheusFiles(const testing_support::TempDir& dir) {
  const std::filesystem::path shipped = std::filesystem::path(RUK_SOURCE_DIR) / "deploy/prometheus";
  for (const char* name : {"ruk-scrape.yml", "ruk-alerts.yml"}) {
    // Without options copy_file throws when the target exists, so a directory takes these files
    // once.
    std::filesystem::copy_file(shipped / name, dir.path() / name);
  }
}

TEST(AdminTest, AnswersLivenessReadinessAndMetricsAPrometheusToolAccepts) {
  const std::uint16_t port = testing_support::FreePort();
  const auto [address, admin] = AdminAddress();
  Environment environment = testing_support::ServiceEnvironment(port);
  environment["ADMIN_ADDR"] = address;
  const auto run = testing_support::StartServing(environment, port);
  ASSERT_TRUE(run->process);
  // The scrape below expects these two requests as a count of exactly 1 each; another page fetched
  // from this port before it would change the numbers.
  EXPECT_EQ(Get(port, "/go/quotes").status, 200);
  EXPECT_EQ(Get(port, "/elsewhere").status, 404);

  EXPECT_EQ(Get(admin, "/livez").status, 200);
  const Answer ready = Get(admin, "/readyz");
  EXPECT_EQ(ready.status, 200);
  EXPECT_EQ(ready.body, "ok\n");
  // These 404s come from the admin port, yet the not_found series below must still read 1:
  // requests to the admin port stay out of the service's own counts.
  EXPECT_EQ(Get(admin, "/go/quotes").status, 404) << "only the admin paths";
  EXPECT_EQ(Get(admin, "/metrics", "POST").status, 404);

  // Fetched without Get, because the content type matters too: it tells Prometheus which format to
  // parse.
  const auto scrape = Fetch(admin, "GET", "/metrics");
  ASSERT_TRUE(scrape);
  EXPECT_EQ(scrape->status, 200);
  EXPECT_EQ(scrape->Header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
  const std::string& text = scrape->body;
  // Entries that end in a value and a newline must match to the end of their line, so a count of 1
  // is not confused with 10. The others stop before the value, which differs from run to run.
  for (const char* series :
       {"ruk_http_requests_total{route=\"quotes\",code=\"200\"} 1\n",
        "ruk_http_requests_total{route=\"not_found\",code=\"404\"} 1\n",
        "ruk_http_request_duration_seconds_count{route=\"quotes\"} 1\n",
        "ruk_http_requests_in_flight 0\n", "ruk_build_info{version=\"", "ruk_db_connections_open ",
        "ruk_db_connections_opened_total ", "process_resident_memory_bytes "}) {
    EXPECT_NE(text.find(series), std::string::npos) << series << "\n" << text;
  }
  run->dir.Write("metrics.txt", text);
  // This promtool command reads the metrics from standard input, hence the file written first. Its
  // output is kept so that a failure can show it.
  const std::string check = "promtool check metrics < '" +
                            (run->dir.path() / "metrics.txt").string() + "' > '" +
                            (run->dir.path() / "promtool.txt").string() + "' 2>&1";
  EXPECT_EQ(std::system(check.c_str()), 0)
      << testing_support::ReadFile(run->dir.path() / "promtool.txt");
}

TEST(AdminTest, ReadinessFollowsTheDatabaseAndTurnsAwayOnceStopping) {
  // A server of this test's own, since it is frozen twice below and would stall whoever shared it.
  // That is also why all the connection settings are replaced, not just DB_NAME.
  auto database = mysql::testing::DedicatedServer::Start();
  ASSERT_TRUE(database.has_value()) << database.error().message();
  const mysql::Config& db = (*database)->config();
  const std::uint16_t port = testing_support::FreePort();
  const auto [address, admin] = AdminAddress();
  Environment environment = testing_support::ServiceEnvironment(port);
  environment["ADMIN_ADDR"] = address;
  environment["DB_HOST"] = db.host;
  environment["DB_PORT"] = db.port;
  environment["DB_USER"] = db.user;
  environment["DB_PASSWORD"] = db.password;
  environment["DB_NAME"] = db.database;
  const auto run = testing_support::StartServing(environment, port);
  ASSERT_TRUE(run->process);
  // The 200 before the freeze shows that the 503 after it comes from the database and not from a
  // service that was never ready.
  EXPECT_EQ(FirstAnswer(admin, "/readyz").status, 200);

  (*database)->Freeze();
  const Answer frozen = Get(admin, "/readyz");
  EXPECT_EQ(frozen.status, 503);
  // The prefix tells this 503 from the one during a stop, whose body is "stopping".
  EXPECT_TRUE(frozen.body.starts_with("database: ")) << frozen.body;
  EXPECT_EQ(Get(admin, "/livez").status, 200) << "alive all the same";
  (*database)->Thaw();
  Answer back;
  // Recovery may take a moment: up to 50 tries, 100 ms apart. Unlike FirstAnswer, this loop also
  // goes on after a 503.
  for (int i = 0; i < 50 && back.status != 200; ++i) {
    back = Get(admin, "/readyz");
    if (back.status != 200) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(back.status, 200) << back.body;

  // A page held by a stalled database keeps the stop draining.
  (*database)->Freeze();
  // Get blocks until the database thaws, so it needs its own thread. std::launch::async starts it
  // now; a deferred call would run only at page.get(), leaving nothing in flight when the signal
  // comes.
  auto page = std::async(std::launch::async, [port] { return Get(port, "/go/quotes"); });
  // Gives the request time to reach the service. If the signal came first, the stop could finish
  // with nothing to drain and the admin port would be gone before it is asked.
  std::this_thread::sleep_for(300ms);
  run->process->Signal(SIGTERM);
  ASSERT_TRUE(run->process->WaitForStderr("Received SIGTERM", 10s));
  const Answer draining = Get(admin, "/readyz");
  EXPECT_EQ(draining.status, 503);
  // The database is still frozen here, so the body also shows that the stop is reported ahead of
  // the database's failure.
  EXPECT_EQ(draining.body, "stopping\n");
  (*database)->Thaw();
  // The thaw must come within kShutdownGrace, 10 seconds after the signal; later, the held page
  // would be cut off and this 200 would not arrive.
  EXPECT_EQ(page.get().status, 200);
  EXPECT_EQ(run->process->WaitForExit(30s), 0) << run->process->Stderr();
}

// A real Prometheus server scrapes the service while its first reminder run
// sends the demo quotes' five reminders, and answers a query for them.
TEST(AdminTest, APrometheusServerScrapesTheRemindersSent) {
  // The schema comes first, as the demo rows need its tables.
  const std::vector<std::string> sql = {std::string(RUK_SOURCE_DIR) + "/db/schema.sql",
                                        std::string(RUK_SOURCE_DIR) + "/db/demo-data.sql"};
  auto database = mysql::testing::TestDatabase::Create(sql);
  ASSERT_TRUE(database) << database.error().message();
  // Declared before `run`, and so destroyed after it: the service never outlives the mail server
  // it sends to.
  const testing_support::SmtpPeer smtp;
  const std::uint16_t port = testing_support::FreePort();
  const auto [address, admin] = AdminAddress();
  Environment environment = testing_support::ServiceEnvironment(port);
  environment["ADMIN_ADDR"] = address;
  environment["DB_NAME"] = (*database)->name();
  environment["SMTP_HOST"] = "127.0.0.1";
  environment["SMTP_PORT"] = std::to_string(smtp.port());
  // Without a sender address no reminder goes out, and the query below would never reach 5.
  environment["SMTP_FROM"] = "sales@office.example";
  const auto run = testing_support::StartServing(environment, port);
  ASSERT_TRUE(run->process);

  const testing_support::TempDir prometheus_dir;
  // A scrape each second. At Prometheus's default of one minute, the wait below, 600 pauses of 100
  // ms, could end before a scrape that sees all five reminders.
  prometheus_dir.Write("prometheus.yml",
                       "global:\n  scrape_interval: 1s\n"
                       "scrape_configs:\n  - job_name: ruk\n"
                       "    static_configs:\n      - targets: ['" +
                           address + "']\n");
  const std::uint16_t prometheus_port = testing_support::FreePort();
  auto prometheus = testing_support::ChildProcess::Start(
      "/usr/bin/prometheus", {{"PATH", "/usr/bin:/bin"}}, prometheus_dir.path(),
      {"--config.file=" + (prometheus_dir.path() / "prometheus.yml").string(),
       "--storage.tsdb.path=" + (prometheus_dir.path() / "data").string(),
       "--web.listen-address=127.0.0.1:" + std::to_string(prometheus_port)});
  ASSERT_TRUE(prometheus);

  // sum(ruk_reminder_emails_total{outcome="sent"})
  const std::string query =
      "/api/v1/query?query=sum%28ruk_reminder_emails_total%7Boutcome%3D%22sent%22%7D%29";
  std::string answer;
  // The API gives a sample as a pair of time and quoted value, such as [1700000000,"5"], so the
  // search matches exactly 5: 15 would read ,"15"]. A failed fetch empties `answer`, so a
  // Prometheus that is not listening yet only costs a round.
  for (int i = 0; i < 600 && answer.find(",\"5\"]") == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
    const auto response = Fetch(prometheus_port, "GET", query);
    answer = response ? response->body : "";
  }
  EXPECT_NE(answer.find(",\"5\"]"), std::string::npos) << answer << "\n"
                                                       << prometheus->Stderr() << "\n"
                                                       << run->process->Stdout();
  prometheus->Signal(SIGTERM);
  // Only the end within 20 seconds counts here, not the exit status.
  EXPECT_TRUE(prometheus->WaitForExit(20s).has_value());
}

TEST(AdminTest, TheShippedPrometheusFilesPassPromtoolsChecks) {
  const testing_support::TempDir dir;
  InstallPrometheusFiles(dir);
  // The configuration finds the alerts by their relative path and checks them
  // as well: three rules.
  const auto [config_status, config] =
      Promtool(dir, "check config --lint=all --lint-fatal ruk-scrape.yml");
  // With --lint-fatal a lint finding fails the command as well, so a zero status says more than
  // that the file parses.
  EXPECT_EQ(config_status, 0) << config;
  EXPECT_NE(config.find("SUCCESS: 1 rule files found"), std::string::npos) << config;
  EXPECT_NE(config.find("SUCCESS: 3 rules found"), std::string::npos) << config;
  const auto [rules_status, rules] =
      Promtool(dir, "check rules --lint=all --lint-fatal ruk-alerts.yml");
  EXPECT_EQ(rules_status, 0) << rules;
  EXPECT_NE(rules.find("SUCCESS: 3 rules found"), std::string::npos) << rules;
  // The printed text is searched too, for remarks that might leave the exit status at zero.
  for (const std::string& printed : {config, rules}) {
    EXPECT_EQ(printed.find("WARNING"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("FAILED"), std::string::npos) << printed;
  }
}

// RukRemindersFailing against the gauge of the last clean run, one sample a
// minute from time 0 (promtool's series notation: "0+60x30" counts up by 60,
// a clean run every minute; "60x30" stays at 60, the last clean run at 1m).
TEST(AdminTest, TheRemindersAlertFiresOnlyWhenNoRunHasGoneThroughFor15Minutes) {
  struct Case {
    const char* what;
    std::vector<std::string> replicas;  // the gauge's values, one series each
    const char* at;
    // This text is compared whole, including the age, so it pins down how the alert computes it
    // and not just that it fires.
    const char* summary;  // of the firing alert; empty: none fires
  };
  // With "60x30" the last clean run is at 60 s. At 16m (960 s) that is 900 s ago, 15 minutes, and
  // nothing fires; at 17m it is 16 minutes and the alert does. With 60 and 120 side by side at
  // 30m, the newer counts: 1800 - 120 = 1680 s, 28 minutes. "0+60x20" fills minutes 0 to 20, the
  // single 0 is minute 21, and 1320 is 22 minutes in seconds.
  const Case cases[] = {
      {"a clean run every minute", {"0+60x30"}, "30m", ""},
      {"the last clean run 15 minutes ago is not yet enough", {"60x30"}, "16m", ""},
      {"the last clean run 16 minutes ago", {"60x30"}, "17m", "No clean reminder run for 16m 0s"},
      {"still none after 29 minutes", {"60x30"}, "30m", "No clean reminder run for 29m 0s"},
      {"one replica stuck, the other running clean", {"60x30", "0+60x30"}, "30m", ""},
      {"both replicas stuck", {"60x30", "120x30"}, "30m", "No clean reminder run for 28m 0s"},
      // Both replicas restarted at 21m: their gauges read 0 until their first run.
      {"a restart of both replicas", {"0+60x20 0 1320+60x10", "0+60x20 0 1320+60x10"}, "21m", ""},
      {"after a restart of both replicas",
       {"0+60x20 0 1320+60x10", "0+60x20 0 1320+60x10"},
       "30m",
       ""},
  };
  const testing_support::TempDir dir;
  InstallPrometheusFiles(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string test =
        "rule_files: [ruk-alerts.yml]\n"
        "evaluation_interval: 1m\n"
        "tests:\n"
        "  - interval: 1m\n"
        "    input_series:\n";
    for (std::size_t i = 0; i < c.replicas.size(); ++i) {
      test +=
          "      - series: 'ruk_reminder_last_success_timestamp_seconds{job=\"ruk\","
          "instance=\"127.0.0.1:908" +
          std::to_string(i + 1) + "\"}'\n        values: '" + c.replicas[i] + "'\n";
    }
    test += std::string("    alert_rule_test:\n      - eval_time: ") + c.at +
            "\n        alertname: RukRemindersFailing\n";
    if (*c.summary == '\0') {
      // An empty list is a check in itself: promtool fails the test if the alert fires.
      test += "        exp_alerts: []\n";
    } else {
      // The labels must match completely, so severity alone means that the alert carries no
      // instance: one alert for all replicas together.
      test += std::string("        exp_alerts:\n          - exp_labels: {severity: warning}\n") +
              "            exp_annotations: {summary: \"" + c.summary + "\"}\n";
    }
    dir.Write("reminders-test.yml", test);
    const auto [status, printed] = Promtool(dir, "test rules reminders-test.yml");
    EXPECT_EQ(status, 0) << printed << "\n" << test;
  }
}

}  // namespace
