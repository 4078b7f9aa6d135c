#pragma once

// Shared ground for the query layer's tests: a sales database of the suite's
// own, a handle that remembers what each statement selected, and small
// helpers for checking results.

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "mysql/pool.hpp"
#include "mysql/querier.hpp"
#include "mysql/testing/test_database.hpp"
#include "ruk/db/db.hpp"

namespace ruk::db::testing {

inline const base::Context kBackground = base::Context::Background();

// Runs statements on another handle and remembers, for each, its name (from
// the "-- name: " line) and, for queries, the names of the columns the
// result carries.
class RecordingQuerier final : public mysql::Querier {
 public:
  explicit RecordingQuerier(mysql::Querier& inner) : inner_(inner) {}

  base::Result<mysql::ExecResult> ExecContext(const base::Context& ctx, std::string_view query,
                                              std::span<const mysql::Value> args) override;
  base::Result<mysql::Stmt> PrepareContext(const base::Context& ctx,
                                           std::string_view query) override;
  base::Result<mysql::Rows> QueryContext(const base::Context& ctx, std::string_view query,
                                         std::span<const mysql::Value> args) override;
  mysql::Row QueryRowContext(const base::Context& ctx, std::string_view query,
                             std::span<const mysql::Value> args) override;

  // The names of the statements run so far.
  std::set<std::string> Names() const;
  // The columns of the last query.
  std::vector<std::string> LastColumns() const;

 private:
  void Record(std::string_view query, std::vector<std::string> columns);

  mysql::Querier& inner_;
  mutable std::mutex mutex_;
  std::set<std::string> names_;
  std::vector<std::string> last_columns_;
};

// A fresh sales database (db/schema.sql) for each test, reached through
// `queries`, which records what it runs in `recorder`.
class SalesDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs `sql` directly on the pool, for fixture rows the operations cannot
  // write (a NULL `archived`, a row naming a missing one).
  void Exec(std::string_view sql);
  // The database server's current time, as NOW() gives it.
  base::DateTime ServerNow();

  // Expects every statement named in `names` to have run.
  void ExpectRan(const std::set<std::string>& names) {
    const std::set<std::string> seen = recorder_->Names();
    for (const std::string& name : names) EXPECT_TRUE(seen.contains(name)) << name << " not run";
  }

  // Expects the last query to have selected exactly the keys of `Row`.
  template <typename Row>
  void ExpectColumnsAreKeysOf(std::string_view what) {
    EXPECT_EQ(recorder_->LastColumns(),
              std::vector<std::string>(std::begin(Row::kKeys), std::end(Row::kKeys)))
        << what;
  }

  std::unique_ptr<mysql::testing::TestDatabase> database_;
  std::shared_ptr<mysql::Pool> pool_;
  std::unique_ptr<RecordingQuerier> recorder_;
  std::unique_ptr<Queries> queries_;
};

// The value of a result that must have succeeded; the test fails (and goes
// on with a zero value) when it did not.
template <typename T>
T Ok(base::Result<T> result, std::string_view what) {
  if (!result) {
    ADD_FAILURE() << what << ": " << result.error().message();
    if constexpr (!std::is_void_v<T>) return T{};
  }
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// The id a successful insert gave its row.
std::int32_t InsertedID(base::Result<mysql::ExecResult> result, std::string_view what);

// Expects the no-rows error from a one-row lookup.
template <typename T>
void ExpectNoRows(const base::Result<T>& result, std::string_view what) {
  ASSERT_FALSE(result.has_value()) << what << ": found a row";
  EXPECT_TRUE(result.error().Is(kNoRows)) << what << ": " << result.error().message();
}

// The ids of a list of rows, in order.
template <typename Row>
std::vector<std::int32_t> IDs(const std::vector<Row>& rows) {
  std::vector<std::int32_t> ids;
  for (const Row& row : rows) ids.push_back(row.ID);
  return ids;
}

base::DateTime At(int year, unsigned month, unsigned day, unsigned hour = 0, unsigned minute = 0,
                  unsigned second = 0);

}  // namespace ruk::db::testing
