/*
 * Runs SQL through the pool, a transaction and prepared statements to pin down what a call gives
 * back: values and NULLs in both directions, row counts, errors, and the outcome of ended contexts
 * and killed connections. Many tests repeat a read over kProtocols, once with a parameter and once
 * with the value written into the text, and expect the same result. The suite shares one database
 * and one pool, and all_types is emptied before each test. ExpectNothingLeaked holds the pool's
 * counts against the server's own list of connections, so it belongs where a test no longer holds
 * rows, statements or a transaction.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "mysql/pool.hpp"
#include "mysql/testing/test_database.hpp"
#include "mysql/tx.hpp"

namespace mysql {
namespace {

using namespace std::chrono_literals;

// Every column but id may be NULL, so a test can bind Value() for those it has no interest in. The
// unique key on txt provokes the duplicate key error; NULLs do not collide under it, so many rows
// can leave txt out.
constexpr std::string_view kCreateTable = R"sql(
CREATE TABLE all_types (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  i32 INT NULL,
  i64 BIGINT NULL,
  i8 TINYINT NULL,
  flag TINYINT(1) NULL,
  txt VARCHAR(100) NULL,
  raw BLOB NULL,
  dt DATETIME(6) NULL,
  d DATE NULL,
  amount DECIMAL(10,2) NULL,
  ratio DOUBLE NULL,
  UNIQUE KEY all_types_txt (txt)
))sql";

// Ten columns and ten markers: each use has to pass ten values in this order, while the server
// assigns the id.
constexpr std::string_view kInsert =
    "INSERT INTO all_types (i32, i64, i8, flag, txt, raw, dt, d, amount, ratio) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

const base::Context kBackground = base::Context::Background();

class StatementTest : public ::testing::Test {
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
    const auto created = pool_->ExecContext(kBackground, kCreateTable, {});
    EXPECT_TRUE(created.has_value()) << created.error().message();
  }
  static void TearDownTestSuite() {
    // The pool is let go before the database that its connections point at.
    pool_.reset();
    database_.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(pool_) << "no test database: " << setup_error_;
    ASSERT_TRUE(pool_->ExecContext(kBackground, "DELETE FROM all_types", {}).has_value());
  }

  // Inserts one row from `args` (in kInsert's column order) and gives its id.
  static std::int64_t Insert(std::span<const Value> args) {
    const auto inserted = pool_->ExecContext(kBackground, kInsert, args);
    EXPECT_TRUE(inserted.has_value()) << inserted.error().message();
    // AUTO_INCREMENT starts at 1, so the 0 given after a failed insert matches no row in the
    // queries that follow.
    return inserted ? inserted->last_insert_id : 0;
  }

  // The single value of a one-column, one-row query.
  template <typename T>
  static T QueryValue(std::string_view sql, std::span<const Value> args = {}) {
    // Starts from a zero value so that a failed scan, recorded below, still returns something
    // defined.
    T value{};
    const auto scanned = pool_->QueryRowContext(kBackground, sql, args).Scan(value);
    EXPECT_TRUE(scanned.has_value()) << sql << ": " << scanned.error().message();
    return value;
  }

  // The first value of `sql` that satisfies `done`, polling for a while
  // because the server notices closed connections and ended queries in its
  // own time; the last value when none does.
  template <typename T>
  static T Eventually(std::string_view sql, const std::function<bool(const T&)>& done) {
    // Polls through a pool of its own, so that watching does not alter the open and idle counts of
    // pool_. The queries passed in leave out CONNECTION_ID(), so the watching connection does not
    // count itself either.
    auto observer = database_->OpenPool();
    T value{};
    // The first read comes at once and up to 99 more follow, 50 ms apart, which makes about five
    // seconds of waiting at most, besides the queries.
    for (int i = 0; i < 100; ++i) {
      if (i > 0) std::this_thread::sleep_for(50ms);
      std::string name;
      const auto scanned = [&] {
        if constexpr (std::is_same_v<T, std::string>) {
          return observer->QueryRowContext(kBackground, sql, {}).Scan(name, value);
        } else {
          return observer->QueryRowContext(kBackground, sql, {}).Scan(value);
        }
      }();
      EXPECT_TRUE(scanned.has_value()) << sql << ": " << scanned.error().message();
      // A failed query ends the polling too, since its failure is already recorded and repeating
      // it would only add more.
      if (!scanned || done(value)) break;
    }
    return value;
  }

  // Waits for a count to fall to 0. Any other result is the last count seen when the time ran out,
  // which the caller's comparison then reports.
  static std::int64_t EventualCount(std::string_view sql) {
    return Eventually<std::int64_t>(sql, [](const std::int64_t& count) { return count == 0; });
  }

  // Nothing is left held: every open connection is back in the pool, and
  // the server sees no more connections to this database than the pool
  // holds. Prepared statements live with their connection (at most
  // StatementCache::kCapacity each; StatementCacheTest counts them), so none
  // outlives the pool's connections.
  static void ExpectNothingLeaked() {
    // Open minus idle is the number of connections in use, so equal counts mean that none is still
    // held.
    EXPECT_EQ(pool_->OpenCount(), pool_->IdleCount());
    // With nothing in use, all open connections are idle ones, so their number has to stay within
    // the idle limit of a default Config.
    EXPECT_LE(pool_->OpenCount(), Config{}.max_idle);
    const auto open = static_cast<std::int64_t>(pool_->OpenCount());
    // The pool's count is taken once and the server is given time to reach it. Too many
    // connections means one was left behind; too few means the pool counts one that the server has
    // already closed.
    EXPECT_EQ(Eventually<std::int64_t>("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                       "WHERE DB = DATABASE() AND ID <> CONNECTION_ID()",
                                       [open](const std::int64_t& count) { return count == open; }),
              open);
  }

  static std::unique_ptr<testing::TestDatabase> database_;
  static std::shared_ptr<Pool> pool_;
  static std::string setup_error_;
};

std::unique_ptr<testing::TestDatabase> StatementTest::database_;
std::shared_ptr<Pool> StatementTest::pool_;
std::string StatementTest::setup_error_;

// A read of the same row, once with a parameter (binary protocol) and once
// without (text protocol).
struct Protocol {
  const char* name;
  bool prepared;
};
constexpr Protocol kProtocols[] = {{"prepared", true}, {"text", false}};

// Goes together with WhereId: a text without a marker must be sent without arguments, or the
// counts would not match. The result only views `args`, which is why the tests keep their
// arguments in a named variable during the call.
std::span<const Value> ArgsFor(const Protocol& protocol, std::span<const Value> args) {
  return protocol.prepared ? args : std::span<const Value>();
}

// The id is a number, so it can be written into the text without quoting.
std::string WhereId(const Protocol& protocol, std::int64_t id) {
  return protocol.prepared ? " WHERE id = ?" : " WHERE id = " + std::to_string(id);
}

TEST_F(StatementTest, EveryValueTypeRoundTripsThroughBothProtocols) {
  const base::Zone sydney = base::FindZone("Australia/Sydney");
  ASSERT_NE(sydney, nullptr);
  // 10:30 in Sydney during daylight saving is 23:30 UTC the day before;
  // the fraction of the second is dropped on the way, never rounded up.
  const base::DateTime local = base::DateTime::FromCivil(2024, 1, 16, 10, 30, 0, 999999, sydney);
  // The value expected back: the same civil time in the same zone, without the fraction.
  const base::DateTime stored = base::DateTime::FromCivil(2024, 1, 16, 10, 30, 0, 0, sydney);
  const base::DateTime day = base::DateTime::FromCivil(2024, 2, 29);
  // Holds characters of several bytes, both kinds of quote and a backslash, which would come back
  // changed if the text were escaped or re-encoded on the way.
  const std::string text = "Grüße ✓ 'quoted' \"and\" back\\slash";
  // The length is given because the first byte is a NUL, where a plain C string would already end.
  const Bytes raw{std::string("\0\xff\x01", 3)};
  // The integers lie at the ends of their ranges. The amount is bound as text, so its trailing
  // zero can be checked, and 0.25 has an exact binary form, so it can be compared without a
  // tolerance.
  const auto args =
      Args(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int64_t>::max(),
           std::int8_t{-128}, true, text, raw, local, day, std::string("12.30"), 0.25);
  const std::int64_t id = Insert(args);

  // Lets the server turn the stored time into text. A zone error made the same way in writing and
  // reading would cancel out in the round trip below, but shows here.
  EXPECT_EQ(
      QueryValue<std::string>("SELECT CAST(dt AS CHAR) FROM all_types WHERE id = ?", Args(id)),
      "2024-01-15 23:30:00.000000");

  for (const Protocol& protocol : kProtocols) {
    // The destinations are declared inside the loop, so the text run cannot pass on values left
    // over from the prepared one.
    std::int32_t i32 = 0;
    std::int64_t i64 = 0;
    std::int8_t i8 = 0;
    bool flag = false;
    std::string txt;
    Value raw_value;
    base::DateTime dt;
    base::DateTime d;
    std::string amount;
    double ratio = 0;
    const auto id_arg = Args(id);
    const std::string sql =
        "SELECT i32, i64, i8, flag, txt, raw, dt, d, amount, ratio FROM all_types" +
        WhereId(protocol, id);
    const auto scanned = pool_->QueryRowContext(kBackground, sql, ArgsFor(protocol, id_arg))
                             .Scan(i32, i64, i8, flag, txt, raw_value, dt, d, amount, ratio);
    ASSERT_TRUE(scanned.has_value()) << protocol.name << ": " << scanned.error().message();
    EXPECT_EQ(i32, std::numeric_limits<std::int32_t>::min()) << protocol.name;
    EXPECT_EQ(i64, std::numeric_limits<std::int64_t>::max()) << protocol.name;
    EXPECT_EQ(i8, -128) << protocol.name;
    EXPECT_TRUE(flag) << protocol.name;
    EXPECT_EQ(txt, text) << protocol.name;
    EXPECT_EQ(raw_value, Value(raw)) << protocol.name;
    EXPECT_EQ(dt, stored) << protocol.name;
    // `stored` carries the Sydney zone and still has to equal dt, so that comparison says nothing
    // about the zone read back; it is checked apart.
    EXPECT_EQ(dt.ZoneOf(), nullptr) << protocol.name << ": read back as UTC";
    EXPECT_EQ(d, day) << protocol.name;
    EXPECT_EQ(amount, "12.30") << protocol.name;
    EXPECT_EQ(ratio, 0.25) << protocol.name;
  }
}

TEST_F(StatementTest, TheZeroTimeIsWrittenAsTheZeroDateAndReadBackAsTheZeroTime) {
  // The two zero times stand in seventh and eighth place, which are dt and d in kInsert; the other
  // eight columns are NULL.
  const auto zero_times = Args(Value(), Value(), Value(), Value(), Value(), Value(),
                               base::DateTime(), base::DateTime(), Value(), Value());
  // One connection, under each sql_mode in turn: MySQL 8's default refuses
  // the zero date with the server's error, a lax mode stores it.
  auto tx = pool_->BeginTx(kBackground);
  ASSERT_TRUE(tx.has_value()) << tx.error().message();
  // sql_mode belongs to a session, and the pool may lend a different connection to each call.
  // Going through the transaction makes the setting and the inserts meet on the same one.
  const auto set_mode = [&](std::string_view mode) {
    ASSERT_TRUE(
        (*tx)->ExecContext(kBackground, fmt::format("SET SESSION sql_mode = {}", mode), {}));
  };
  set_mode(
      "'ONLY_FULL_GROUP_BY,STRICT_TRANS_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE,"
      "ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION'");
  // The server undoes just the refused statement and not the transaction, so the same transaction
  // can go on to the second insert.
  const auto refused = (*tx)->ExecContext(kBackground, kInsert, zero_times);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message().find("Incorrect datetime value"), std::string::npos)
      << refused.error().message();
  set_mode("''");
  const auto inserted = (*tx)->ExecContext(kBackground, kInsert, zero_times);
  ASSERT_TRUE(inserted.has_value()) << inserted.error().message();
  const std::int64_t id = inserted->last_insert_id;
  // Commit gives this connection back to the pool. Without the reset, a later test could draw a
  // session that still has the lax mode.
  set_mode("DEFAULT");
  ASSERT_TRUE((*tx)->Commit(kBackground));
  // Shows as server text that both columns really hold the zero date, before the loop checks how
  // it is read.
  EXPECT_EQ(QueryValue<std::string>(
                "SELECT CONCAT(CAST(dt AS CHAR), '|', CAST(d AS CHAR)) FROM all_types WHERE id = ?",
                Args(id)),
            "0000-00-00 00:00:00.000000|0000-00-00");
  for (const Protocol& protocol : kProtocols) {
    // Both start at the present time, so a scan that left them untouched would fail the IsZero
    // checks.
    base::DateTime dt = base::DateTime::Now();
    base::DateTime d = base::DateTime::Now();
    Value untyped;
    const auto id_arg = Args(id);
    const auto scanned =
        pool_
            ->QueryRowContext(kBackground,
                              "SELECT dt, d, dt FROM all_types" + WhereId(protocol, id),
                              ArgsFor(protocol, id_arg))
            .Scan(dt, d, untyped);
    ASSERT_TRUE(scanned.has_value()) << protocol.name << ": " << scanned.error().message();
    EXPECT_TRUE(dt.IsZero()) << protocol.name;
    EXPECT_TRUE(d.IsZero()) << protocol.name;
    EXPECT_EQ(untyped, Value(base::DateTime())) << protocol.name;
  }
}

TEST_F(StatementTest, AClearValidFlagIsNullWhateverTheValueHolds) {
  // Each of these holds a real value beside a clear flag, such as 5 or "ignored", so binding the
  // value by mistake would put it into the row.
  const std::int64_t id =
      Insert(Args(NullInt32{5, false}, NullInt64{6, false}, Value(), NullBool{true, false},
                  NullString{"ignored", false}, Value(), NullTime{base::DateTime::Now(), false},
                  Value(), Value(), Value()));
  // The server does the NULL tests itself, so this covers the writing side alone. The count is 1
  // only if all five columns are NULL.
  EXPECT_EQ(QueryValue<std::int64_t>(
                "SELECT COUNT(*) FROM all_types WHERE id = ? AND i32 IS NULL AND i64 IS NULL AND "
                "flag IS NULL AND txt IS NULL AND dt IS NULL",
                Args(id)),
            1);
  // The counterpart: false and the empty text look like nothing, but their flags are set, so they
  // have to be stored as values.
  const std::int64_t set_id =
      Insert(Args(NullInt32{5, true}, Value(), Value(), NullBool{false, true}, NullString{"", true},
                  Value(), Value(), Value(), Value(), Value()));

  for (const Protocol& protocol : kProtocols) {
    // The destinations start out valid and filled, so a scan that merely skipped NULL columns
    // would leave the old contents and fail the comparisons.
    NullInt32 i32{9, true};
    NullBool flag{true, true};
    NullString txt{"stale", true};
    NullTime dt{base::DateTime::Now(), true};
    auto id_arg = Args(id);
    auto scanned =
        pool_
            ->QueryRowContext(kBackground,
                              "SELECT i32, flag, txt, dt FROM all_types" + WhereId(protocol, id),
                              ArgsFor(protocol, id_arg))
            .Scan(i32, flag, txt, dt);
    ASSERT_TRUE(scanned.has_value()) << protocol.name << ": " << scanned.error().message();
    EXPECT_EQ(i32, NullInt32{}) << protocol.name;
    EXPECT_EQ(flag, NullBool{}) << protocol.name;
    EXPECT_EQ(txt, NullString{}) << protocol.name;
    EXPECT_EQ(dt, NullTime{}) << protocol.name;

    // The same variable now takes the second row's id. The span made from its old contents was
    // used only in the call above, so replacing them is fine.
    id_arg = Args(set_id);
    scanned =
        pool_
            ->QueryRowContext(kBackground,
                              "SELECT i32, flag, txt FROM all_types" + WhereId(protocol, set_id),
                              ArgsFor(protocol, id_arg))
            .Scan(i32, flag, txt);
    ASSERT_TRUE(scanned.has_value()) << protocol.name << ": " << scanned.error().message();
    EXPECT_EQ(i32, (NullInt32{5, true})) << protocol.name;
    EXPECT_EQ(flag, (NullBool{false, true})) << protocol.name;
    EXPECT_EQ(txt, (NullString{"", true})) << protocol.name << ": empty text is not NULL";
  }
}

TEST_F(StatementTest, ANullInAPlainFieldFailsWithAConversionErrorNamingTheColumn) {
  const std::int64_t id = Insert(Args(Value(), Value(), Value(), Value(), Value(), Value(), Value(),
                                      Value(), Value(), Value()));
  for (const Protocol& protocol : kProtocols) {
    std::int64_t found = 0;
    std::string txt;
    const auto id_arg = Args(id);
    const auto scanned =
        pool_
            ->QueryRowContext(kBackground, "SELECT id, txt FROM all_types" + WhereId(protocol, id),
                              ArgsFor(protocol, id_arg))
            .Scan(found, txt);
    ASSERT_FALSE(scanned.has_value()) << protocol.name;
    // The id scans without trouble as column 0, so the error has to name column 1, with the
    // column's name in quotes.
    EXPECT_EQ(scanned.error().message(),
              "scan error on column 1 (\"txt\"): converting NULL to text is unsupported")
        << protocol.name;
  }
}

TEST_F(StatementTest, UntypedValuesPassUnconvertedBothWays) {
  const base::DateTime when = base::DateTime::FromCivil(2022, 12, 31, 23, 59, 58);
  const std::int64_t id =
      Insert(Args(Value(std::int64_t{7}), Value(std::int64_t{-8}), Value(), Value(true),
                  Value(std::string("text")), Value(Bytes{"b"}), Value(when), Value(),
                  Value(std::string("1.50")), Value(2.5)));
  for (const Protocol& protocol : kProtocols) {
    // Untyped destinations ask for no conversion, so they show the type in which each column is
    // delivered.
    std::array<Value, 8> values;
    const auto id_arg = Args(id);
    const auto scanned = pool_
                             ->QueryRowContext(kBackground,
                                               "SELECT i32, i64, flag, txt, raw, dt, amount, ratio "
                                               "FROM all_types" +
                                                   WhereId(protocol, id),
                                               ArgsFor(protocol, id_arg))
                             .Scan(values[0], values[1], values[2], values[3], values[4], values[5],
                                   values[6], values[7]);
    ASSERT_TRUE(scanned.has_value()) << protocol.name << ": " << scanned.error().message();
    // The type delivered follows the column and not what was bound. The bound true comes back as
    // the integer 1 from a TINYINT, and both the text and the DECIMAL come back as Bytes. The two
    // protocols must agree on all eight.
    const std::array<Value, 8> expected = {Value(std::int64_t{7}), Value(std::int64_t{-8}),
                                           Value(std::int64_t{1}), Value(Bytes{"text"}),
                                           Value(Bytes{"b"}),      Value(when),
                                           Value(Bytes{"1.50"}),   Value(2.5)};
    EXPECT_EQ(values, expected) << protocol.name;
  }
  // Parameters reach the server as the types they hold.
  Value echoed;
  ASSERT_TRUE(pool_->QueryRowContext(kBackground, "SELECT CONCAT('%', ?, '%')", Args("50%"))
                  .Scan(echoed)
                  .has_value());
  // The percent sign in the argument is plain data: '%', '50%' and '%' join to %50%%.
  EXPECT_EQ(echoed, Value(Bytes{"%50%%"}));
  // Starts as a number, so the comparison with an empty Value shows that the NULL was really
  // written into it.
  Value null_echo = std::int64_t{1};
  ASSERT_TRUE(
      pool_->QueryRowContext(kBackground, "SELECT ?", Args(Value())).Scan(null_echo).has_value());
  EXPECT_EQ(null_echo, Value());
}

TEST_F(StatementTest, ExecReportsTheInsertIdAndTheRowsChanged) {
  const auto first = pool_->ExecContext(
      kBackground, kInsert, Args(1, 1, 1, true, "a", Value(), Value(), Value(), Value(), Value()));
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_GT(first->last_insert_id, 0);
  EXPECT_EQ(first->rows_affected, 1);
  const auto second = pool_->ExecContext(
      kBackground, "INSERT INTO all_types (i32, txt) VALUES (2, 'b'), (3, 'c')", {});
  ASSERT_TRUE(second.has_value()) << second.error().message();
  EXPECT_EQ(second->last_insert_id, first->last_insert_id + 1);  // the first of the two
  EXPECT_EQ(second->rows_affected, 2);

  struct Case {
    const char* what;
    std::string_view sql;
    std::vector<Value> args;
    std::int64_t changed;
  };
  // The cases build on each other and must run in this order. From 1, 2, 3 the first update makes
  // 9, 9, 3. The second matches both nines but sets them to what they are, so it counts 0: rows
  // changed, not rows found. The last one still finds all three rows.
  const Case cases[] = {
      {"prepared, changes two", "UPDATE all_types SET i32 = ? WHERE i32 < 3", {std::int64_t{9}}, 2},
      {"prepared, matches but changes nothing",
       "UPDATE all_types SET i32 = ? WHERE i32 = 9",
       {std::int64_t{9}},
       0},
      {"text, matches nothing", "DELETE FROM all_types WHERE i32 = 12345", {}, 0},
      {"text, deletes three", "DELETE FROM all_types", {}, 3},
  };
  for (const Case& c : cases) {
    const auto result = pool_->ExecContext(kBackground, c.sql, c.args);
    ASSERT_TRUE(result.has_value()) << c.what << ": " << result.error().message();
    EXPECT_EQ(result->rows_affected, c.changed) << c.what;
  }
}

TEST_F(StatementTest, AOneRowReadTakesTheFirstRowOrReportsNoRows) {
  Insert(Args(1, Value(), Value(), Value(), "first", Value(), Value(), Value(), Value(), Value()));
  Insert(Args(2, Value(), Value(), Value(), "second", Value(), Value(), Value(), Value(), Value()));
  for (const Protocol& protocol : kProtocols) {
    // The one argument 0 serves both reads: i32 > 0 matches the two rows and i32 < 0 matches none.
    const auto arg = Args(0);
    const std::string where = protocol.prepared ? " WHERE i32 > ?" : " WHERE i32 > 0";
    std::string txt;
    const auto first =
        pool_
            ->QueryRowContext(kBackground, "SELECT txt FROM all_types" + where + " ORDER BY i32",
                              ArgsFor(protocol, arg))
            .Scan(txt);
    ASSERT_TRUE(first.has_value()) << protocol.name << ": " << first.error().message();
    EXPECT_EQ(txt, "first") << protocol.name;

    const std::string none_where = protocol.prepared ? " WHERE i32 < ?" : " WHERE i32 < 0";
    const auto none = pool_
                          ->QueryRowContext(kBackground, "SELECT txt FROM all_types" + none_where,
                                            ArgsFor(protocol, arg))
                          .Scan(txt);
    ASSERT_FALSE(none.has_value()) << protocol.name;
    // The missing row is told by the kind of error, not by an untouched destination: txt still
    // holds "first" here.
    EXPECT_TRUE(none.error().Is(kNoRows)) << protocol.name << ": " << none.error().message();
  }
  // Covers both outcomes of a one-row read: one that left a second row unread and one that found
  // nothing.
  ExpectNothingLeaked();
}

TEST_F(StatementTest, RowsAreReadInOrderAndReleaseTheirConnectionOnEveryPath) {
  for (int i = 1; i <= 3; ++i) {
    Insert(Args(i, Value(), Value(), Value(), "row " + std::to_string(i), Value(), Value(), Value(),
                Value(), Value()));
  }
  auto rows = pool_->QueryContext(kBackground,
                                  "SELECT i32, txt FROM all_types WHERE i32 >= ? "
                                  "ORDER BY i32",
                                  Args(1));
  ASSERT_TRUE(rows.has_value()) << rows.error().message();
  // The column names are there before the first Next.
  EXPECT_EQ(rows->Columns(), (std::vector<std::string>{"i32", "txt"}));
  std::int32_t i32 = 0;
  std::string txt;
  EXPECT_FALSE(rows->Scan(i32, txt).has_value()) << "no current row before Next";
  std::vector<std::string> seen;
  while (rows->Next()) {
    ASSERT_TRUE(rows->Scan(i32, txt).has_value());
    seen.push_back(std::to_string(i32) + ":" + txt);
    // A wrong number of destinations is refused without harm to the iteration: the loop goes on
    // and still sees all three rows.
    const auto too_few = rows->Scan(i32);
    ASSERT_FALSE(too_few.has_value());
    EXPECT_EQ(too_few.error().message(), "expected 2 destination arguments in Scan, not 1");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1:row 1", "2:row 2", "3:row 3"}));
  // Next gives false both at the end and when an error cuts the rows short, so Err has to be asked
  // to tell the two apart.
  EXPECT_FALSE(rows->Err().has_value());
  EXPECT_TRUE(rows->Close().has_value());
  EXPECT_TRUE(rows->Close().has_value()) << "closing twice is harmless";

  // Rows dropped half read, or never read, give their connection back too.
  {
    // The block ends the life of both results without a Close, one never read and one after its
    // first row. While both live they need a connection each, hence the 2 below.
    auto unread = pool_->QueryContext(kBackground, "SELECT txt FROM all_types", {});
    ASSERT_TRUE(unread.has_value());
    auto half =
        pool_->QueryContext(kBackground, "SELECT txt FROM all_types WHERE i32 > ?", Args(0));
    ASSERT_TRUE(half.has_value());
    ASSERT_TRUE(half->Next());
    EXPECT_EQ(pool_->OpenCount() - pool_->IdleCount(), 2u) << "each holds its connection";
  }
  ExpectNothingLeaked();
}

TEST_F(StatementTest, ErrorsComeBackUnchangedAndLeaveThePoolUsable) {
  // The row that the duplicate key case collides with, and the only one that may be left when the
  // cases are done.
  Insert(Args(1, Value(), Value(), Value(), "taken", Value(), Value(), Value(), Value(), Value()));
  struct Case {
    const char* what;
    std::string_view sql;
    std::vector<Value> args;
    // Only the beginning of the message is compared, which leaves the rest of the server's wording
    // open.
    std::string expected;
  };
  // The first four carry the server's error number and SQL state. The last one is about the number
  // of arguments and has neither.
  const Case cases[] = {
      {"syntax, text", "SELEKT 1", {}, "Error 1064 (42000): You have an error in your SQL syntax"},
      {"syntax, prepared", "SELEKT ?", {std::int64_t{1}}, "Error 1064 (42000)"},
      {"duplicate key",
       "INSERT INTO all_types (txt) VALUES (?)",
       {std::string("taken")},
       "Error 1062 (23000): Duplicate entry 'taken'"},
      {"unknown column",
       "SELECT nope FROM all_types WHERE id = ?",
       {std::int64_t{1}},
       "Error 1054 (42S22): Unknown column 'nope'"},
      {"too few arguments", "SELECT ? + ?", {std::int64_t{1}}, "expected 2 arguments, got 1"},
  };
  for (const Case& c : cases) {
    // Each statement is run in three ways, and all three have to give the same message. The insert
    // is among them, so it has to fail three times without leaving a row.
    const auto exec = pool_->ExecContext(kBackground, c.sql, c.args);
    ASSERT_FALSE(exec.has_value()) << c.what;
    EXPECT_TRUE(exec.error().message().starts_with(c.expected))
        << c.what << ": " << exec.error().message();
    const auto rows = pool_->QueryContext(kBackground, c.sql, c.args);
    ASSERT_FALSE(rows.has_value()) << c.what;
    EXPECT_EQ(rows.error().message(), exec.error().message()) << c.what;
    std::int64_t ignored = 0;
    // QueryRowContext gives no result to test, so even a syntax error shows up only in Scan.
    const auto row = pool_->QueryRowContext(kBackground, c.sql, c.args).Scan(ignored);
    ASSERT_FALSE(row.has_value()) << c.what;
    EXPECT_EQ(row.error().message(), exec.error().message()) << c.what;
  }
  // Still the one row from the start, so no failed case stored anything, and the pool can still
  // run a query.
  EXPECT_EQ(QueryValue<std::int64_t>("SELECT COUNT(*) FROM all_types"), 1);
  ExpectNothingLeaked();
}

TEST_F(StatementTest, APreparedStatementRunsRepeatedlyOnItsOwnConnection) {
  auto insert =
      pool_->PrepareContext(kBackground, "INSERT INTO all_types (i32, txt) VALUES (?, ?)");
  ASSERT_TRUE(insert.has_value()) << insert.error().message();
  auto select = pool_->PrepareContext(kBackground, "SELECT txt FROM all_types WHERE i32 = ?");
  ASSERT_TRUE(select.has_value()) << select.error().message();
  for (int i = 1; i <= 2; ++i) {
    const auto inserted = insert->ExecContext(kBackground, Args(i, "n" + std::to_string(i)));
    ASSERT_TRUE(inserted.has_value()) << inserted.error().message();
    EXPECT_EQ(inserted->rows_affected, 1);
  }
  // Read back in the reverse order of the inserts, so each run has to use its own argument: 2
  // gives n2, then 1 gives n1.
  for (int i = 2; i >= 1; --i) {
    auto rows = select->QueryContext(kBackground, Args(i));
    ASSERT_TRUE(rows.has_value()) << rows.error().message();
    std::string txt;
    ASSERT_TRUE(rows->Next());
    ASSERT_TRUE(rows->Scan(txt).has_value());
    EXPECT_EQ(txt, "n" + std::to_string(i));
    // Asking once more shows that there is just one row and reads the result to its end before the
    // statement runs again.
    EXPECT_FALSE(rows->Next());
  }
  EXPECT_EQ(pool_->OpenCount() - pool_->IdleCount(), 2u) << "each statement keeps its connection";
  // Close is one of two ways to give a statement's connection back; afterwards the statement
  // refuses to run.
  insert->Close();
  EXPECT_FALSE(insert->ExecContext(kBackground, Args(3, "x")).has_value());
  // The other way: assigning an error destroys the statement held in `select` without a Close, and
  // its connection has to come back as well.
  select = base::Fail("dropped");
  ExpectNothingLeaked();
}

// One way to run a slow statement, for each way a statement can be run.
struct SlowCall {
  const char* what;
  std::function<base::Result<void>(Querier&, const base::Context&)> run;
};

// The calls cover exec and query, with and without a parameter. Left alone, each would sleep for
// 30 seconds, so an abort after 200 ms cannot be mistaken for a normal end. They reduce their
// result to success or error, so one loop can check them all.
std::vector<SlowCall> SlowCalls() {
  return {
      {"exec, text",
       [](Querier& db, const base::Context& ctx) -> base::Result<void> {
         auto r = db.ExecContext(ctx, "SELECT SLEEP(30)", {});
         if (!r) return base::Fail(r.error());
         return {};
       }},
      {"exec, prepared",
       [](Querier& db, const base::Context& ctx) -> base::Result<void> {
         auto r = db.ExecContext(ctx, "DO SLEEP(?)", Args(30));
         if (!r) return base::Fail(r.error());
         return {};
       }},
      {"query, text",
       [](Querier& db, const base::Context& ctx) -> base::Result<void> {
         // The rows are never read, so the abort has to be reported by QueryContext itself.
         auto r = db.QueryContext(ctx, "SELECT SLEEP(30)", {});
         if (!r) return base::Fail(r.error());
         return {};
       }},
      {"one row, prepared",
       [](Querier& db, const base::Context& ctx) -> base::Result<void> {
         std::int64_t slept = 0;
         return db.QueryRowContext(ctx, "SELECT SLEEP(?)", Args(30)).Scan(slept);
       }},
  };
}

TEST_F(StatementTest, AnEndedContextAbortsASlowStatementAndItsConnectionIsNotReused) {
  // Four calls with two ways to end a context make eight runs, each stopped after about 200 ms.
  for (const SlowCall& call : SlowCalls()) {
    for (const bool use_deadline : {false, true}) {
      const std::string what = std::string(call.what) + (use_deadline ? ", deadline" : ", cancel");
      auto [ctx, cancel] = use_deadline
                               ? base::Context::WithTimeout(base::Context::Background(), 200ms)
                               : base::Context::WithCancel(base::Context::Background());
      // Declared outside the `if` because a jthread joins when it is destroyed: inside, it would
      // wait out the 200 ms and cancel before the call had even begun.
      std::jthread canceller;
      if (!use_deadline) {
        // The thread keeps its own copy of `cancel`.
        canceller = std::jthread([cancel = cancel] {
          std::this_thread::sleep_for(200ms);
          cancel();
        });
      }
      const auto result = call.run(*pool_, ctx);
      ASSERT_FALSE(result.has_value()) << what;
      // The error tells why the context ended, so a deadline and a cancel must not be mixed up.
      EXPECT_TRUE(result.error().Is(use_deadline ? base::kDeadlineExceeded : base::kCanceled))
          << what << ": " << result.error().message();
      // Giving up on the client side is not enough: the server must stop sleeping too. The polling
      // query contains the pattern itself, so it has to leave out its own connection.
      EXPECT_EQ(EventualCount("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE "
                              "INFO LIKE '%SLEEP(%' AND DB = DATABASE() AND ID <> CONNECTION_ID()"),
                0)
          << what << ": the query was not killed";
      // Checked after each run, so a leak is reported for the call that caused it and cannot hide
      // among later ones.
      ExpectNothingLeaked();
    }
  }
  // A context that has already ended stops the call before it starts.
  auto [ended, cancel] = base::Context::WithCancel(base::Context::Background());
  // Cancelled before use, so the refusal cannot depend on timing.
  cancel();
  const auto refused = pool_->ExecContext(ended, "DO 1", {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().Is(base::kCanceled));
}

// The id of the other connection whose statement contains `marker`, once it
// shows up on the server.
std::int64_t WaitForStatement(Querier& db, std::string_view marker) {
  // Polls up to 200 times, 20 ms apart, so for some four seconds. The 0 given after that means not
  // found, and callers must check for it before they build a KILL from it.
  for (int i = 0; i < 200; ++i) {
    std::int64_t id = 0;
    const auto found = db.QueryRowContext(kBackground,
                                          "SELECT ID FROM information_schema.PROCESSLIST WHERE "
                                          "INFO LIKE CONCAT('%', ?, '%') AND DB = DATABASE() AND "
                                          "ID <> CONNECTION_ID()",
                                          Args(marker))
                           .Scan(id);
    if (found) return id;
    std::this_thread::sleep_for(20ms);
  }
  return 0;
}

TEST_F(StatementTest, AKilledQueryReportsTheServersErrorAndTheConnectionStaysInUse) {
  const std::int64_t id = Insert(
      Args(1, Value(), Value(), Value(), "locked", Value(), Value(), Value(), Value(), Value()));
  auto tx = pool_->BeginTx(kBackground);
  ASSERT_TRUE(tx.has_value()) << tx.error().message();
  // FOR UPDATE locks the row until the transaction ends, so the update below, on another
  // connection, has to wait and can be caught while it runs.
  ASSERT_TRUE(
      (*tx)
          ->ExecContext(kBackground, "SELECT id FROM all_types WHERE id = ? FOR UPDATE", Args(id))
          .has_value());

  base::Result<ExecResult> blocked = base::Fail("not run");
  std::jthread waiter([&] {
    // The comment inside the SQL is the marker that WaitForStatement looks for; it has no effect
    // on the update.
    blocked = pool_->ExecContext(
        kBackground, "UPDATE /* waits-for-lock */ all_types SET i32 = ? WHERE id = ?", Args(2, id));
  });
  const std::int64_t victim = WaitForStatement(*pool_, "waits-for-lock");
  ASSERT_NE(victim, 0);
  // KILL QUERY ends the running statement and keeps its connection, unlike the plain KILL in the
  // next test.
  ASSERT_TRUE(
      pool_->ExecContext(kBackground, "KILL QUERY " + std::to_string(victim), {}).has_value());
  // `blocked` is written by the thread and may be read only after this join.
  waiter.join();
  ASSERT_FALSE(blocked.has_value());
  EXPECT_TRUE(blocked.error().message().starts_with("Error 1317 (70100)"))
      << blocked.error().message();
  // Ends the row lock and gives back the transaction's connection, so that the counts below find
  // nothing in use.
  ASSERT_TRUE((*tx)->Rollback(kBackground).has_value());

  // A server error leaves the connection sound, so it went back to the pool.
  const std::size_t open = pool_->OpenCount();
  // The 1 shows that the killed update wrote nothing. The unchanged count after it shows that this
  // read was served by a connection already open.
  EXPECT_EQ(QueryValue<std::int32_t>("SELECT i32 FROM all_types WHERE id = ?", Args(id)), 1);
  EXPECT_EQ(pool_->OpenCount(), open);
  ExpectNothingLeaked();
}

TEST_F(StatementTest, ADroppedConnectionFailsTheCallAndThePoolGoesOn) {
  base::Result<ExecResult> dropped = base::Fail("not run");
  std::jthread sleeper([&] {
    // The marker sits in a comment, and the sleep is long enough for the connection to be found
    // and killed while the statement runs.
    dropped = pool_->ExecContext(kBackground, "SELECT /* dropped */ SLEEP(?)", Args(30));
  });
  const std::int64_t victim = WaitForStatement(*pool_, "dropped");
  ASSERT_NE(victim, 0);
  // KILL without QUERY closes the whole connection, so the sleeping call loses it and cannot get
  // an answer.
  ASSERT_TRUE(pool_->ExecContext(kBackground, "KILL " + std::to_string(victim), {}).has_value());
  sleeper.join();
  ASSERT_FALSE(dropped.has_value());
  // Looks for no more than the word, which leaves open which error a closed connection produces.
  EXPECT_NE(dropped.error().message().find("Error"), std::string::npos)
      << dropped.error().message();
  // The pool must not lend the dead connection again: this needs a working one to get 41 + 1 = 42.
  EXPECT_EQ(QueryValue<std::int64_t>("SELECT 41 + ?", Args(1)), 42);
  ExpectNothingLeaked();
}

}  // namespace
}  // namespace mysql
