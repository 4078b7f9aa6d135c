#include "mysql/statement_cache.hpp"

#include <gtest/gtest.h>

#include <string>

#include "mysql/pool.hpp"
#include "mysql/testing/test_database.hpp"

namespace mysql {
namespace {

const base::Context kBackground = base::Context::Background();

class StatementCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto database = testing::TestDatabase::Create();
    ASSERT_TRUE(database.has_value()) << database.error().message();
    database_ = std::move(*database);
    pool_ = database_->OpenPool();
    // One connection, idle: every call below runs on it, one after another.
    ASSERT_TRUE(pool_->Ping(kBackground).has_value());
    ASSERT_EQ(pool_->IdleCount(), 1u);
  }

  // A counter of the session that runs the query: that one connection.
  std::int64_t Session(std::string_view counter) {
    std::string value;
    const auto read =
        pool_
            ->QueryRowContext(kBackground,
                              "SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS "
                              "WHERE VARIABLE_NAME = '" +
                                  std::string(counter) + "'",
                              {})
            .Scan(value);
    EXPECT_TRUE(read.has_value()) << read.error().message();
    return read ? std::stoll(value) : -1;
  }

  std::int64_t AddOne(std::string_view query, std::int64_t n) {
    std::int64_t sum = 0;
    const auto read = pool_->QueryRowContext(kBackground, query, Args(n)).Scan(sum);
    EXPECT_TRUE(read.has_value()) << read.error().message();
    return sum;
  }

  std::unique_ptr<testing::TestDatabase> database_;
  std::shared_ptr<Pool> pool_;
};

TEST_F(StatementCacheTest, AStatementRunAgainOnItsConnectionIsOneExecution) {
  const std::int64_t prepared = Session("COM_STMT_PREPARE");
  const std::int64_t executed = Session("COM_STMT_EXECUTE");
  for (std::int64_t i = 0; i < 5; ++i) EXPECT_EQ(AddOne("SELECT ? + 1", i), i + 1);
  ASSERT_TRUE(pool_->ExecContext(kBackground, "DO ? + 1", Args(1)).has_value());
  ASSERT_TRUE(pool_->ExecContext(kBackground, "DO ? + 1", Args(2)).has_value());
  EXPECT_EQ(Session("COM_STMT_PREPARE") - prepared, 2) << "prepared once per text";
  EXPECT_EQ(Session("COM_STMT_EXECUTE") - executed, 7);
  EXPECT_EQ(pool_->OpenCount(), 1u);
}

TEST_F(StatementCacheTest, AConnectionKeepsAtMostItsCapacityOfStatements) {
  const std::int64_t open_before = Session("COM_STMT_PREPARE") - Session("COM_STMT_CLOSE");
  constexpr std::size_t kMore = internal::StatementCache::kCapacity + 10;
  for (std::size_t i = 0; i < kMore; ++i) {
    EXPECT_EQ(AddOne("SELECT ? + 1 -- " + std::to_string(i), 1), 2);
  }
  EXPECT_EQ(Session("COM_STMT_PREPARE") - Session("COM_STMT_CLOSE") - open_before,
            static_cast<std::int64_t>(internal::StatementCache::kCapacity));
  // The least recently used went first: the latest are still prepared.
  const std::int64_t prepared = Session("COM_STMT_PREPARE");
  EXPECT_EQ(AddOne("SELECT ? + 1 -- " + std::to_string(kMore - 1), 5), 6);
  EXPECT_EQ(Session("COM_STMT_PREPARE"), prepared);
}

TEST_F(StatementCacheTest, AStatementTheServerForgotIsPreparedAgain) {
  EXPECT_EQ(AddOne("SELECT ? + 1", 1), 2);
  {
    // The server drops the statement while the connection still holds it,
    // as when something between them opens a new session behind its back:
    // a second statement handle closes the cached one's server-side id.
    auto lease = pool_->Acquire(kBackground);
    ASSERT_TRUE(lease.has_value());
    MYSQL_STMT* cached = lease->Statements().Find("SELECT ? + 1");
    ASSERT_NE(cached, nullptr);
    MYSQL_STMT* other = mysql_stmt_init(lease->Handle());
    ASSERT_EQ(mysql_stmt_prepare(other, "DO 1", 4), 0);
    other->stmt_id = cached->stmt_id;
    mysql_stmt_close(other);
  }
  EXPECT_EQ(AddOne("SELECT ? + 1", 2), 3);
  EXPECT_EQ(pool_->OpenCount(), 1u);
}

}  // namespace
}  // namespace mysql
