/*
 * Checks which error numbers make a connection unusable, first on BreaksConnection alone and then
 * through a pool on a real database. The second test relies on the pool reusing its idle
 * connection, so an unchanged connection id shows that a refused statement did not cost the
 * connection.
 */
#include "mysql/error_kinds.hpp"

#include <gtest/gtest.h>

#include "mysql/pool.hpp"
#include "mysql/testing/test_database.hpp"

namespace mysql::internal {
namespace {

TEST(ErrorKindsTest, OnlyClientErrorsAndEndedSessionsBreakTheConnection) {
  struct Case {
    unsigned number;
    const char* meaning;
    bool breaks;
  };
  // 2006, 2013 and 2014 fall in the client's CR_ range and 5014 in the CER_ range; the other
  // breaking numbers match by their entry in kSessionEnding.
  const Case cases[] = {
      {1064, "syntax", false},
      {1062, "duplicate key", false},
      {1205, "lock wait timeout", false},
      {1317, "statement interrupted", false},
      {3819, "MySQL: check constraint violated", false},
      {4025, "MariaDB: check constraint violated", false},
      {1053, "server shutting down", true},
      {1927, "MariaDB: connection killed", true},
      {3169, "MySQL: session killed", true},
      {4031, "MySQL: idle client disconnected", true},
      {1158, "network read error", true},
      {2006, "client: server gone away", true},
      {2013, "client: connection lost", true},
      {2014, "client: commands out of sync", true},
      {5014, "client: network write failed", true},
  };
  for (const Case& c : cases) EXPECT_EQ(BreaksConnection(c.number), c.breaks) << c.meaning;
}

TEST(ErrorKindsTest, AStatementRefusedByTheServerKeepsItsConnection) {
  auto database = testing::TestDatabase::Create();
  ASSERT_TRUE(database.has_value()) << database.error().message();
  const auto pool = (*database)->OpenPool();
  ASSERT_TRUE(pool);
  const auto ctx = base::Context::Background();
  ASSERT_TRUE(pool->ExecContext(ctx, "CREATE TABLE checked (n INT CHECK (n > 0))", {}));
  // The lease ends with the call, so the connection is idle again before the next statement asks
  // for one.
  const auto connection_id = [&] {
    auto lease = pool->Acquire(ctx);
    EXPECT_TRUE(lease.has_value());
    auto rows = lease->QueryText(ctx, "SELECT CONNECTION_ID()");
    return rows && !rows->empty() ? rows->front()[0].value_or("") : std::string();
  };
  const std::string before = connection_id();
  // Having an argument sends the insert through the prepared statement path, and -1 fails the
  // check n > 0.
  const Value negative[] = {std::int64_t{-1}};
  const auto refused = pool->ExecContext(ctx, "INSERT INTO checked VALUES (?)", negative);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message().find("4025"), std::string::npos) << refused.error().message();
  EXPECT_EQ(connection_id(), before);
  // A count of 1 rules out that a second connection was opened along the way.
  EXPECT_EQ(pool->OpenCount(), 1u);
}

}  // namespace
}  // namespace mysql::internal
