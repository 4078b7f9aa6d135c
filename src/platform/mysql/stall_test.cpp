// A database server that stops answering (SIGSTOP, as a hung or swapped-out
// server does) must not hold its callers: a call whose context ends returns
// while the server is still frozen, whether it was opening a connection or
// running a statement, and a call without a deadline fails once the server
// has been silent for the configured time.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "mysql/pool.hpp"
#include "mysql/testing/test_database.hpp"

namespace mysql {
namespace {

using namespace std::chrono_literals;
using testing::DedicatedServer;

// How long a call may take to notice that its context ended; far more than
// it needs, far less than the server stays frozen.
constexpr auto kPrompt = 5s;

class StalledServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto server = DedicatedServer::Start();
    if (!server) {
      setup_error_ = server.error().message();
      return;
    }
    server_ = std::move(*server);
  }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override { ASSERT_TRUE(server_) << "no dedicated server: " << setup_error_; }
  void TearDown() override {
    if (server_) server_->Thaw();
  }

  static std::shared_ptr<Pool> OpenPool(Config config = server_->config()) {
    auto pool = Pool::Open(std::move(config));
    EXPECT_TRUE(pool.has_value());
    return pool ? *pool : nullptr;
  }

  // Runs `call` on a thread of its own and gives its result if it returned
  // while the server was frozen.
  template <typename Call>
  static std::optional<base::Result<void>> ReturnsWhileFrozen(Call call,
                                                              std::chrono::seconds wait = kPrompt) {
    auto result = std::async(std::launch::async, std::move(call));
    if (result.wait_for(wait) != std::future_status::ready) {
      server_->Thaw();  // let the call end, so the test can
      result.wait();
      return std::nullopt;
    }
    return result.get();
  }

  static std::unique_ptr<DedicatedServer> server_;
  static std::string setup_error_;
};

std::unique_ptr<DedicatedServer> StalledServerTest::server_;
std::string StalledServerTest::setup_error_;

TEST_F(StalledServerTest, AConnectInProgressEndsWithItsContext) {
  const auto pool = OpenPool();  // no connection yet: every call opens one
  ASSERT_TRUE(pool);
  server_->Freeze();

  struct Case {
    const char* what;
    bool cancel;  // else a deadline
    const base::ErrorCode& expected;
  };
  for (const Case& c : {Case{"cancelled", true, base::kCanceled},
                        Case{"past its deadline", false, base::kDeadlineExceeded}}) {
    const auto returned = ReturnsWhileFrozen([&]() -> base::Result<void> {
      if (c.cancel) {
        auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
        std::jthread canceller([cancel = cancel] {
          std::this_thread::sleep_for(300ms);
          cancel();
        });
        return pool->Ping(ctx);
      }
      auto [ctx, unused] = base::Context::WithTimeout(base::Context::Background(), 300ms);
      return pool->Ping(ctx);
    });
    ASSERT_TRUE(returned.has_value()) << c.what << ": waited for the frozen server";
    ASSERT_FALSE(returned->has_value()) << c.what;
    EXPECT_TRUE(returned->error().Is(c.expected)) << c.what << ": " << returned->error().message();
  }
  EXPECT_EQ(pool->OpenCount(), 0u);

  server_->Thaw();
  EXPECT_TRUE(pool->Ping(base::Context::Background()).has_value()) << "connects again";
}

TEST_F(StalledServerTest, ACancelledStatementReturnsWithoutWaitingForItsKill) {
  const auto pool = OpenPool();
  ASSERT_TRUE(pool);
  ASSERT_TRUE(pool->Ping(base::Context::Background()).has_value());  // one idle connection
  server_->Freeze();

  for (int i = 0; i < 3; ++i) {  // the later ones open connections, which hang too
    const auto returned = ReturnsWhileFrozen([&]() -> base::Result<void> {
      auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
      std::jthread canceller([cancel = cancel] {
        std::this_thread::sleep_for(300ms);
        cancel();
      });
      auto done = pool->ExecContext(ctx, "SELECT 1", {});
      if (!done) return base::Fail(done.error());
      return {};
    });
    ASSERT_TRUE(returned.has_value()) << "call " << i << " waited for the frozen server";
    ASSERT_FALSE(returned->has_value());
    EXPECT_TRUE(returned->error().Is(base::kCanceled)) << returned->error().message();
  }
  EXPECT_EQ(pool->OpenCount(), 0u) << "the interrupted connection is not kept";

  server_->Thaw();
  EXPECT_TRUE(pool->Ping(base::Context::Background()).has_value()) << "the pool goes on";
}

TEST_F(StalledServerTest, ACallWithoutADeadlineFailsWhenTheServerStaysSilent) {
  Config config = server_->config();
  config.connect_timeout = 1s;
  config.io_timeout = 1s;
  const auto pool = OpenPool(config);
  ASSERT_TRUE(pool);
  ASSERT_TRUE(pool->Ping(base::Context::Background()).has_value());
  server_->Freeze();

  // Running a statement on the open connection, then opening a new one.
  for (const char* what : {"statement", "connect"}) {
    const auto returned = ReturnsWhileFrozen(
        [&]() -> base::Result<void> {
          auto done = pool->ExecContext(base::Context::Background(), "SELECT 1", {});
          if (!done) return base::Fail(done.error());
          return {};
        },
        20s);
    ASSERT_TRUE(returned.has_value()) << what << ": hung on the frozen server";
    EXPECT_FALSE(returned->has_value()) << what;
  }
}

}  // namespace
}  // namespace mysql
