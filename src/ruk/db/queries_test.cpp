/*
 * Checks the statement layer against a real MySQL test database built from the schema. One fixture
 * shares a database and pool among its tests and covers transactions and ended contexts; a
 * separate test creates its own database and prepares the listed statement texts on it. Rows
 * committed through the shared pool stay for later tests of the suite, so tests need names of
 * their own. Comparing open with idle connections at the end of the fixture's tests shows that
 * none was kept.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "mysql/pool.hpp"
#include "mysql/statement_kinds.hpp"
#include "mysql/testing/test_database.hpp"
#include "mysql/tx.hpp"
#include "ruk/db/db.hpp"

namespace ruk::db {
namespace {

const base::Context kBackground = base::Context::Background();

// Statements of the test's own, so that the transaction test depends on no application query.
constexpr mysql::ExecResultStmt<std::string> kAddCountry(R"sql(-- name: AddCountry :execresult
INSERT INTO countries (name) VALUES (?)
)sql");

constexpr mysql::OneStmt<std::int64_t, std::string> kCountCountries(
    R"sql(-- name: CountCountries :one
SELECT COUNT(*) FROM countries WHERE name = ?
)sql");

// The database and pool are static because the suite creates them once for all its tests.
class QueriesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string schema[] = {RUK_SCHEMA_SQL};
    auto database = mysql::testing::TestDatabase::Create(schema);
    // Reported by each test's SetUp: a failure here would skip the tests.
    if (!database) {
      setup_error_ = database.error().message();
      return;
    }
    database_ = std::move(*database);
    pool_ = database_->OpenPool();
  }
  static void TearDownTestSuite() {
    // The pool was opened from the database, so it is let go first.
    pool_.reset();
    database_.reset();
  }
  // A fatal failure in SetUp keeps the test body from running, so the bodies may use pool_ freely.
  void SetUp() override { ASSERT_TRUE(pool_) << "no test database: " << setup_error_; }

  static std::int64_t Count(const Queries& queries, const std::string& name) {
    const auto count = kCountCountries.Run(queries.db(), kBackground, name);
    // The message is evaluated only when the check fails, so error() is not called on a successful
    // result.
    EXPECT_TRUE(count.has_value()) << count.error().message();
    // No COUNT(*) is -1, so a failed query cannot pass for an expected number.
    return count.value_or(-1);
  }

  static std::unique_ptr<mysql::testing::TestDatabase> database_;
  static std::shared_ptr<mysql::Pool> pool_;
  static std::string setup_error_;
};

std::unique_ptr<mysql::testing::TestDatabase> QueriesTest::database_;
std::shared_ptr<mysql::Pool> QueriesTest::pool_;
std::string QueriesTest::setup_error_;

TEST_F(QueriesTest, WithTxRunsInTheTransactionAndLeavesTheReceiverOnThePool) {
  ASSERT_TRUE(pool_);
  const Queries queries = New(*pool_);
  // Compares addresses: the object has to refer to this very pool.
  EXPECT_EQ(&queries.db(), pool_.get());

  struct Case {
    const char* name;
    bool commit;
    std::int64_t after;
  };
  // Each case adds a country of its own name, so the row committed in the first pass cannot affect
  // the counts of the second.
  for (const Case c : {Case{"Committed", true, 1}, Case{"Rolled back", false, 0}}) {
    auto tx = pool_->BeginTx(kBackground);
    ASSERT_TRUE(tx.has_value()) << tx.error().message();
    const Queries in_tx = queries.WithTx(**tx);
    EXPECT_EQ(&in_tx.db(), tx->get());
    EXPECT_EQ(&queries.db(), pool_.get()) << "the receiver stays on the pool";

    ASSERT_TRUE(kAddCountry.Run(in_tx.db(), kBackground, c.name).has_value());
    EXPECT_EQ(Count(in_tx, c.name), 1) << c.name;
    // Reads through the pool while the transaction still holds its connection, so this needs a
    // second one, which must not see the uncommitted row.
    EXPECT_EQ(Count(queries, c.name), 0) << c.name << ": seen outside before the end";
    ASSERT_TRUE(c.commit ? (*tx)->Commit(kBackground).has_value()
                         : (*tx)->Rollback(kBackground).has_value());
    EXPECT_EQ(Count(queries, c.name), c.after) << c.name;

    // in_tx still points at the finished transaction. The insert must be refused and not fall back
    // to the pool, where it would take effect at once.
    const auto late = kAddCountry.Run(in_tx.db(), kBackground, "Late");
    ASSERT_FALSE(late.has_value());
    EXPECT_TRUE(late.error().Is(mysql::kTxDone)) << late.error().message();
  }
  EXPECT_EQ(pool_->OpenCount(), pool_->IdleCount());
}

// A call whose context has ended is refused with the context's error, in
// every group of statements and in every kind; the pool goes on serving.
TEST_F(QueriesTest, EveryKindOfOperationHonoursAnEndedContext) {
  const Queries queries = New(*pool_);
  auto [ended, cancel] = base::Context::WithCancel(kBackground);
  cancel();
  const auto error_of = [](const auto& result) {
    return result ? std::string("succeeded") : std::string(result.error().message());
  };
  // Having failed is not enough: a lookup of id 1 could also fail for want of a row, so the error
  // has to be the cancellation itself.
  const auto canceled = [](const auto& result) {
    return !result.has_value() && result.error().Is(base::kCanceled);
  };
  struct Case {
    const char* what;
    bool canceled;
    std::string error;
  };
  // Copies the outcome into one plain type, since the calls return results of different types that
  // are gone once each entry is built.
  const auto run = [&](const char* what, const auto& result) {
    return Case{what, canceled(result), error_of(result)};
  };
  const Case cases[] = {
      run("ArchiveEnquiry", queries.ArchiveEnquiry(ended, 1)),
      run("CreateCustomer", queries.CreateCustomer(ended, {})),
      run("GetCustomerAddresses", queries.GetCustomerAddresses(ended, 1)),
      run("GetAllStates", queries.GetAllStates(ended)),
      run("CountDocuments", queries.CountDocuments(ended)),
      run("GetMaxItemNumber", queries.GetMaxItemNumber(ended, 1)),
      run("SearchProductsByTitle", queries.SearchProductsByTitle(ended, {std::string("x"), 1, 0})),
      run("GetPurchaseOrder", queries.GetPurchaseOrder(ended, 1)),
      run("DeleteAttachment", queries.DeleteAttachment(ended, 1)),
      run("ListBoxes", queries.ListBoxes(ended, {1, 0})),
      run("GetUserByUsername", queries.GetUserByUsername(ended, "x")),
  };
  for (const Case& c : cases) EXPECT_TRUE(c.canceled) << c.what << ": " << c.error;
  // The same object works again with a live context, so the refusals came from the context and
  // left nothing broken.
  EXPECT_TRUE(queries.GetAllStates(kBackground).has_value());
  EXPECT_EQ(pool_->OpenCount(), pool_->IdleCount());
}

}  // namespace
}  // namespace ruk::db

namespace ruk::db {
namespace {

// Every statement, each named once, and each one the server can prepare
// against the schema (preparing runs nothing).
TEST(StatementTextsTest, AllStatementsAreListedOnceAndPrepareAgainstTheSchema) {
  const std::vector<std::string_view> texts = StatementTexts();
  // Catches a statement missing from the lists; the total has to be raised with each one added.
  EXPECT_EQ(texts.size(), 118u);
  std::set<std::string> names;
  for (const std::string_view text : texts) {
    ASSERT_TRUE(text.starts_with("-- name: ")) << text;
    // The prefix is 9 characters long, so the name runs from there to the next space. For
    // CreatePurchaseOrder that space is at 28, and 28 - 9 gives its 19 characters.
    names.insert(std::string(text.substr(9, text.find(' ', 9) - 9)));
  }
  EXPECT_EQ(names.size(), texts.size()) << "a statement listed twice";

  auto database = mysql::testing::TestDatabase::Create(
      std::vector<std::string>{std::string(RUK_SOURCE_DIR) + "/db/schema.sql"});
  ASSERT_TRUE(database.has_value()) << database.error().message();
  // Declared after the database and so destroyed before it.
  const auto pool = (*database)->OpenPool();
  for (const std::string_view text : texts) {
    // The server resolves tables and columns while preparing, so a misspelt column fails here
    // without any rows.
    auto prepared = pool->PrepareContext(base::Context::Background(), text);
    EXPECT_TRUE(prepared.has_value()) << text << prepared.error().message();
  }
}

}  // namespace
}  // namespace ruk::db
