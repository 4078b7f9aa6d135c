/*
 * Runs the query layer's tests against a real database while noting what was run. A statement goes
 * from `queries_` to the recorder, which notes its name and result columns and hands it to the
 * pool. SetUp builds database, pool, recorder and queries in that order, since each rests on the
 * one before, and TearDown takes them down in reverse. Exec and ServerNow use the pool directly
 * and so leave no trace in the record.
 */
#include "ruk/db/test_support.hpp"

namespace ruk::db::testing {

base::Result<mysql::ExecResult> RecordingQuerier::ExecContext(const base::Context& ctx,
                                                              std::string_view query,
                                                              std::span<const mysql::Value> args) {
  // Noted before it runs, so the name counts as run even if the statement fails; the empty list
  // clears the columns of an earlier query.
  Record(query, {});
  return inner_.ExecContext(ctx, query, args);
}

base::Result<mysql::Stmt> RecordingQuerier::PrepareContext(const base::Context& ctx,
                                                           std::string_view query) {
  Record(query, {});
  return inner_.PrepareContext(ctx, query);
}

base::Result<mysql::Rows> RecordingQuerier::QueryContext(const base::Context& ctx,
                                                         std::string_view query,
                                                         std::span<const mysql::Value> args) {
  auto rows = inner_.QueryContext(ctx, query, args);
  // Noted after the query, since the column names come with its result; a failed query is noted
  // with no columns.
  Record(query, rows ? rows->Columns() : std::vector<std::string>{});
  return rows;
}

mysql::Row RecordingQuerier::QueryRowContext(const base::Context& ctx, std::string_view query,
                                             std::span<const mysql::Value> args) {
  // Goes through this class's own QueryContext, not the inner handle's one-row call, so that
  // one-row lookups are recorded with their columns too.
  return mysql::Row(QueryContext(ctx, query, args));
}

std::set<std::string> RecordingQuerier::Names() const {
  const std::lock_guard lock(mutex_);
  return names_;
}

std::vector<std::string> RecordingQuerier::LastColumns() const {
  const std::lock_guard lock(mutex_);
  return last_columns_;
}

void RecordingQuerier::Record(std::string_view query, std::vector<std::string> columns) {
  constexpr std::string_view kPrefix = "-- name: ";
  const std::lock_guard lock(mutex_);
  if (query.starts_with(kPrefix)) {
    const std::string_view rest = query.substr(kPrefix.size());
    // The name ends at the first space: "-- name: GetUser :one" gives "GetUser". A query without
    // the prefix adds no name but still replaces the last columns.
    names_.emplace(rest.substr(0, rest.find(' ')));
  }
  last_columns_ = std::move(columns);
}

void SalesDatabaseTest::SetUp() {
  const std::string schema[] = {RUK_SCHEMA_SQL};
  auto database = mysql::testing::TestDatabase::Create(schema);
  ASSERT_TRUE(database.has_value()) << "no test database: " << database.error().message();
  database_ = std::move(*database);
  pool_ = database_->OpenPool();
  ASSERT_TRUE(pool_);
  recorder_ = std::make_unique<RecordingQuerier>(*pool_);
  queries_ = std::make_unique<Queries>(New(*recorder_));
}

void SalesDatabaseTest::TearDown() {
  // TearDown also runs after a SetUp that failed, when there may be no pool to ask.
  if (pool_) {
    EXPECT_EQ(pool_->OpenCount(), pool_->IdleCount()) << "a connection is still lent out";
  }
  queries_.reset();
  recorder_.reset();
  pool_.reset();
  database_.reset();
}

void SalesDatabaseTest::Exec(std::string_view sql) {
  Ok(pool_->ExecContext(kBackground, sql, {}), sql);
}

base::DateTime SalesDatabaseTest::ServerNow() {
  base::DateTime now;
  Ok(pool_->QueryRowContext(kBackground, "SELECT NOW()", {}).Scan(now), "SELECT NOW()");
  return now;
}

std::int32_t InsertedID(base::Result<mysql::ExecResult> result, std::string_view what) {
  const mysql::ExecResult done = Ok(std::move(result), what);
  EXPECT_EQ(done.rows_affected, 1) << what;
  return static_cast<std::int32_t>(done.last_insert_id);
}

base::DateTime At(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                  unsigned second) {
  return base::DateTime::FromCivil(year, month, day, hour, minute, second);
}

}  // namespace ruk::db::testing
