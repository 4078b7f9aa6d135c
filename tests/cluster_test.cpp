// Replicas of the service over a three-node multi-primary cluster on
// loopback (scripts/galera-cluster, which scripts/test starts once for all
// of these tests): each on a node of its own, as offices run them. Each due
// reminder goes out once and is recorded once; a node killed during a run
// doubles and loses nothing, and the page keeps answering through the
// other nodes; a claim left by a replica that died is taken over in time.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "base/testing/process.hpp"
#include "http/testing/http_client.hpp"
#include "mysql/testing/test_database.hpp"
#include "smtp/testing/smtp_peer.hpp"
#include "support/service.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_support::Environment;
using testing_support::SmtpPeer;

const fs::path kSource = RUK_SOURCE_DIR;

// The running cluster, from the state file its script keeps.
struct Cluster {
  fs::path state;
  mysql::Config config;            // every node, node 1 first
  std::vector<std::string> nodes;  // "127.0.0.1:port", node 1 first

  static std::optional<Cluster> Find() {
    const char* path = std::getenv("RUK_GALERA_STATE");
    Cluster cluster;
    cluster.state = path != nullptr ? path : "/tmp/ruk-galera.env";
    std::ifstream in(cluster.state);
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("export ")) continue;
      const std::size_t equals = line.find('=');
      std::string value = line.substr(equals + 1);
      if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
      values[line.substr(7, equals - 7)] = value;
    }
    if (values["DB_HOST"].empty()) return std::nullopt;
    cluster.config = {.user = values["DB_USER"],
                      .password = values["DB_PASSWORD"],
                      .host = values["DB_HOST"],
                      .port = values["DB_PORT"],
                      .database = values["DB_NAME"]};
    std::string hosts = values["DB_HOST"];
    for (std::size_t comma; (comma = hosts.find(',')) != std::string::npos;) {
      cluster.nodes.push_back(hosts.substr(0, comma));
      hosts.erase(0, comma + 1);
    }
    cluster.nodes.push_back(hosts);
    return cluster;
  }

  // DB_HOST for a replica beside node `first` (0-based): it, then the others.
  std::string HostsFrom(std::size_t first) const {
    std::string hosts = nodes[first];
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (i != first) hosts += "," + nodes[i];
    }
    return hosts;
  }

  // scripts/galera-cluster kill|restart N (1-based).
  bool Node(const char* action, std::size_t number) const {
    const testing_support::TempDir scratch;  // where the child's output is kept
    auto run = testing_support::ChildProcess::Start(
        "/bin/bash", {{"PATH", std::getenv("PATH")}, {"RUK_GALERA_STATE", state.string()}},
        scratch.path(),
        {(kSource / "scripts/galera-cluster").string(), action, std::to_string(number)});
    if (!run) return false;
    const auto status = run->WaitForExit(180s);
    EXPECT_EQ(status, 0) << action << " " << number << ": " << run->Stderr();
    return status == 0;
  }
};

class ClusterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* skip = std::getenv("RUK_SKIP_CLUSTER_TESTS");
    if (skip != nullptr && std::string(skip) == "1") GTEST_SKIP() << "RUK_SKIP_CLUSTER_TESTS=1";
    auto cluster = Cluster::Find();
    ASSERT_TRUE(cluster) << "no cluster: start one with scripts/galera-cluster start (set "
                            "RUK_GALERA_STATE), or set RUK_SKIP_CLUSTER_TESTS=1";
    cluster_ = std::move(*cluster);
    const std::vector<std::string> sql = {(kSource / "db/schema.sql").string(),
                                          (kSource / "db/demo-data.sql").string()};
    auto database = mysql::testing::TestDatabase::CreateOn(cluster_.config, sql);
    ASSERT_TRUE(database) << database.error().message();
    database_ = std::move(*database);
  }

  Environment ReplicaEnvironment(std::size_t node, const SmtpPeer& smtp) const {
    Environment environment = testing_support::ServiceEnvironment(testing_support::FreePort());
    environment["DB_HOST"] = cluster_.HostsFrom(node);
    environment["DB_PORT"] = cluster_.config.port;
    environment["DB_USER"] = cluster_.config.user;
    environment["DB_PASSWORD"] = cluster_.config.password;
    environment["DB_NAME"] = database_->name();
    environment["SMTP_HOST"] = "127.0.0.1";
    environment["SMTP_PORT"] = std::to_string(smtp.port());
    return environment;
  }

  // Text rows of `sql`, read once every node has what was committed before.
  std::vector<std::string> Rows(const std::string& sql) const {
    auto pool = database_->OpenPool();
    auto lease = pool->Acquire(base::Context::Background());
    EXPECT_TRUE(lease) << lease.error().message();
    if (!lease) return {};
    EXPECT_TRUE(lease->Execute(base::Context::Background(), "SET SESSION wsrep_sync_wait = 1"));
    const auto rows = lease->QueryText(base::Context::Background(), sql);
    EXPECT_TRUE(rows) << rows.error().message();
    std::vector<std::string> out;
    for (const auto& row : rows.value_or(std::vector<mysql::TextRow>{})) {
      std::string text;
      for (const auto& column : row) text += (text.empty() ? "" : ":") + column.value_or("NULL");
      out.push_back(text);
    }
    return out;
  }

  std::vector<std::string> Recorded() const {
    return Rows(
        "SELECT quote_id, reminder_type FROM quote_reminders WHERE quote_id <> 1109 "
        "ORDER BY quote_id, reminder_type");
  }

  Cluster cluster_;
  std::unique_ptr<mysql::testing::TestDatabase> database_;
};

const std::vector<std::string> kDueRecorded = {"1101:1", "1102:1", "1104:2", "1105:2", "1106:3"};
const std::vector<std::string> kDueRecipients = {
    "ada@harbourmarine.example", "bruno@costaengineering.example", "dana@southerncross.example",
    "emil@nordicpumps.example", "fiona@walshlogistics.example"};

std::vector<std::string> RecipientsOf(const std::vector<testing_support::Delivery>& deliveries) {
  std::vector<std::string> recipients;
  for (const auto& delivery : deliveries) recipients.push_back(delivery.recipients[0]);
  std::sort(recipients.begin(), recipients.end());
  return recipients;
}

void WaitForRuns(std::vector<std::unique_ptr<testing_support::ServiceRun>>& replicas,
                 std::chrono::seconds timeout) {
  for (auto& replica : replicas) {
    for (const char* quote : {"1101", "1102", "1104", "1105", "1106"}) {
      ASSERT_TRUE(replica->process->WaitForStdout(std::string("for quote ") + quote, timeout))
          << replica->process->Stdout() << replica->process->Stderr();
    }
  }
}

TEST_F(ClusterTest, ReplicasOnDifferentNodesSendEachReminderOnce) {
  SmtpPeer smtp({"--hold-data", "0.2"});
  std::vector<std::unique_ptr<testing_support::ServiceRun>> replicas;
  for (std::size_t node = 0; node < 3; ++node) {
    replicas.push_back(testing_support::StartService(ReplicaEnvironment(node, smtp)));
    ASSERT_TRUE(replicas.back()->process);
  }
  WaitForRuns(replicas, 60s);
  std::this_thread::sleep_for(500ms);  // anything sent twice would arrive by now
  EXPECT_EQ(RecipientsOf(smtp.Deliveries()), kDueRecipients);
  EXPECT_EQ(Recorded(), kDueRecorded);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM reminder_claims"), std::vector<std::string>{"0"});
  std::string output;
  for (auto& replica : replicas) output += replica->process->Stdout();
  EXPECT_NE(output.find("is being sent by another run"), std::string::npos)
      << "the replicas' runs never met:\n"
      << output;
}

TEST_F(ClusterTest, ANodeKilledInARunDoublesNothingLosesNothingAndThePageStaysUp) {
  SmtpPeer smtp({"--hold-data", "1"});
  const std::uint16_t admin = testing_support::FreePort();
  Environment beside_node_1 = ReplicaEnvironment(0, smtp);
  beside_node_1["ADMIN_ADDR"] = "127.0.0.1:" + std::to_string(admin);
  const std::uint16_t page_port = static_cast<std::uint16_t>(std::stoi(beside_node_1["PORT"]));
  std::vector<std::unique_ptr<testing_support::ServiceRun>> replicas;
  replicas.push_back(testing_support::StartServing(beside_node_1, page_port));
  replicas.push_back(testing_support::StartService(ReplicaEnvironment(1, smtp)));

  // The page of the replica beside node 1, asked again and again from
  // before the kill until the runs are over.
  std::atomic<bool> done = false;
  std::atomic<int> answered = 0, refused = 0;
  std::thread pages([&] {
    while (!done) {
      const auto page = testing_support::Fetch(page_port, "GET", "/go/quotes");
      (page && page->status == 200 ? answered : refused)++;
      std::this_thread::sleep_for(50ms);
    }
  });
  for (int i = 0; i < 600 && smtp.Deliveries().empty(); ++i) std::this_thread::sleep_for(20ms);
  const bool killed = cluster_.Node("kill", 1);
  WaitForRuns(replicas, 90s);
  std::this_thread::sleep_for(2s);
  done = true;
  pages.join();
  const auto ready = testing_support::Fetch(admin, "GET", "/readyz");
  // The whole cluster again, for whatever runs next.
  const bool restarted = killed && cluster_.Node("restart", 1);
  ASSERT_TRUE(killed && restarted);

  EXPECT_EQ(RecipientsOf(smtp.Deliveries()), kDueRecipients) << "each once, none missing";
  EXPECT_EQ(Recorded(), kDueRecorded);
  EXPECT_GT(answered, 20);
  EXPECT_LE(refused, 1) << answered << " pages answered";
  EXPECT_NE(
      replicas[0]->process->Stderr().find("Database server " + cluster_.nodes[0] + " failed ("),
      std::string::npos)
      << replicas[0]->process->Stderr();
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->body, "ok (database server " + cluster_.nodes[1] + ")\n");
}

// A replica killed while it sends leaves its claim; another replica, on
// another node, skips that reminder until the claim is older than
// REMINDER_CLAIM_TIMEOUT, then takes it over and sends it. The message the
// killed replica had handed over may arrive twice (sent, never recorded):
// the claim makes a crash delay a reminder, never lose it.
TEST_F(ClusterTest, AClaimLeftByAKilledReplicaIsTakenOverAfterItsTime) {
  SmtpPeer smtp({"--hold-data", "3"});
  Environment environment = ReplicaEnvironment(0, smtp);
  auto dying = testing_support::StartService(environment);
  const auto claimed = [&] {
    return Rows("SELECT quote_id FROM reminder_claims");
  };
  std::vector<std::string> claims;
  for (int i = 0; i < 600 && claims.empty(); ++i) {
    claims = claimed();
    if (claims.empty()) std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(claims.size(), 1u);
  dying->process->Kill();

  Environment other = ReplicaEnvironment(2, smtp);
  other["REMINDER_CLAIM_TIMEOUT"] = "5";
  {
    std::vector<std::unique_ptr<testing_support::ServiceRun>> runs;
    runs.push_back(testing_support::StartService(other));
    WaitForRuns(runs, 60s);
    EXPECT_NE(
        runs[0]->process->Stdout().find("quote " + claims[0] + " is being sent by another run"),
        std::string::npos)
        << runs[0]->process->Stdout();
  }
  std::this_thread::sleep_for(5s);
  auto taking_over = testing_support::StartService(other);
  ASSERT_TRUE(taking_over->process->WaitForStdout("sent and recorded for quote " + claims[0], 60s))
      << taking_over->process->Stdout() << taking_over->process->Stderr();
  // The run goes on to the other quotes, claiming each for a moment: done
  // once it has reported the last one.
  ASSERT_TRUE(taking_over->process->WaitForStdout("for quote 1106", 60s))
      << taking_over->process->Stdout();
  EXPECT_NE(taking_over->process->Stderr().find("Took over the stale claim"), std::string::npos);
  EXPECT_EQ(Recorded(), kDueRecorded);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM reminder_claims"), std::vector<std::string>{"0"});
  std::vector<std::string> unique = RecipientsOf(smtp.Deliveries());
  unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
  EXPECT_EQ(unique, kDueRecipients) << "none lost";
}

}  // namespace
