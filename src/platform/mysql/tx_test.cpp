/*
 * Checks on a real server what a transaction shows, keeps and gives back. The suite shares one
 * database and one pool, and each test starts from an empty notes table. The helpers take a
 * Querier, so the same count or insert can run inside a transaction or on the pool beside it.
 * Equal open and idle counts in the pool mean that no connection is still lent out.
 */
#include "mysql/tx.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "mysql/testing/test_database.hpp"

namespace mysql {
namespace {

using namespace std::chrono_literals;

const base::Context kBackground = base::Context::Background();

// Just the outcome of a call.
template <typename T>
base::Result<void> Outcome(const base::Result<T>& result) {
  if (!result) return base::Fail(result.error());
  return {};
}

class TxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto database = testing::TestDatabase::Create();
    // Reported by each test's SetUp: a failure here would skip the tests.
    if (!database) {
      setup_error_ = database.error().message();
      return;
    }
    database_ = std::move(*database);
    pool_ = database_->OpenPool();
    EXPECT_TRUE(pool_
                    ->ExecContext(kBackground,
                                  "CREATE TABLE notes (id INT AUTO_INCREMENT PRIMARY KEY, "
                                  "body VARCHAR(50) NOT NULL)",
                                  {})
                    .has_value());
  }
  // The pool goes first, so that its connections are not left on a dropped database. Doing this
  // here also keeps the drop from waiting for static destruction at exit.
  static void TearDownTestSuite() {
    pool_.reset();
    database_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(pool_) << "no test database: " << setup_error_;
    ASSERT_TRUE(pool_->ExecContext(kBackground, "DELETE FROM notes", {}).has_value());
  }

  static std::int64_t CountOn(Querier& db, std::string_view body) {
    // No COUNT(*) gives -1, so a failed scan cannot pass for the expected 0.
    std::int64_t count = -1;
    const auto scanned =
        db.QueryRowContext(kBackground, "SELECT COUNT(*) FROM notes WHERE body = ?", Args(body))
            .Scan(count);
    EXPECT_TRUE(scanned.has_value()) << scanned.error().message();
    return count;
  }

  // Returns the result instead of asserting on it, so that a test can also expect a refusal.
  static base::Result<ExecResult> Add(Querier& db, std::string_view body) {
    return db.ExecContext(kBackground, "INSERT INTO notes (body) VALUES (?)", Args(body));
  }

  static std::unique_ptr<testing::TestDatabase> database_;
  static std::shared_ptr<Pool> pool_;
  static std::string setup_error_;
};

std::unique_ptr<testing::TestDatabase> TxTest::database_;
std::shared_ptr<Pool> TxTest::pool_;
std::string TxTest::setup_error_;

TEST_F(TxTest, ChangesAreSeenInsideAtOnceAndOutsideOnlyAfterCommit) {
  struct Case {
    const char* what;
    bool commit;
    std::int64_t after;
  };
  // The case's name is also the text of its row. The row committed by the first case is still in
  // the table during the second, but the count for "rollback" does not include it.
  for (const Case c : {Case{"commit", true, 1}, Case{"rollback", false, 0}}) {
    auto tx = pool_->BeginTx(kBackground);
    ASSERT_TRUE(tx.has_value()) << tx.error().message();
    ASSERT_TRUE(Add(**tx, c.what).has_value());
    EXPECT_EQ(CountOn(**tx, c.what), 1) << c.what;
    // The transaction holds its own connection, so the pool has to count on another one, which
    // must not see the uncommitted row.
    EXPECT_EQ(CountOn(*pool_, c.what), 0) << c.what << ": visible before the end";
    // Rows read inside the transaction are closed before it goes on.
    auto rows = (*tx)->QueryContext(kBackground, "SELECT body FROM notes", {});
    ASSERT_TRUE(rows.has_value());
    ASSERT_TRUE(rows->Close().has_value());

    const auto ended = c.commit ? (*tx)->Commit(kBackground) : (*tx)->Rollback(kBackground);
    ASSERT_TRUE(ended.has_value()) << c.what << ": " << ended.error().message();
    EXPECT_EQ(CountOn(*pool_, c.what), c.after) << c.what;
    EXPECT_EQ(pool_->OpenCount(), pool_->IdleCount()) << c.what << ": connection not given back";
  }
}

TEST_F(TxTest, AnEndedTransactionRefusesEveryUse) {
  auto tx = pool_->BeginTx(kBackground);
  ASSERT_TRUE(tx.has_value());
  ASSERT_TRUE((*tx)->Commit(kBackground).has_value());
  std::int64_t ignored = 0;
  // The braces evaluate the calls in order, all after the one successful commit. QueryRowContext
  // has no result of its own to check, so its refusal is read from Scan.
  const std::vector<base::Result<void>> uses = {
      (*tx)->Commit(kBackground),
      (*tx)->Rollback(kBackground),
      Outcome(Add(**tx, "late")),
      Outcome((*tx)->QueryContext(kBackground, "SELECT 1", {})),
      (*tx)->QueryRowContext(kBackground, "SELECT 1", {}).Scan(ignored),
      Outcome((*tx)->PrepareContext(kBackground, "SELECT 1")),
  };
  for (const auto& use : uses) {
    ASSERT_FALSE(use.has_value());
    EXPECT_TRUE(use.error().Is(kTxDone)) << use.error().message();
  }
  // Makes sure the refused insert did not reach the table by way of some other connection.
  EXPECT_EQ(CountOn(*pool_, "late"), 0);
}

// The inner scope destroys the transaction before the count. The destructor sends the rollback and
// waits for it, so the row is gone and the connection is back by then.
TEST_F(TxTest, ATransactionDroppedWithoutAnEndIsRolledBack) {
  {
    auto tx = pool_->BeginTx(kBackground);
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(Add(**tx, "abandoned").has_value());
  }
  EXPECT_EQ(CountOn(*pool_, "abandoned"), 0);
  EXPECT_EQ(pool_->OpenCount(), pool_->IdleCount());
}

TEST_F(TxTest, AStatementAbortedByItsContextTakesTheTransactionDown) {
  auto tx = pool_->BeginTx(kBackground);
  ASSERT_TRUE(tx.has_value());
  ASSERT_TRUE(Add(**tx, "doomed").has_value());
  auto [ctx, cancel] = base::Context::WithTimeout(kBackground, 200ms);
  // The sleep lasts 30 seconds against a deadline of 200 ms, so only the deadline can end it this
  // early.
  const auto slow = (*tx)->ExecContext(ctx, "DO SLEEP(?)", Args(30));
  ASSERT_FALSE(slow.has_value());
  EXPECT_TRUE(slow.error().Is(base::kDeadlineExceeded)) << slow.error().message();

  const auto commit = (*tx)->Commit(kBackground);
  ASSERT_FALSE(commit.has_value()) << "the connection was cut, the commit cannot succeed";
  // Destroys the transaction. The failed Commit has already emptied its lease, so the destructor
  // sends no second statement.
  tx->reset();
  EXPECT_EQ(CountOn(*pool_, "doomed"), 0);
  EXPECT_EQ(pool_->OpenCount(), pool_->IdleCount());
}

}  // namespace
}  // namespace mysql
