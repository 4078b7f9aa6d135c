// Several copies of the service over one database, as an office runs them
// behind a load balancer, and the orderly stop each copy makes on SIGTERM.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "http/testing/http_client.hpp"
#include "mysql/testing/test_database.hpp"
#include "smtp/testing/smtp_peer.hpp"
#include "support/service.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Environment;
using testing_support::SmtpPeer;

// The demo quotes: five reminders are due today (quotes 1101, 1102, 1104,
// 1105 and 1106).
constexpr std::size_t kDue = 5;

// Whether some TCP connection to 127.0.0.1:`port` is established.
bool ConnectionOpenTo(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "01" && remote.size() > 5 &&
        std::stoul(remote.substr(remote.size() - 4), nullptr, 16) == port) {
      return true;
    }
  }
  return false;
}

class ReplicasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<std::string> sql = {std::string(RUK_SOURCE_DIR) + "/db/schema.sql",
                                          std::string(RUK_SOURCE_DIR) + "/db/demo-data.sql"};
    auto database = mysql::testing::TestDatabase::Create(sql);
    ASSERT_TRUE(database) << database.error().message();
    database_ = std::move(*database);
  }

  Environment ServiceEnvironment(std::uint16_t port, const SmtpPeer& smtp) const {
    Environment environment = testing_support::ServiceEnvironment(port);
    environment["DB_NAME"] = database_->name();
    environment["SMTP_HOST"] = "127.0.0.1";
    environment["SMTP_PORT"] = std::to_string(smtp.port());
    environment["SMTP_FROM"] = "sales@office.example";
    return environment;
  }

  // "quote:kind" of every recorded reminder but the demo's two earlier ones.
  std::vector<std::string> Recorded() const {
    auto pool = database_->OpenPool();
    auto lease = pool->Acquire(base::Context::Background());
    EXPECT_TRUE(lease);
    if (!lease) return {};
    const auto rows = lease->QueryText(
        base::Context::Background(),
        "SELECT quote_id, reminder_type FROM quote_reminders WHERE quote_id <> 1109 "
        "ORDER BY quote_id, id");
    EXPECT_TRUE(rows);
    std::vector<std::string> recorded;
    if (rows) {
      for (const auto& row : *rows) recorded.push_back(*row[0] + ":" + *row[1]);
    }
    return recorded;
  }

  std::unique_ptr<mysql::testing::TestDatabase> database_;
};

TEST_F(ReplicasTest, ReplicasStartingTogetherSendEachDueReminderOnce) {
  // Each message takes a moment, so the replicas' runs meet at every quote.
  SmtpPeer smtp({"--hold-data", "0.2"});
  std::vector<std::unique_ptr<testing_support::ServiceRun>> replicas;
  for (int i = 0; i < 3; ++i) {
    replicas.push_back(
        testing_support::StartService(ServiceEnvironment(testing_support::FreePort(), smtp)));
    ASSERT_TRUE(replicas.back()->process);
  }
  // Every run reports each due quote once: sent, or left to another run.
  for (auto& replica : replicas) {
    for (const char* quote : {"1101", "1102", "1104", "1105", "1106"}) {
      const std::string reported = std::string("for quote ") + quote;
      ASSERT_TRUE(replica->process->WaitForStdout(reported, 30s)) << replica->process->Stdout();
    }
  }
  std::this_thread::sleep_for(500ms);  // anything sent twice would arrive by now
  EXPECT_EQ(smtp.Deliveries().size(), kDue);
  EXPECT_EQ(Recorded(),
            (std::vector<std::string>{"1101:1", "1102:1", "1104:2", "1105:2", "1106:3"}));
  std::string output;
  for (auto& replica : replicas) output += replica->process->Stdout();
  EXPECT_NE(output.find("is being sent by another run"), std::string::npos) << output;
}

// A claim another replica holds (here one that died while sending: its row
// stays) keeps the reminder from this one's run; once it is older than
// REMINDER_CLAIM_TIMEOUT, the next run takes it over and sends it, once.
TEST_F(ReplicasTest, AReminderClaimedElsewhereIsSkippedUntilTheClaimTimesOut) {
  auto pool = database_->OpenPool();
  ASSERT_TRUE(pool->ExecContext(base::Context::Background(),
                                "INSERT INTO reminder_claims VALUES (1101, 1, 'gone:4242', "
                                "UTC_TIMESTAMP(6))",
                                {}));
  SmtpPeer smtp;
  Environment environment = ServiceEnvironment(testing_support::FreePort(), smtp);
  environment["REMINDER_CLAIM_TIMEOUT"] = "4";
  {
    auto run = testing_support::StartService(environment);
    ASSERT_TRUE(run->process->WaitForStdout("for quote 1106", 30s)) << run->process->Stdout();
    EXPECT_NE(run->process->Stdout().find(
                  "Error sending FirstReminder for quote 1101: reminder of type FirstReminder for "
                  "quote 1101 is being sent by another run\n"),
              std::string::npos)
        << run->process->Stdout();
    EXPECT_EQ(smtp.Deliveries().size(), kDue - 1);
  }
  std::this_thread::sleep_for(4s);
  auto run = testing_support::StartService(environment);
  ASSERT_TRUE(run->process->WaitForStdout("FirstReminder sent and recorded for quote 1101", 30s))
      << run->process->Stdout() << run->process->Stderr();
  // The run goes on to the other quotes, claiming each for a moment: done
  // once it has reported the last one.
  ASSERT_TRUE(run->process->WaitForStdout("for quote 1106", 30s)) << run->process->Stdout();
  EXPECT_NE(run->process->Stderr().find("Took over the stale claim on reminder 1 of quote 1101"),
            std::string::npos)
      << run->process->Stderr();
  EXPECT_EQ(smtp.Deliveries().size(), kDue);
  EXPECT_EQ(Recorded(),
            (std::vector<std::string>{"1101:1", "1102:1", "1104:2", "1105:2", "1106:3"}));
  // Released once recorded.
  std::int64_t claims = -1;
  ASSERT_TRUE(
      pool->QueryRowContext(base::Context::Background(), "SELECT COUNT(*) FROM reminder_claims", {})
          .Scan(claims));
  EXPECT_EQ(claims, 0);
}

TEST_F(ReplicasTest, SigtermWithNothingInFlightStopsAtOnce) {
  SmtpPeer smtp;
  const std::uint16_t port = testing_support::FreePort();
  auto run = testing_support::StartServing(ServiceEnvironment(port, smtp), port);
  ASSERT_TRUE(run->process);
  ASSERT_TRUE(run->process->WaitForStdout("for quote 1106\n", 30s));  // the first run is over
  run->process->Signal(SIGTERM);
  EXPECT_EQ(run->process->WaitForExit(10s), 0) << run->process->Stderr();
  const auto log = testing_support::LogMessages(run->process->Stderr());
  EXPECT_NE(std::find(log.begin(), log.end(), "Received SIGTERM, shutting down"), log.end());
  EXPECT_EQ(log.back(), "Server stopped");
}

TEST_F(ReplicasTest, SigtermDuringASendFinishesThatReminderAndStartsNoOther) {
  SmtpPeer smtp({"--hold-data", "2"});
  auto run = testing_support::StartService(ServiceEnvironment(testing_support::FreePort(), smtp));
  ASSERT_TRUE(run->process);
  // The first reminder is with the server, which holds it for two seconds.
  bool sending = false;
  for (int i = 0; i < 1500 && !sending; ++i) {
    sending = ConnectionOpenTo(smtp.port());
    if (!sending) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(sending) << run->process->Stdout();
  run->process->Signal(SIGTERM);
  EXPECT_EQ(run->process->WaitForExit(20s), 0) << run->process->Stderr();
  EXPECT_EQ(smtp.Deliveries().size(), 1u);
  EXPECT_EQ(Recorded(), std::vector<std::string>{"1102:1"}) << run->process->Stdout();
  EXPECT_NE(run->process->Stdout().find("FirstReminder sent and recorded for quote 1102\n"),
            std::string::npos);
}

TEST(OrderlyStopTest, SigtermDuringASlowRequestLetsItFinish) {
  auto database = mysql::testing::DedicatedServer::Start();
  ASSERT_TRUE(database.has_value()) << database.error().message();
  const mysql::Config& db = (*database)->config();
  const std::uint16_t port = testing_support::FreePort();
  Environment environment = testing_support::ServiceEnvironment(port);
  environment["DB_HOST"] = db.host;
  environment["DB_PORT"] = db.port;
  environment["DB_USER"] = db.user;
  environment["DB_PASSWORD"] = db.password;
  environment["DB_NAME"] = db.database;
  auto run = testing_support::StartServing(environment, port);
  ASSERT_TRUE(run->process);

  (*database)->Freeze();  // the page now waits on the database
  auto page = std::async(std::launch::async,
                         [&] { return testing_support::Fetch(port, "GET", "/go/quotes"); });
  std::this_thread::sleep_for(300ms);
  run->process->Signal(SIGTERM);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(testing_support::TestConnection::Open(port)) << "still accepting connections";
  (*database)->Thaw();
  const auto answer = page.get();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(run->process->WaitForExit(20s), 0) << run->process->Stderr();
}

}  // namespace
