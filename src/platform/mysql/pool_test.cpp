/*
 * Drives Pool against a running MySQL server, so the checks cover real logins, sockets and
 * server-side kills. Pools come from OpenTestPool, and QueryOne turns a one-value query on a lease
 * into a string that can be compared. Much of the checking rests on lease lifetime: inner scopes
 * end leases at a chosen moment, and IdleCount and OpenCount then show whether the connection was
 * kept or closed. The last test puts ports where nobody should be listening into the server list,
 * to watch new connections move on.
 */
#include "mysql/pool.hpp"

#include <gtest/gtest.h>
#include <mysql.h>

#include <chrono>
#include <thread>

#include "base/testing/process.hpp"
#include "mysql/testing/test_database.hpp"

namespace mysql {
namespace {

using namespace std::chrono_literals;

using testing::TestConfig;

// A failed Open is recorded as a non-fatal failure and gives null, since a fatal assertion cannot
// be used in a function that returns a value. Callers therefore assert on the pointer before using
// it.
std::shared_ptr<Pool> OpenTestPool(Config config = TestConfig()) {
  auto pool = Pool::Open(std::move(config));
  EXPECT_TRUE(pool.has_value()) << pool.error().message();
  return pool ? *pool : nullptr;
}

std::string QueryOne(Lease& lease, std::string_view sql) {
  auto rows = lease.QueryText(base::Context::Background(), sql);
  EXPECT_TRUE(rows.has_value()) << rows.error().message();
  if (!rows || rows->empty() || rows->front().empty() || !rows->front()[0]) return "<none>";
  return *rows->front()[0];
}

TEST(PoolTest, OpenChecksTheSettingsWithoutConnecting) {
  struct Case {
    std::string port;
    bool ok;
  };
  // The bounds matter here: "0" is accepted, while "65536" is one past the largest 16-bit port.
  // "33o6" and " 3306" show that the whole text must be digits, with no leading blank skipped.
  const Case cases[] = {{"3306", true}, {"0", true},      {"", false},     {"33o6", false},
                        {"-1", false},  {"65536", false}, {" 3306", false}};
  for (const Case& c : cases) {
    Config config = TestConfig();
    config.host = "db.invalid";  // never resolved: Open must not connect
    config.port = c.port;
    EXPECT_EQ(Pool::Open(config).has_value(), c.ok) << "port " << c.port;
  }
}

TEST(PoolTest, PingsAndSpeaksUtf8mb4OverTcpEvenForLocalhost) {
  Config config = TestConfig();
  // On Unix the client library by default takes "localhost" to mean the local socket file, so this
  // name is the one that shows whether TCP is really forced.
  if (config.host == "127.0.0.1") config.host = "localhost";
  const auto pool = OpenTestPool(config);
  ASSERT_TRUE(pool);
  ASSERT_TRUE(pool->Ping(base::Context::Background()).has_value());

  auto lease = pool->Acquire(base::Context::Background());
  ASSERT_TRUE(lease.has_value()) << lease.error().message();
  EXPECT_NE(std::string(mysql_get_host_info(lease->Handle())).find("TCP/IP"), std::string::npos);
  EXPECT_EQ(QueryOne(*lease, "SELECT @@character_set_connection"), "utf8mb4");
  EXPECT_EQ(QueryOne(*lease, "SELECT @@collation_connection"), "utf8mb4_general_ci");
  EXPECT_EQ(QueryOne(*lease, "SELECT DATABASE()"), config.database);
}

// Opening succeeds even with these settings because it does not connect; the error first shows in
// Ping, which has to pass on the client's text.
TEST(PoolTest, ConnectionFailuresCarryTheClientsMessage) {
  struct Case {
    const char* what;
    Config config;
    std::string expected;
  };
  Config wrong_password = TestConfig();
  wrong_password.password += "-wrong";
  Config closed_port = TestConfig();
  closed_port.port = "1";
  Config unknown_database = TestConfig();
  unknown_database.database = "no_such_database";
  const Case cases[] = {
      {"wrong password", wrong_password, "Access denied"},
      {"nothing listening", closed_port, "Can't connect"},
      {"unknown database", unknown_database, "no_such_database"},
  };
  for (const Case& c : cases) {
    const auto pool = OpenTestPool(c.config);
    ASSERT_TRUE(pool);
    const auto ping = pool->Ping(base::Context::Background());
    ASSERT_FALSE(ping.has_value()) << c.what;
    EXPECT_NE(ping.error().message().find(c.expected), std::string::npos)
        << c.what << ": " << ping.error().message();
  }
}

TEST(PoolTest, KeepsAtMostItsIdleLimitOfConnectionsAndReusesThem) {
  struct Case {
    std::optional<std::size_t> setting;
    std::size_t max_idle;
  };
  // An empty setting leaves Config's own default in place, so the first case also pins that
  // default to 2.
  for (const auto& [setting, max_idle] : {Case{std::nullopt, 2}, Case{5, 5}}) {
    Config config = TestConfig();
    if (setting) config.max_idle = *setting;
    const auto pool = OpenTestPool(config);
    ASSERT_TRUE(pool);
    {
      // All eight leases are held together, which forces eight open connections. When the vector
      // goes out of scope they return at once: with a limit of 2, two stay idle and six are
      // closed.
      std::vector<Lease> leases;
      for (int i = 0; i < 8; ++i) {
        auto lease = pool->Acquire(base::Context::Background());
        ASSERT_TRUE(lease.has_value()) << lease.error().message();
        leases.push_back(std::move(*lease));
      }
      EXPECT_EQ(pool->IdleCount(), 0u);
      EXPECT_EQ(pool->OpenCount(), 8u);
    }
    EXPECT_EQ(pool->IdleCount(), max_idle);
    EXPECT_EQ(pool->OpenCount(), max_idle);
    auto again = pool->Acquire(base::Context::Background());
    ASSERT_TRUE(again.has_value());
    // The new lease must come out of the idle ones, so with a limit of 2 one is left.
    EXPECT_EQ(pool->IdleCount(), max_idle - 1);
  }
}

TEST(PoolTest, ServesConcurrentCallersEachOnItsOwnConnection) {
  const auto pool = OpenTestPool();
  ASSERT_TRUE(pool);
  constexpr int kCallers = 8;
  // Sized up front so that each thread writes only its own element and no lock is needed.
  std::vector<std::string> seen(kCallers);
  {
    // The jthreads join when this scope ends, so every result is written before the sorting below.
    std::vector<std::jthread> callers;
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([&, i] {
        auto lease = pool->Acquire(base::Context::Background());
        if (!lease) return;
        // Holding the connection while sleeping forces distinct connections.
        seen[i] = QueryOne(*lease, "SELECT CONCAT(CONNECTION_ID(), '') FROM (SELECT SLEEP(0.2)) s");
      });
    }
  }
  std::sort(seen.begin(), seen.end());
  // Sorting puts equal ids side by side, so std::unique returns the end only if no two callers
  // shared a connection.
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
  // A caller that got no lease leaves its element empty, and an empty string sorts first. A single
  // one would pass the uniqueness check above.
  EXPECT_NE(seen.front(), "");
  EXPECT_LE(pool->IdleCount(), Config{}.max_idle);
}

TEST(PoolTest, AnEndedContextAbortsASlowQueryDiscardsTheConnectionAndKillsTheQuery) {
  const auto pool = OpenTestPool();
  ASSERT_TRUE(pool);
  struct Case {
    const char* what;
    bool use_deadline;
    const base::ErrorCode* expected;
  };
  const Case cases[] = {{"cancel", false, &base::kCanceled},
                        {"deadline", true, &base::kDeadlineExceeded}};
  for (const Case& c : cases) {
    auto [ctx, cancel] = c.use_deadline
                             ? base::Context::WithTimeout(base::Context::Background(), 200ms)
                             : base::Context::WithCancel(base::Context::Background());
    std::jthread canceller;
    if (!c.use_deadline) {
      // The thread holds its own copy of the cancel function, and is joined at the end of each
      // round.
      canceller = std::jthread([cancel = cancel] {
        std::this_thread::sleep_for(200ms);
        cancel();
      });
    }
    auto lease = pool->Acquire(base::Context::Background());
    ASSERT_TRUE(lease.has_value());
    // Read while the connection is still usable; the observer needs it later to find this session
    // on the server.
    const std::string thread_id = std::to_string(mysql_thread_id(lease->Handle()));
    const auto started = std::chrono::steady_clock::now();
    const auto result = lease->Execute(ctx, "SELECT SLEEP(30)");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << c.what;  // not the full 30 s
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_TRUE(result.error().Is(*c.expected)) << c.what << ": " << result.error().message();

    // The query must not keep running on the server.
    auto observer = pool->Acquire(base::Context::Background());
    ASSERT_TRUE(observer.has_value());
    std::string running = "1";
    // The kill is sent in the background, so the server is polled: up to 50 tries with 50 ms
    // pauses, about 2.5 s plus the queries. Starting from "1" makes sure it is asked at least
    // once.
    for (int i = 0; i < 50 && running != "0"; ++i) {
      running = QueryOne(
          *observer, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + thread_id +
                         " AND INFO LIKE 'SELECT SLEEP%'");
      if (running != "0") std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(running, "0") << c.what;
    // The observer keeps its lease across both counts, so only the aborted connection's return
    // could change the number.
    const std::size_t idle_before = pool->IdleCount();
    { Lease dropped = std::move(*lease); }
    EXPECT_EQ(pool->IdleCount(), idle_before) << c.what << ": an aborted connection was reused";
  }
}

TEST(PoolTest, AnIdleConnectionClosedByTheServerIsNotHandedOut) {
  const auto pool = OpenTestPool();
  ASSERT_TRUE(pool);
  std::string victim;
  {
    auto lease = pool->Acquire(base::Context::Background());
    ASSERT_TRUE(lease.has_value());
    // The lease ends right after this, leaving the connection idle in the pool with its id known.
    victim = std::to_string(mysql_thread_id(lease->Handle()));
  }
  ASSERT_EQ(pool->IdleCount(), 1u);
  {
    // A second connection, opened while the first is idle, kills the first.
    auto killer_pool = OpenTestPool();
    // Taken from a separate pool, because the first one could hand out the very connection that is
    // to be killed.
    auto killer = killer_pool->Acquire(base::Context::Background());
    ASSERT_TRUE(killer.has_value());
    ASSERT_TRUE(killer->Execute(base::Context::Background(), "KILL " + victim).has_value());
  }
  // Gives the server time to close the connection before the pool is asked for one again.
  std::this_thread::sleep_for(100ms);
  auto lease = pool->Acquire(base::Context::Background());
  ASSERT_TRUE(lease.has_value());
  EXPECT_EQ(QueryOne(*lease, "SELECT 1"), "1");
}

}  // namespace
}  // namespace mysql

namespace mysql {
namespace {

// With several servers, new connections go to the first that answers and
// stay there; a server that refuses costs one failover, not one per call.
// When none answers, the error names each.
TEST(PoolServersTest, ConnectionsMoveOnToTheNextServerThatAnswersAndStay) {
  const Config live = TestConfig();
  const std::string dead = "127.0.0.1:" + std::to_string(testing_support::FreePort());
  Config config = live;
  config.host = dead + "," + live.host + ":" + live.port;
  const auto pool = OpenTestPool(config);
  ASSERT_TRUE(pool);
  // Nothing has connected yet, so the first server listed is still the current one although it
  // will refuse.
  EXPECT_EQ(pool->CurrentServer(), dead);
  const auto pinged = pool->Ping(base::Context::Background());
  ASSERT_TRUE(pinged) << pinged.error().message();
  EXPECT_EQ(pool->CurrentServer(), live.host + ":" + live.port);
  EXPECT_EQ(pool->GetStats().failovers, 1u);
  for (int i = 0; i < 3; ++i) {
    auto lease = pool->Acquire(base::Context::Background());
    ASSERT_TRUE(lease) << lease.error().message();
    lease->Discard();  // so that the next one connects again
  }
  EXPECT_EQ(pool->GetStats().failovers, 1u);

  const std::string other_dead = "127.0.0.1:" + std::to_string(testing_support::FreePort());
  // The blank after the comma must not end up in the server's name, as the expected message below
  // shows.
  config.host = dead + ", " + other_dead;
  const auto none = OpenTestPool(config);
  ASSERT_TRUE(none);
  const auto ping = none->Ping(base::Context::Background());
  ASSERT_FALSE(ping);
  EXPECT_TRUE(ping.error().message().starts_with("no database server answered: " + dead + ": "))
      << ping.error().message();
  EXPECT_NE(ping.error().message().find("; " + other_dead + ": "), std::string::npos)
      << ping.error().message();
}

}  // namespace
}  // namespace mysql
