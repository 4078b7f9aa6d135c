/*
 * Checks the named statement classes in two stages. Static assertions run the marker counter, the
 * text check and the field counts while the code compiles, so a broken rule there stops the build.
 * The fixture then runs constant statements against a MySQL database that the suite creates once.
 * The tables are shared between tests, the states table is emptied before each one, and after each
 * one the pool must have no connection lent out.
 */
#include "mysql/statement_kinds.hpp"

#include <gtest/gtest.h>

#include <boost/pfr/ops.hpp>
#include <chrono>
#include <thread>

#include "mysql/pool.hpp"
#include "mysql/testing/test_database.hpp"

namespace mysql {
namespace {

using namespace std::chrono_literals;
using detail::FindTextProblem;
using detail::TextProblem;

// ---- What the compile-time check accepts and refuses ----

static_assert(detail::CountMarkers("SELECT ? FROM t WHERE a = ? LIMIT ? OFFSET ?").count == 4);
// The first three marks are hidden by the three kinds of quote, so only the one after `a =`
// counts.
static_assert(detail::CountMarkers("SELECT '?', \"?\", `?` FROM t WHERE a = ?").count == 1);
// The backslash makes the scan step over the quote behind it, so the second text ends at its last
// quote and the mark in between stays hidden.
static_assert(detail::CountMarkers("SELECT 'it''s ?', 'a\\'?' WHERE b = ?").count == 1);
static_assert(detail::CountMarkers("SELECT 1 -- why?\n, ? # what?\n /* ? */ , ?").count == 2);
static_assert(detail::CountMarkers("SELECT 1--?\n").count == 1);  // "--" needs a blank after it
static_assert(detail::CountMarkers("SELECT CONCAT('%', ?, '%')").count == 1);
// An open quote or comment runs to the end of the text and clears `terminated`, which
// FindTextProblem looks at before it compares the counts.
static_assert(!detail::CountMarkers("SELECT 'open ?").terminated);
static_assert(!detail::CountMarkers("SELECT 1 /* open ?").terminated);

static_assert(FindTextProblem("-- name: GetX :one\nSELECT ?\n", ":one", 1) == TextProblem::kNone);
static_assert(FindTextProblem("-- name: GetX :one\nSELECT ?\n", ":one", 2) ==
              TextProblem::kMarkerCount);
static_assert(FindTextProblem("-- name: GetX :one\nSELECT ?\n", ":many", 1) ==
              TextProblem::kWrongKind);
// The kind is compared whole, so :exec does not pass as the beginning of :execresult.
static_assert(FindTextProblem("-- name: GetX :exec\nDO 1\n", ":execresult", 0) ==
              TextProblem::kWrongKind);
// With the name left out, what follows the prefix is `:one`, which has no blank to split a name
// from a kind.
static_assert(FindTextProblem("-- name: :one\nSELECT 1\n", ":one", 0) == TextProblem::kWrongKind);
static_assert(FindTextProblem("SELECT ?\n", ":one", 1) == TextProblem::kNoNameLine);
// The prefix is right, but without any newline there is no name line to cut out; this is found
// before the final newline is looked for.
static_assert(FindTextProblem("-- name: GetX :one", ":one", 0) == TextProblem::kNoNameLine);
static_assert(FindTextProblem("-- name: GetX :one\nSELECT ?", ":one", 1) ==
              TextProblem::kNoFinalNewline);
// The open quote swallows the only marker, so the count of 0 would match the 0 expected; only the
// open quote refuses this text.
static_assert(FindTextProblem("-- name: GetX :one\nSELECT '?\n", ":one", 0) ==
              TextProblem::kUnterminated);

// An array and not a string_view, because JoinText takes references to arrays to know each length
// at compile time.
constexpr char kPlaceColumns[] = "SELECT id, name\nFROM states\n";
// JoinText puts nothing between the pieces, so each piece has to bring its own newline.
constexpr auto kJoined = JoinText("-- name: GetX :many\n", kPlaceColumns, "WHERE id = ?\n");
// The joined array is four characters longer than the text (three dropped NULs and one more), so
// view() must stop at `size` for this to be equal.
static_assert(kJoined.view() ==
              "-- name: GetX :many\nSELECT id, name\nFROM states\nWHERE id = ?\n");
static_assert(FindTextProblem(kJoined.view(), ":many", 1) == TextProblem::kNone);

struct TwoFields {
  std::int32_t A;
  std::string B;
};

// A static member is no field of the record, so this still counts two, the number of keys that
// CheckKeys asks for.
struct KeyedFields {
  std::int32_t A;
  std::string B;
  static constexpr std::string_view kKeys[] = {"a", "b"};
};

// An enumerated text: takes text as delivered and refuses everything else.
class Kind {
 public:
  // The bytes are assigned to a string of its own, so a Kind does not depend on the row it was
  // read from. A NULL is not Bytes and ends in the error below.
  base::Result<void> Scan(const Value& src) {
    if (const auto* bytes = std::get_if<Bytes>(&src)) {
      text_ = bytes->data;
      return {};
    }
    return base::Fail(std::string("unsupported scan type for Kind: ") + std::string(TypeName(src)));
  }
  Value ToValue() const { return text_; }

 private:
  std::string text_;
};

// The order must follow the select list `id, name, shortform, enqform`. Swapping the two nullable
// fields would still compile and would fill each with the other's column.
struct State {
  std::int32_t ID;
  std::string Name;
  NullString Shortform;
  NullString Enqform;
};
static_assert(detail::ParamCount<NoParams>() == 0);
static_assert(detail::ParamCount<std::int32_t>() == 1);
static_assert(detail::ParamCount<NullString>() == 1, "a nullable value fills one marker");
static_assert(detail::ParamCount<Kind>() == 1);
static_assert(detail::ParamCount<KeyedFields>() == 2, "keys are no fields");
static_assert(detail::ParamCount<TwoFields>() == 2);
static_assert(detail::ColumnCount<Value>() == 1);
static_assert(detail::ColumnCount<State>() == 4);

// ---- The four kinds against the database ----

struct CreateStateParams {
  std::string Name;
  NullString Shortform;
  NullString Enqform;
};

// Limit comes first because the statement says LIMIT ? OFFSET ?. Both are the same type, so the
// compile-time check cannot notice a swap.
struct ListStatesParams {
  std::int32_t Limit;
  std::int32_t Offset;
};

// A state read with a plain shortform, which must not be NULL.
struct StrictState {
  std::int32_t ID;
  std::string Name;
  std::string Shortform;
  NullString Enqform;
};

// The two patterns are untyped so that one statement can be tried with a text and with a number.
struct PatternParams {
  Value CONCAT;
  Value CONCAT_2;
  std::int32_t Limit;
  std::int32_t Offset;
};

struct PatternRow {
  Value First;
  Value Second;
  std::int64_t Limit;
  std::int64_t Offset;
};

struct TypedDocument {
  std::int32_t ID;
  Kind Type;
};

constexpr ExecResultStmt<CreateStateParams> kCreateState(R"sql(-- name: CreateState :execresult
INSERT INTO states (name, shortform, enqform) VALUES (?, ?, ?)
)sql");

constexpr ExecStmt<std::int32_t> kDeleteState(R"sql(-- name: DeleteState :exec
DELETE FROM states WHERE id = ?
)sql");

constexpr OneStmt<State, std::int32_t> kGetState(R"sql(-- name: GetState :one
SELECT id, name, shortform, enqform FROM states WHERE id = ? LIMIT 1
)sql");

// There is no LIMIT here, so a pattern can match several rows and the test can see that one is
// taken; ORDER BY id settles which one is first.
constexpr OneStmt<State, std::string> kGetStateByName(R"sql(-- name: GetStateByName :one
SELECT id, name, shortform, enqform FROM states WHERE name LIKE ? ORDER BY id
)sql");

constexpr OneStmt<std::int64_t> kCountStates(R"sql(-- name: CountStates :one
SELECT COUNT(*) FROM states
)sql");

// MAX over no rows is NULL, which COALESCE turns into 0, so a document without items still gives
// one row with a number.
constexpr OneStmt<Value, std::int32_t> kGetMaxItemNumber(R"sql(-- name: GetMaxItemNumber :one
SELECT COALESCE(MAX(item_number), 0) AS max_item_number FROM line_items WHERE document_id = ?
)sql");

constexpr ManyStmt<State, ListStatesParams> kListStates(R"sql(-- name: ListStates :many
SELECT id, name, shortform, enqform FROM states ORDER BY name LIMIT ? OFFSET ?
)sql");

constexpr ManyStmt<State> kGetAllStates(R"sql(-- name: GetAllStates :many
SELECT id, name, shortform, enqform FROM states ORDER BY name
)sql");

constexpr ManyStmt<StrictState> kGetAllStatesStrictly(R"sql(-- name: GetAllStatesStrictly :many
SELECT id, name, shortform, enqform FROM states ORDER BY id
)sql");

// No table is read, so each column shows what its marker was bound to. The backquotes are needed
// for `limit`, a reserved word.
constexpr OneStmt<PatternRow, PatternParams> kEchoPatterns(R"sql(-- name: EchoPatterns :one
SELECT CONCAT('%', ?, '%') AS first, CONCAT('%', ?, '%') AS second, ? AS `limit`, ? AS `offset`
)sql");

// Generated ids are positive, so -s.id matches no document and the left join gives one row per
// state with a NULL type.
constexpr ManyStmt<TypedDocument> kGetTypesOfNoDocument(R"sql(-- name: GetTypesOfNoDocument :many
SELECT s.id, d.type FROM states s LEFT JOIN documents d ON d.id = -s.id ORDER BY s.id
)sql");

constexpr ManyStmt<std::int64_t, std::int32_t> kSlowMany(R"sql(-- name: SlowMany :many
SELECT SLEEP(?)
)sql");

constexpr OneStmt<std::int64_t, std::int32_t> kSlowOne(R"sql(-- name: SlowOne :one
SELECT SLEEP(?)
)sql");

const base::Context kBackground = base::Context::Background();

constexpr const char* kTables[] = {
    "CREATE TABLE states (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(100) NOT NULL,"
    " shortform VARCHAR(20) NULL, enqform VARCHAR(20) NULL)",
    "CREATE TABLE line_items (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
    " item_number INT NOT NULL, document_id INT NOT NULL)",
    "CREATE TABLE documents (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
    " type VARCHAR(20) NOT NULL)",
};

class StatementKindsTest : public ::testing::Test {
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
    for (const char* table : kTables) {
      if (auto created = pool_->ExecContext(kBackground, table, {}); !created) {
        setup_error_ = created.error().message();
        // SetUp takes a missing pool as the sign of a failed setup, so a half-made schema stops
        // each test with this message.
        pool_.reset();
        return;
      }
    }
  }
  static void TearDownTestSuite() {
    // The pool is let go before the database that its connections point at.
    pool_.reset();
    database_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(pool_) << "no test database: " << setup_error_;
    ASSERT_TRUE(pool_->ExecContext(kBackground, "DELETE FROM states", {}).has_value());
  }
  void TearDown() override {
    // Open minus idle is the number of connections in use, so equal counts mean that each one was
    // given back, also after a failed scan or an aborted statement.
    EXPECT_EQ(pool_->OpenCount(), pool_->IdleCount()) << "a connection is still lent out";
  }

  // Adds a row through the statement under test. After a failure, already recorded here, it gives
  // 0, an id that AUTO_INCREMENT does not hand out.
  static std::int32_t AddState(std::string name, NullString shortform, NullString enqform = {}) {
    const auto created =
        kCreateState.Run(*pool_, kBackground, {std::move(name), std::move(shortform), enqform});
    EXPECT_TRUE(created.has_value()) << created.error().message();
    return created ? static_cast<std::int32_t>(created->last_insert_id) : 0;
  }

  static std::unique_ptr<testing::TestDatabase> database_;
  static std::shared_ptr<Pool> pool_;
  static std::string setup_error_;
};

std::unique_ptr<testing::TestDatabase> StatementKindsTest::database_;
std::shared_ptr<Pool> StatementKindsTest::pool_;
std::string StatementKindsTest::setup_error_;

TEST_F(StatementKindsTest, ExecAndExecResultRunForTheirEffect) {
  // The enqform holds a text with its valid flag clear. It has to be stored as NULL, which the
  // empty last field of the expected State confirms.
  const auto created =
      kCreateState.Run(*pool_, kBackground, {"Victoria", {"VIC", true}, {"ignored", false}});
  ASSERT_TRUE(created.has_value()) << created.error().message();
  EXPECT_GT(created->last_insert_id, 0);
  EXPECT_EQ(created->rows_affected, 1);
  const auto id = static_cast<std::int32_t>(created->last_insert_id);

  const auto stored = kGetState.Run(*pool_, kBackground, id);
  ASSERT_TRUE(stored.has_value()) << stored.error().message();
  // State has no operator== of its own, so the records are compared field by field.
  EXPECT_TRUE(boost::pfr::eq(*stored, State{id, "Victoria", {"VIC", true}, {}}));

  ASSERT_TRUE(kDeleteState.Run(*pool_, kBackground, id).has_value());
  EXPECT_TRUE(kDeleteState.Run(*pool_, kBackground, id).has_value()) << "matching nothing is fine";
  EXPECT_EQ(kCountStates.Run(*pool_, kBackground).value_or(-1), 0);
}

TEST_F(StatementKindsTest, OneGivesTheFirstRowOrTheNoRowsError) {
  const std::int32_t first = AddState("Queensland", {"QLD", true});
  AddState("Queenstown", {});

  // The pattern matches Queensland and Queenstown; Queensland was added first and has the lower
  // id.
  const auto found = kGetStateByName.Run(*pool_, kBackground, "Queens%");
  ASSERT_TRUE(found.has_value()) << found.error().message();
  EXPECT_EQ(found->ID, first) << "the first of two rows";

  const auto missing = kGetState.Run(*pool_, kBackground, first + 100);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().Is(kNoRows)) << missing.error().message();

  // Scalars: a count without parameters, an untyped value as delivered.
  EXPECT_EQ(kCountStates.Run(*pool_, kBackground).value_or(-1), 2);
  // No line item is ever added, so the 0 comes from COALESCE, and the untyped result holds it as
  // an int64.
  const auto max_item = kGetMaxItemNumber.Run(*pool_, kBackground, 12345);
  ASSERT_TRUE(max_item.has_value()) << max_item.error().message();
  EXPECT_EQ(*max_item, Value(std::int64_t{0}));
}

TEST_F(StatementKindsTest, ManyListsEveryRowInOrderAndNeverANullList) {
  AddState("Tasmania", {"TAS", true});
  AddState("New South Wales", {"NSW", true}, {"N", true});
  AddState("Northern Territory", {});

  struct Case {
    const char* what;
    ListStatesParams page;
    std::vector<std::string> names;
  };
  // The states were added out of order, so the order seen is that of ORDER BY name. The second
  // page skips two of the three names and has only Tasmania left, although its limit is 2.
  const Case cases[] = {
      {"all", {10, 0}, {"New South Wales", "Northern Territory", "Tasmania"}},
      {"second page", {2, 2}, {"Tasmania"}},
      {"limit 0", {0, 0}, {}},
      {"offset past the end", {5, 10}, {}},
  };
  for (const Case& c : cases) {
    const auto states = kListStates.Run(*pool_, kBackground, c.page);
    ASSERT_TRUE(states.has_value()) << c.what << ": " << states.error().message();
    std::vector<std::string> names;
    for (const State& state : *states) names.push_back(state.Name);
    EXPECT_EQ(names, c.names) << c.what;
  }
  const auto all = kGetAllStates.Run(*pool_, kBackground);  // no markers: a text query
  ASSERT_TRUE(all.has_value()) << all.error().message();
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].Enqform, (NullString{"N", true}));
  EXPECT_EQ((*all)[1].Shortform, NullString{});
}

TEST_F(StatementKindsTest, ABadRowFailsTheWholeListAndReturnsNoRows) {
  // In id order the bad row lies between two good ones, so Western Australia is already in the
  // list when the scan fails, and still must not come back.
  AddState("Western Australia", {"WA", true});
  AddState("Jervis Bay", {});  // its NULL shortform cannot go into a plain field
  AddState("South Australia", {"SA", true});
  const auto strict = kGetAllStatesStrictly.Run(*pool_, kBackground);
  ASSERT_FALSE(strict.has_value());
  // Columns are counted from 0, which makes shortform, the third, column 2.
  EXPECT_EQ(strict.error().message(),
            "scan error on column 2 (\"shortform\"): converting NULL to text is unsupported");

  // A NULL reaches a Scanner field, which decides itself and here refuses it.
  const auto typed = kGetTypesOfNoDocument.Run(*pool_, kBackground);
  ASSERT_FALSE(typed.has_value());
  EXPECT_EQ(typed.error().message(),
            "scan error on column 1 (\"type\"): unsupported scan type for Kind: <nil>");
  // The scan error wraps the one that Kind returned, so a caller can still reach the field's own
  // message without the column in front.
  ASSERT_NE(typed.error().cause(), nullptr);
  EXPECT_EQ(typed.error().cause()->message(), "unsupported scan type for Kind: <nil>");
}

TEST_F(StatementKindsTest, ParameterRecordsBindInFieldOrder) {
  const auto echoed = kEchoPatterns.Run(*pool_, kBackground,
                                        {Value(std::string("a")), Value(std::string("a")), 7, 3});
  ASSERT_TRUE(echoed.has_value()) << echoed.error().message();
  EXPECT_EQ(echoed->First, Value(Bytes{"%a%"}));
  EXPECT_EQ(echoed->Second, Value(Bytes{"%a%"}));
  EXPECT_EQ(echoed->Limit, 7);
  EXPECT_EQ(echoed->Offset, 3);

  // Equal patterns cannot show a swap, so this run binds different ones. The number 2 becomes text
  // in CONCAT and comes back as bytes.
  const auto distinct = kEchoPatterns.Run(*pool_, kBackground,
                                          {Value(std::string("x")), Value(std::int64_t{2}), 1, 2});
  ASSERT_TRUE(distinct.has_value()) << distinct.error().message();
  EXPECT_EQ(distinct->First, Value(Bytes{"%x%"}));
  EXPECT_EQ(distinct->Second, Value(Bytes{"%2%"}));
}

// The statement as the server shows it while it runs, once it shows up.
std::string RunningStatement(Querier& db, std::string_view name) {
  // Polls up to 200 times, 20 ms apart, so for some four seconds; the empty text given after that
  // fails the caller's starts_with check.
  for (int i = 0; i < 200; ++i) {
    std::string info;
    if (db.QueryRowContext(kBackground,
                           "SELECT INFO FROM information_schema.PROCESSLIST "
                           "WHERE INFO LIKE CONCAT('-- name: ', ?, '%') AND DB = DATABASE() AND "
                           "ID <> CONNECTION_ID()",
                           Args(name))
            .Scan(info)) {
      return info;
    }
    std::this_thread::sleep_for(20ms);
  }
  return "";
}

TEST_F(StatementKindsTest, AnEndedContextAbortsTheStatementAndReturnsNoResult) {
  // Cancelled while the server runs it; the text it shows starts with the
  // statement's name line.
  auto [ctx, cancel] = base::Context::WithCancel(kBackground);
  base::Result<std::vector<std::int64_t>> slow = base::Fail("not run");
  // `slow` starts as an error, is written by this thread and is read only after join, so the two
  // threads never touch it at once. The thread keeps its own copy of ctx.
  std::jthread caller([&, ctx = ctx] { slow = kSlowMany.Run(*pool_, ctx, 30); });
  const std::string running = RunningStatement(*pool_, "SlowMany");
  // Cancelling waits until the server has shown the statement, so that this tests an abort in the
  // middle and not a refusal at the start.
  cancel();
  caller.join();
  // The comparison stops at the bracket, so it does not depend on how the server shows the bound
  // value.
  EXPECT_TRUE(running.starts_with("-- name: SlowMany :many\nSELECT SLEEP(")) << running;
  ASSERT_FALSE(slow.has_value());
  EXPECT_TRUE(slow.error().Is(base::kCanceled)) << slow.error().message();

  auto [short_ctx, unused] = base::Context::WithTimeout(kBackground, 100ms);
  const auto timed_out = kSlowOne.Run(*pool_, short_ctx, 30);
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_TRUE(timed_out.error().Is(base::kDeadlineExceeded)) << timed_out.error().message();

  EXPECT_EQ(kCountStates.Run(*pool_, kBackground).value_or(-1), 0) << "the pool goes on";
}

}  // namespace
}  // namespace mysql
