/*
 * Exercises NamedLock against real databases: who is kept out while a lock is held, when it is
 * released, and which names are accepted. Each test takes locks through pools and then asks Free,
 * which tries the same lock from a session of its own. Two databases are created for every test,
 * because a lock's name counts only within its database.
 */
#include "mysql/named_lock.hpp"

#include <gtest/gtest.h>
#include <mysql.h>

#include "mysql/testing/test_database.hpp"

namespace mysql {
namespace {

const base::Context kBackground = base::Context::Background();

class NamedLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto* database : {&first_, &second_}) {
      auto created = testing::TestDatabase::Create();
      ASSERT_TRUE(created.has_value()) << created.error().message();
      *database = std::move(*created);
    }
  }

  // Whether a new session on `database` could take `name` right now.
  static bool Free(const testing::TestDatabase& database, std::string_view name) {
    // A new pool has no idle connection, so this is always another session. A lock obtained here
    // is released when the function returns, so asking does not change the answer for later calls.
    const auto pool = database.OpenPool();
    auto lock = NamedLock::TryAcquire(*pool, kBackground, name);
    EXPECT_TRUE(lock.has_value()) << lock.error().message();
    return lock.has_value() && lock->has_value();
  }

  std::unique_ptr<testing::TestDatabase> first_, second_;
};

TEST_F(NamedLockTest, OneHolderAcrossSessionsPerNameAndDatabase) {
  const auto pool = first_->OpenPool();
  {
    auto held = NamedLock::TryAcquire(*pool, kBackground, "quote_reminder:7:1");
    ASSERT_TRUE(held.has_value()) << held.error().message();
    ASSERT_TRUE(held->has_value());

    // The first connection is still leased to `held`, so the pool has to open a second one for
    // this attempt.
    auto again = NamedLock::TryAcquire(*pool, kBackground, "quote_reminder:7:1");
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->has_value()) << "another connection of the same pool";
    EXPECT_FALSE(Free(*first_, "quote_reminder:7:1")) << "another process's session";
    EXPECT_TRUE(Free(*first_, "quote_reminder:7:2")) << "another name";
    EXPECT_TRUE(Free(*second_, "quote_reminder:7:1")) << "the same name in another database";
  }
  EXPECT_TRUE(Free(*first_, "quote_reminder:7:1")) << "released with the object";
  // Both connections, the holder's and the refused one's, must be idle by now; one that was still
  // leased would make the open count larger.
  EXPECT_EQ(pool->OpenCount(), pool->IdleCount()) << "the connection went back to the pool";
}

TEST_F(NamedLockTest, AConnectionThatEndsReleasesItsLock) {
  const auto pool = first_->OpenPool();
  auto held = NamedLock::TryAcquire(*pool, kBackground, "run");
  ASSERT_TRUE(held.has_value() && held->has_value());
  ASSERT_FALSE(Free(*first_, "run"));
  // The holder's connection dies, as it does when its process is killed.
  std::int64_t holder = 0;
  // The expression must match the one TryAcquire builds, with 20 being kDigestLength. IS_USED_LOCK
  // gives the connection id of the session holding the lock.
  ASSERT_TRUE(pool->QueryRowContext(
                      kBackground,
                      "SELECT IS_USED_LOCK(CONCAT(LEFT(SHA2(DATABASE(), 256), 20), ':run'))", {})
                  .Scan(holder)
                  .has_value());
  // This runs on another connection of the pool, since the holder's is leased to `held`.
  ASSERT_TRUE(pool->ExecContext(kBackground, "KILL CONNECTION " + std::to_string(holder), {}));
  EXPECT_TRUE(Free(*first_, "run"));
}

TEST_F(NamedLockTest, RefusesNamesItCannotKeepWithinTheServersLimit) {
  const auto pool = first_->OpenPool();
  // Lengths 0 and 41 lie just outside the accepted range of 1 to 40.
  for (const std::string& name : {std::string(), std::string(NamedLock::kMaxName + 1, 'x')}) {
    EXPECT_FALSE(NamedLock::TryAcquire(*pool, kBackground, name).has_value()) << name.size();
  }
  // With the longest name the server sees 20 + 1 + 40 = 61 characters, within its 64.
  const std::string longest(NamedLock::kMaxName, 'y');
  auto lock = NamedLock::TryAcquire(*pool, kBackground, longest);
  ASSERT_TRUE(lock.has_value()) << lock.error().message();
  EXPECT_TRUE(lock->has_value());
  // The quote and the backslash would end or alter the SQL literal if the name were not escaped.
  auto quoted = NamedLock::TryAcquire(*pool, kBackground, "it's \\ odd");
  ASSERT_TRUE(quoted.has_value()) << quoted.error().message();
  EXPECT_TRUE(quoted->has_value());
}

TEST_F(NamedLockTest, DatabasesWhoseLongNamesShareABeginningLockApart) {
  const auto admin = first_->OpenPool();
  // The two names differ only in their last letters, so a lock name made from a cut-off database
  // name could coincide; the digest covers the whole name.
  const std::string prefix = first_->name() + "_a_long_common_beginning_";
  std::vector<std::shared_ptr<Pool>> pools;
  for (const std::string suffix : {"one", "two"}) {
    const std::string name = prefix + suffix;
    ASSERT_TRUE(admin->ExecContext(kBackground, "CREATE DATABASE `" + name + "`", {}));
    Config config = first_->config();
    config.database = name;
    pools.push_back(*Pool::Open(config));
  }
  auto one = NamedLock::TryAcquire(*pools[0], kBackground, "quote_reminder:7:1");
  auto two = NamedLock::TryAcquire(*pools[1], kBackground, "quote_reminder:7:1");
  EXPECT_TRUE(one.has_value() && one->has_value());
  EXPECT_TRUE(two.has_value() && two->has_value()) << "taken in the other database";
  // Releasing evaluates DATABASE() again, so both locks are given up while their databases still
  // exist.
  one = std::nullopt;
  two = std::nullopt;
  for (const std::string suffix : {"one", "two"}) {
    EXPECT_TRUE(admin->ExecContext(kBackground, "DROP DATABASE `" + prefix + suffix + "`", {}));
  }
}

}  // namespace
}  // namespace mysql
