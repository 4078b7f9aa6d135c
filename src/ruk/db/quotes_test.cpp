// The quote follow-up's statements against the test server. Quotes are
// placed relative to the server's CURRENT_DATE, as the listings see them.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/pfr/core.hpp>
#include <map>
#include <stdexcept>

#include "mysql/pool.hpp"
#include "mysql/testing/test_database.hpp"
#include "ruk/db/db.hpp"

namespace ruk::db {
namespace {

using base::DateTime;
using ::testing::HasSubstr;

// The context handed to the statements the tests and fixtures send; it is shared because no test
// varies it.
const base::Context kBackground = base::Context::Background();

// Ends the test with `what` and the error when a fixture step fails.
template <typename T>
T Must(base::Result<T> result, std::string_view what) {
  // Thrown rather than asserted: googletest's ASSERT macros return from a void function, so they
  // cannot be used in helpers that return a value. An exception leaves the test from whatever
  // depth the helper was called at, and googletest reports it as a failure.
  if (!result) throw std::runtime_error(fmt::format("{}: {}", what, result.error().message()));
  // A Result<void> has nothing to dereference, so this branch is compiled out for it; otherwise
  // the value is moved out of the local result, which is about to go.
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Moves the instant by whole 24-hour days and builds the result from the instant alone, so the
// zone of `t` is not handed on. That suits the UTC midnights it is used with: -30 from a midnight
// is the midnight thirty dates earlier.
DateTime AddDays(const DateTime& t, int days) {
  return DateTime(t.Instant() + std::chrono::days(days));
}

// A quote and the rows it hangs on, each made for it alone.
struct PlacedQuote {
  // Kept so that tests can record a reminder under this id and check that it is not taken for the
  // quote's.
  std::int32_t quote_id = 0;     // quotes.id
  std::int32_t document_id = 0;  // the quote's identity
  std::int32_t enquiry_id = 0;
  // Both this and `contact_id` are ids in `users`, so the table alone does not tell which person
  // is meant.
  std::int32_t owner_id = 0;
  std::int32_t contact_id = 0;
};

// The defaults make a quote that the expiring listings select: last valid day today, enquiry
// status 5. Tests name just the fields they vary; designated initializers must follow the order of
// declaration here, so reordering the fields breaks their calls.
struct QuoteFixture {
  // 0 is a quote still valid today, 7 one that ends in a week, -1 one whose last day was
  // yesterday.
  int valid_offset = 0;  // days from the server's CURRENT_DATE
  int status = 5;
  std::string owner_username = "jdoe";
  std::string title = "ENQ-1";
  std::string contact_first_name = "Ann";
  std::string contact_email = "ann@example.com";
};

// Writes rows with plain SQL, not through the statements under test, except that reminders are
// left to the tests. A failed step throws through Must. The pool is borrowed and has to outlive
// the object.
class Fixtures {
 public:
  explicit Fixtures(mysql::Pool& pool) : pool_(pool) {}

  // Empties the tables the statements read. Document ids then start at 1000,
  // far from the ids of `quotes`, so that a reminder stored under a quote's
  // own id names no document.
  void Clear() {
    // TRUNCATE also sets a table's AUTO_INCREMENT back to 1 in MySQL, so `quotes` ids count from 1
    // after every Clear.
    for (const char* table : {"quotes", "documents", "enquiries", "users", "quote_reminders"}) {
      Exec(fmt::format("TRUNCATE TABLE {}", table));
    }
    // Has to follow the truncation, which would otherwise reset the counter to 1 and let document
    // ids coincide with `quotes` ids.
    Exec("ALTER TABLE documents AUTO_INCREMENT = 1000");
  }

  // Inserts in order of dependence: the document needs the owner's id, the enquiry both people's,
  // and the quote the document's and the enquiry's. Since nothing is shared between two calls, a
  // test can delete or blank one quote's owner or contact without touching another quote.
  PlacedQuote Add(const QuoteFixture& fixture) {
    PlacedQuote placed;
    placed.owner_id = AddUser(fixture.owner_username, "Owner", "owner@example.com");
    placed.contact_id = AddUser("contact", fixture.contact_first_name, fixture.contact_email);
    placed.document_id = Insert(
        "INSERT INTO documents (type, created, user_id, doc_page_count, ruk_reference, "
        "pdf_filename, pdf_created_at, pdf_created_by_user_id, revision, email_sent_at, "
        "email_sent_by_user_id) VALUES ('quote', NOW(), ?, 1, 'Q-1', 'q.pdf', NOW(), ?, 0, NOW(), "
        "?)",
        mysql::Args(placed.owner_id, placed.owner_id, placed.owner_id));
    // The contact made above goes into `contact_user_id`, the column the listings join to `users`;
    // the `contact_id` column gets a fixed 1 and plays no part in them. `user_id` is the owner
    // here too, but the listings take the owner from the document.
    placed.enquiry_id = Insert(
        "INSERT INTO enquiries (created, title, user_id, customer_id, contact_id, contact_user_id, "
        "state_id, country_id, principle_id, status_id, comments, principle_code, gst, posted, "
        "archived) VALUES (NOW(), ?, ?, 1, 1, ?, 1, 1, 1, ?, '', 1, 0, 0, 0)",
        mysql::Args(fixture.title, placed.owner_id, placed.contact_id, fixture.status));
    // The server computes both dates, so the client's clock and zone do not matter. A negative
    // count works with DATE_ADD: -1 gives yesterday. The issue date stays 30 days back, so an
    // offset of -60 ends before it was issued, which the listings do not look at.
    placed.quote_id = Insert(
        "INSERT INTO quotes (document_id, enquiry_id, date_issued, valid_until) VALUES (?, ?, "
        "DATE_SUB(CURRENT_DATE, INTERVAL 30 DAY), DATE_ADD(CURRENT_DATE, INTERVAL ? DAY))",
        mysql::Args(placed.document_id, placed.enquiry_id, fixture.valid_offset));
    return placed;
  }

  // The server's current date, read as the listings read dates.
  DateTime Today() {
    // Adding a bound 0 days leaves the date unchanged, but gives the query a date expression and
    // an argument like those in the listings' conditions.
    DateTime today;
    Must(pool_
             .QueryRowContext(kBackground, "SELECT DATE_ADD(CURRENT_DATE, INTERVAL ? DAY)",
                              mysql::Args(0))
             .Scan(today),
         "reading CURRENT_DATE");
    return today;
  }

  // The SQL text doubles as the label of the error, so a failed step names its own statement.
  void Exec(std::string_view sql, std::span<const mysql::Value> args = {}) {
    Must(pool_.ExecContext(kBackground, sql, args), sql);
  }

 private:
  // User names are not kept unique: two default quotes insert "jdoe" twice and "contact" twice.
  // Rows are told apart by the returned id.
  std::int32_t AddUser(const std::string& username, const std::string& first_name,
                       const std::string& email) {
    return Insert(
        "INSERT INTO users (username, first_name, last_name, email, type, enabled, archived) "
        "VALUES (?, ?, 'Smith', ?, 'user', 1, 0)",
        mysql::Args(username, first_name, email));
  }

  // For tables with a generated key: the id comes from the insert's own result, so no second query
  // has to find the row. It is narrowed to the 32 bits the row structs use.
  std::int32_t Insert(std::string_view sql, std::span<const mysql::Value> args) {
    return static_cast<std::int32_t>(
        Must(pool_.ExecContext(kBackground, sql, args), sql).last_insert_id);
  }

  mysql::Pool& pool_;
};

// Lets one table of cases run over the four listings; List turns a value into the call and Name
// into the label of a failure.
enum class Listing { kExpiringSoon, kExpiringSoonOnDay, kRecentlyExpired, kRecentlyExpiredOnDay };

// There is no default label, so a compiler can warn when a new enumerator is left out; the last
// return covers values outside the enumeration.
std::string_view Name(Listing listing) {
  switch (listing) {
    case Listing::kExpiringSoon:
      return "GetExpiringSoonQuotes";
    case Listing::kExpiringSoonOnDay:
      return "GetExpiringSoonQuotesOnDay";
    case Listing::kRecentlyExpired:
      return "GetRecentlyExpiredQuotes";
    case Listing::kRecentlyExpiredOnDay:
      return "GetRecentlyExpiredQuotesOnDay";
  }
  return "?";
}

// The four row types share their fields; tests compare them as one.
using ListedQuote = GetExpiringSoonQuotesRow;

// An error passes through as it is. On success the rows are copied into the common type, so what
// comes back owns its text and no longer depends on an arena.
template <typename Row>
base::Result<std::vector<ListedQuote>> AsListed(base::Result<std::vector<Row>> rows) {
  if (!rows) return base::Fail(rows.error());
  std::vector<ListedQuote> listed(rows->size());
  for (std::size_t i = 0; i < rows->size(); ++i) {
    // The `Listing` tag makes the row types unrelated, so they cannot be assigned directly. The
    // tied fields are assigned by position instead, which relies on the shared field order; a
    // string_view field is copied into a std::string.
    boost::pfr::structure_tie(listed[i]) = boost::pfr::structure_tie((*rows)[i]);
  }
  return listed;
}

// A listing's rows; with `text`, read as rows that view their text kept
// there, as the quote follow-up reads them.
base::Result<std::vector<ListedQuote>> List(const Queries& queries, Listing listing,
                                            const mysql::Value& days,
                                            base::TextArena* text = nullptr) {
  // `days` stays a mysql::Value so that tests can pass a string or NULL as well as a number.
  // AsListed also gives both arms of each conditional the same type, whichever overload was
  // called.
  switch (listing) {
    case Listing::kExpiringSoon:
      return text ? AsListed(queries.GetExpiringSoonQuotes(kBackground, days, *text))
                  : AsListed(queries.GetExpiringSoonQuotes(kBackground, days));
    case Listing::kExpiringSoonOnDay:
      return text ? AsListed(queries.GetExpiringSoonQuotesOnDay(kBackground, days, *text))
                  : AsListed(queries.GetExpiringSoonQuotesOnDay(kBackground, days));
    case Listing::kRecentlyExpired:
      return text ? AsListed(queries.GetRecentlyExpiredQuotes(kBackground, days, *text))
                  : AsListed(queries.GetRecentlyExpiredQuotes(kBackground, days));
    case Listing::kRecentlyExpiredOnDay:
      return text ? AsListed(queries.GetRecentlyExpiredQuotesOnDay(kBackground, days, *text))
                  : AsListed(queries.GetRecentlyExpiredQuotesOnDay(kBackground, days));
  }
  return base::Fail("unknown listing");
}

// Keeps the order of the rows, so comparing the ids checks the listing's order along with its
// contents.
std::vector<std::int32_t> DocumentIDs(const std::vector<ListedQuote>& rows) {
  std::vector<std::int32_t> ids;
  for (const ListedQuote& row : rows) ids.push_back(row.DocumentID);
  return ids;
}

// The database and its pool are made once and shared by the tests of this suite; what keeps the
// tests apart is that SetUp empties the tables. A test that altered the schema would affect those
// after it.
class QuoteQueriesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string schema[] = {RUK_SCHEMA_SQL};
    auto database = mysql::testing::TestDatabase::Create(schema);
    // Reported by each test's SetUp: a failure here would skip the tests.
    if (!database) {
      setup_error_ = database.error().message();
      return;
    }
    // The pool is opened from the database, so it comes second here and is dropped first in
    // TearDownTestSuite.
    database_ = std::move(*database);
    pool_ = database_->OpenPool();
  }
  static void TearDownTestSuite() {
    pool_.reset();
    database_.reset();
  }
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, yet googletest still calls TearDown, which is
    // why that one checks the pool for null.
    ASSERT_TRUE(pool_) << "no test database: " << setup_error_;
    fixtures_.emplace(*pool_);
    fixtures_->Clear();
  }
  void TearDown() override {
    if (pool_) {
      // A connection in use counts as open but not as idle, so a result set left unclosed would
      // show as, say, 1 open and 0 idle. The check runs after each test, the ones with failed
      // expectations included.
      EXPECT_EQ(pool_->OpenCount(), pool_->IdleCount()) << "a connection is still lent out";
    }
  }

  Queries queries() const { return New(*pool_); }

  // The id goes in unchecked, which lets tests pass either a document id or a `quotes` id. The
  // reminder is recorded without a user name.
  void AddReminder(std::int32_t quote_id, std::int32_t kind, const DateTime& sent) {
    Must(queries().InsertQuoteReminder(kBackground, {quote_id, kind, sent, {}}),
         "recording a reminder");
  }

  // Optional because Fixtures needs a pool to refer to, and that exists only once the suite has
  // been set up.
  std::optional<Fixtures> fixtures_;

  static std::unique_ptr<mysql::testing::TestDatabase> database_;
  static std::shared_ptr<mysql::Pool> pool_;
  static std::string setup_error_;
};

std::unique_ptr<mysql::testing::TestDatabase> QuoteQueriesTest::database_;
std::shared_ptr<mysql::Pool> QuoteQueriesTest::pool_;
std::string QuoteQueriesTest::setup_error_;

TEST_F(QuoteQueriesTest, EachListingKeepsItsWindowOfDaysAndItsOrder) {
  // Maps each document id back to its offset, so that the expected lists can be written in days
  // although the ids are generated.
  std::map<std::int32_t, int> offset_of;
  // The offsets are jumbled so that neither insertion order nor id order can pass for the order by
  // date. They include both sides of the edges tested: 7 and 8 ahead, 60 and 61 back, and -1, 0
  // and 1 around today.
  for (const int offset : {9, -62, 0, -3, 8, -61, 1, -60, 5, -59, -8, 7, -7, -1}) {
    offset_of[fixtures_->Add({.valid_offset = offset}).document_id] = offset;
  }
  struct Case {
    Listing listing;
    std::int64_t days;
    std::vector<int> offsets;  // in the order listed
  };
  // Windows include their far end: 7 days ahead lists 0 to 7 but not 8, and 60 days back lists -60
  // but not -61. Today counts as still valid, so expired listings begin at -1 and a count of 0
  // gives them nothing. Both directions list the quote nearest today first: 0, 1, 5, 7 and -1, -3,
  // -7.
  const Case cases[] = {
      {Listing::kExpiringSoon, 7, {0, 1, 5, 7}},
      {Listing::kExpiringSoon, 8, {0, 1, 5, 7, 8}},
      {Listing::kExpiringSoon, 0, {0}},
      {Listing::kExpiringSoonOnDay, 0, {0}},
      {Listing::kExpiringSoonOnDay, 1, {1}},
      {Listing::kExpiringSoonOnDay, 7, {7}},
      {Listing::kExpiringSoonOnDay, 8, {8}},
      {Listing::kExpiringSoonOnDay, 2, {}},
      {Listing::kRecentlyExpired, 60, {-1, -3, -7, -8, -59, -60}},
      {Listing::kRecentlyExpired, 61, {-1, -3, -7, -8, -59, -60, -61}},
      {Listing::kRecentlyExpired, 1, {-1}},
      {Listing::kRecentlyExpired, 0, {}},
      {Listing::kRecentlyExpiredOnDay, 60, {-60}},
      {Listing::kRecentlyExpiredOnDay, 61, {-61}},
      {Listing::kRecentlyExpiredOnDay, 3, {-3}},
      {Listing::kRecentlyExpiredOnDay, 7, {-7}},
      {Listing::kRecentlyExpiredOnDay, 1, {-1}},
      {Listing::kRecentlyExpiredOnDay, 0, {}},
  };
  for (const Case& c : cases) {
    const auto rows = List(queries(), c.listing, c.days);
    ASSERT_TRUE(rows.has_value()) << Name(c.listing) << ": " << rows.error().message();
    std::vector<int> offsets;
    // `at` throws for a document that was not placed here, so a stray row ends the test instead of
    // being read as offset 0.
    for (const std::int32_t id : DocumentIDs(*rows)) offsets.push_back(offset_of.at(id));
    EXPECT_EQ(offsets, c.offsets) << Name(c.listing) << " " << c.days;
  }
}

TEST_F(QuoteQueriesTest, ARowCarriesTheQuotesDocumentPeopleAndDates) {
  // The outer blanks, the tab, the percent sign and the non-ASCII letter show that text comes back
  // unchanged: not trimmed, not treated as a format and not re-encoded.
  const QuoteFixture fixture{.owner_username = "mary-ann",
                             .title = "ENQ 100% ",
                             .contact_first_name = " Zoë\t",
                             .contact_email = " zoe@example.com "};
  QuoteFixture expiring = fixture;
  // With one quote ending today and one that ended yesterday, the day counts below give every
  // listing exactly one row: 0 for the expiring pair and 1 for the expired pair.
  expiring.valid_offset = 0;
  QuoteFixture expired = fixture;
  expired.valid_offset = -1;
  const PlacedQuote today_quote = fixtures_->Add(expiring);
  const PlacedQuote yesterday_quote = fixtures_->Add(expired);
  // If the two ids were equal, the DocumentID check below could not tell which one the listing
  // returned. After Clear they are 1 and 1000 for the first quote.
  ASSERT_NE(today_quote.quote_id, today_quote.document_id);
  const DateTime today = fixtures_->Today();

  struct Case {
    Listing listing;
    std::int64_t days;
    PlacedQuote placed;
    int offset;
  };
  // Each listing read both ways: rows holding their text, and rows viewing
  // it in an arena.
  for (const bool views : {false, true}) {
    for (const Case& c : {Case{Listing::kExpiringSoon, 0, today_quote, 0},
                          Case{Listing::kExpiringSoonOnDay, 0, today_quote, 0},
                          Case{Listing::kRecentlyExpired, 1, yesterday_quote, -1},
                          Case{Listing::kRecentlyExpiredOnDay, 1, yesterday_quote, -1}}) {
      // A new arena for each read; it goes unused when the rows hold their own text.
      base::TextArena text;
      const auto rows = List(queries(), c.listing, c.days, views ? &text : nullptr);
      ASSERT_TRUE(rows.has_value()) << Name(c.listing) << ": " << rows.error().message();
      ASSERT_EQ(rows->size(), 1u) << Name(c.listing);
      const ListedQuote& row = rows->front();
      SCOPED_TRACE(std::string(Name(c.listing)) + (views ? ", viewing its text" : ""));
      EXPECT_EQ(row.DocumentID, c.placed.document_id);
      EXPECT_EQ(row.Username, "mary-ann");
      EXPECT_EQ(row.EnquiryID, c.placed.enquiry_id);
      EXPECT_EQ(row.EnquiryRef, "ENQ 100% ");
      EXPECT_EQ(row.CustomerName, " Zoë\t");
      EXPECT_EQ(row.CustomerEmail, " zoe@example.com ");
      EXPECT_EQ(row.DateIssued, AddDays(today, -30));
      EXPECT_EQ(row.ValidUntil, AddDays(today, c.offset));
      EXPECT_EQ(row.ValidUntil.ZoneOf(), nullptr) << "read as UTC";
      EXPECT_EQ(row.LatestReminderType, 0);
      EXPECT_EQ(row.LatestReminderSentTime, DateTime::FromCivil(1970, 1, 1));
    }
  }
}

TEST_F(QuoteQueriesTest, OnlyQuotesOfEnquiriesWithStatusFiveAreListed) {
  std::map<std::pair<int, int>, std::int32_t> document_of;  // (status, offset)
  // Statuses 4 and 6 sit on either side of 5, so a condition such as "at least 5" or "at most 5"
  // would let one of them through. Each status gets a quote in every window, which leaves the
  // status as the one reason for a quote to be absent.
  for (const int status : {1, 4, 5, 6}) {
    for (const int offset : {0, 2, -2}) {
      document_of[{status, offset}] =
          fixtures_->Add({.valid_offset = offset, .status = status}).document_id;
    }
  }
  struct Case {
    Listing listing;
    std::int64_t days;
    std::vector<int> offsets;
  };
  const Case cases[] = {
      {Listing::kExpiringSoon, 7, {0, 2}},       {Listing::kExpiringSoonOnDay, 0, {0}},
      {Listing::kExpiringSoonOnDay, 2, {2}},     {Listing::kRecentlyExpired, 60, {-2}},
      {Listing::kRecentlyExpiredOnDay, 2, {-2}},
  };
  for (const Case& c : cases) {
    const auto rows = List(queries(), c.listing, c.days);
    ASSERT_TRUE(rows.has_value()) << Name(c.listing) << ": " << rows.error().message();
    std::vector<std::int32_t> want;
    for (const int offset : c.offsets) want.push_back(document_of.at({5, offset}));
    EXPECT_EQ(DocumentIDs(*rows), want) << Name(c.listing) << " " << c.days;
  }
}

TEST_F(QuoteQueriesTest, AQuoteLackingItsDocumentOwnerEnquiryOrContactIsNotListed) {
  struct Broken {
    const char* what;
    std::string_view table;
    // Points to the id in PlacedQuote whose row is to be deleted, which tells the owner from the
    // contact where the table is `users` in both cases.
    std::int32_t PlacedQuote::*id;
  };
  const Broken broken[] = {
      {"no document", "documents", &PlacedQuote::document_id},
      {"no owner", "users", &PlacedQuote::owner_id},
      {"no enquiry", "enquiries", &PlacedQuote::enquiry_id},
      {"no contact", "users", &PlacedQuote::contact_id},
  };
  // Four broken quotes on each side of today, so every listing has four to leave out.
  for (const int offset : {1, -1}) {
    for (const Broken& b : broken) {
      const PlacedQuote placed = fixtures_->Add({.valid_offset = offset});
      // A table name cannot be a bound parameter, so it is formatted into the text; the id is
      // bound.
      fixtures_->Exec(fmt::format("DELETE FROM {} WHERE id = ?", b.table),
                      mysql::Args(placed.*b.id));
    }
  }
  // Whole quotes in the same windows show that the listings still return rows; without them a
  // listing that returned nothing would pass.
  const std::int32_t whole_ahead = fixtures_->Add({.valid_offset = 1}).document_id;
  const std::int32_t whole_behind = fixtures_->Add({.valid_offset = -1}).document_id;

  struct Case {
    Listing listing;
    std::int64_t days;
    std::int32_t want;
  };
  for (const Case& c : {Case{Listing::kExpiringSoon, 7, whole_ahead},
                        Case{Listing::kExpiringSoonOnDay, 1, whole_ahead},
                        Case{Listing::kRecentlyExpired, 60, whole_behind},
                        Case{Listing::kRecentlyExpiredOnDay, 1, whole_behind}}) {
    const auto rows = List(queries(), c.listing, c.days);
    ASSERT_TRUE(rows.has_value()) << Name(c.listing) << ": " << rows.error().message();
    EXPECT_EQ(DocumentIDs(*rows), std::vector<std::int32_t>{c.want}) << Name(c.listing);
  }
}

TEST_F(QuoteQueriesTest, TheLatestReminderIsTheHighestKindThenTheLastSent) {
  const DateTime t1 = DateTime::FromCivil(2024, 5, 1, 8, 0, 0);
  const DateTime t2 = DateTime::FromCivil(2024, 5, 3, 8, 0, 0);
  const DateTime t3 = DateTime::FromCivil(2024, 5, 9, 8, 0, 0);
  const DateTime none = DateTime::FromCivil(1970, 1, 1);
  struct Sent {
    std::int32_t kind;
    DateTime when;
  };
  struct Case {
    const char* name;
    std::vector<Sent> sent;  // in the order recorded
    bool under_quotes_id;    // recorded under quotes.id instead of the document id
    std::int32_t kind;
    DateTime when;
  };
  // Kind is compared before time. Follow-up {2, t1} beats the later first reminder {1, t2}, giving
  // 2 at t1; time decides only within a kind, so {2, t1}, {2, t2}, {1, t3} gives 2 at t2. The last
  // case stores its reminder under a `quotes` id, which matches no document, so the quote reads as
  // having none.
  const Case cases[] = {
      {"no reminder", {}, false, 0, none},
      {"one first reminder", {{1, t1}}, false, 1, t1},
      {"a first reminder after a follow-up", {{2, t1}, {1, t2}}, false, 2, t1},
      {"two first reminders, later one recorded first", {{1, t2}, {1, t1}}, false, 1, t2},
      {"all three kinds", {{3, t1}, {1, t3}, {2, t2}}, false, 3, t1},
      {"two follow-ups and a later first", {{2, t1}, {2, t2}, {1, t3}}, false, 2, t2},
      {"recorded under the quote row's own id", {{2, t1}}, true, 0, none},
  };
  // Each case on a quote of every listing: expiring in 3 days and expired 3
  // days ago.
  std::map<std::int32_t, const Case*> case_of;
  for (const Case& c : cases) {
    for (const int offset : {3, -3}) {
      const PlacedQuote placed = fixtures_->Add({.valid_offset = offset});
      // Points into `cases`, which outlives the map.
      case_of[placed.document_id] = &c;
      for (const Sent& s : c.sent) {
        AddReminder(c.under_quotes_id ? placed.quote_id : placed.document_id, s.kind, s.when);
      }
    }
  }
  for (const Listing listing : {Listing::kExpiringSoon, Listing::kExpiringSoonOnDay,
                                Listing::kRecentlyExpired, Listing::kRecentlyExpiredOnDay}) {
    const auto rows = List(queries(), listing, 3);
    ASSERT_TRUE(rows.has_value()) << Name(listing) << ": " << rows.error().message();
    // One row per case also shows that reminders do not multiply quotes: "all three kinds" would
    // appear three times if the listing joined `quote_reminders` directly instead of its row
    // numbered 1.
    EXPECT_EQ(rows->size(), std::size(cases)) << Name(listing);
    for (const ListedQuote& row : *rows) {
      const Case& c = *case_of.at(row.DocumentID);
      EXPECT_EQ(row.LatestReminderType, c.kind) << Name(listing) << ": " << c.name;
      EXPECT_EQ(row.LatestReminderSentTime, c.when) << Name(listing) << ": " << c.name;
    }
  }
}

TEST_F(QuoteQueriesTest, RemindersByTypeAreThoseOfTheDocumentAndKindOldestFirst) {
  const PlacedQuote quote = fixtures_->Add({});
  const PlacedQuote other = fixtures_->Add({});
  const DateTime t1 = DateTime::FromCivil(2024, 5, 1, 8, 0, 0);
  const DateTime t2 = DateTime::FromCivil(2024, 5, 3, 8, 0, 0);
  const DateTime t3 = DateTime::FromCivil(2024, 5, 9, 8, 0, 0);
  // The later reminder is recorded first, so t1 before t2 in the result has to come from sorting
  // by the time sent, not from insertion order.
  AddReminder(quote.document_id, 1, t2);
  AddReminder(quote.document_id, 1, t1);
  AddReminder(quote.document_id, 2, t3);
  AddReminder(other.document_id, 1, t3);
  // This is the one reminder of kind 3, so the "a kind never sent" case comes back empty only if
  // the lookup goes by the document id.
  AddReminder(quote.quote_id, 3, t3);  // under the quotes row's own id

  struct Case {
    const char* name;
    std::int32_t quote_id, kind;
    std::vector<DateTime> sent;
  };
  const Case cases[] = {
      {"two of a kind", quote.document_id, 1, {t1, t2}},
      {"one of another kind", quote.document_id, 2, {t3}},
      {"a kind never sent", quote.document_id, 3, {}},
      {"another quote", other.document_id, 1, {t3}},
  };
  for (const Case& c : cases) {
    const auto reminders = queries().GetQuoteRemindersByType(kBackground, {c.quote_id, c.kind});
    ASSERT_TRUE(reminders.has_value()) << c.name << ": " << reminders.error().message();
    std::vector<DateTime> sent;
    for (const QuoteReminder& r : *reminders) {
      EXPECT_EQ(r.QuoteID, c.quote_id) << c.name;
      EXPECT_EQ(r.ReminderType, c.kind) << c.name;
      EXPECT_GT(r.ID, 0) << c.name;
      EXPECT_FALSE(r.Username.valid) << c.name;
      sent.push_back(r.DateSent);
    }
    EXPECT_EQ(sent, c.sent) << c.name;
  }
}

// "Checks nothing" means that the insert does not look for an earlier reminder: three of the same
// kind for the same quote are all accepted.
TEST_F(QuoteQueriesTest, InsertingAReminderStoresItsUtcTimeAndUserNameAndChecksNothing) {
  const PlacedQuote quote = fixtures_->Add({});
  const base::Zone sydney = base::FindZone("Australia/Sydney");
  ASSERT_NE(sydney, nullptr);
  struct Case {
    const char* name;
    DateTime sent;
    mysql::NullString username;
    std::string stored_time;
    std::optional<std::string> stored_username;
  };
  // Sydney is 11 hours ahead of UTC in March, so 10:20:30 on the 15th is stored as 23:20:30 on the
  // 14th. The user name "ignored" is marked not valid and must be stored as NULL, while an empty
  // but valid one is stored as an empty string; the two must stay distinct.
  const Case cases[] = {
      {"Sydney summer time, no user",
       DateTime::FromCivil(2024, 3, 15, 10, 20, 30, 0, sydney),
       {"ignored", false},
       "2024-03-14 23:20:30",
       std::nullopt},
      {"UTC, a user",
       DateTime::FromCivil(2024, 7, 1, 8, 0, 5),
       {"sam", true},
       "2024-07-01 08:00:05",
       "sam"},
      {"the same kind again, an empty user",
       DateTime::FromCivil(2024, 7, 2),
       {"", true},
       "2024-07-02 00:00:00",
       ""},
  };
  for (const Case& c : cases) {
    const auto inserted =
        queries().InsertQuoteReminder(kBackground, {quote.document_id, 1, c.sent, c.username});
    ASSERT_TRUE(inserted.has_value()) << c.name << ": " << inserted.error().message();
    EXPECT_EQ(inserted->rows_affected, 1) << c.name;

    std::int32_t quote_id = 0, kind = 0;
    std::string stored_time;
    // Starts out valid with a text no case expects, so a scan that left either member untouched
    // would be noticed.
    mysql::NullString stored_username{"unset", true};
    // Reads the row back with its own SQL, and has the server format the time, so that an error in
    // how times are decoded could not hide one in how they were stored.
    ASSERT_TRUE(pool_
                    ->QueryRowContext(kBackground,
                                      "SELECT quote_id, reminder_type, DATE_FORMAT(date_sent, "
                                      "'%Y-%m-%d %H:%i:%s'), username FROM quote_reminders "
                                      "WHERE id = ?",
                                      mysql::Args(inserted->last_insert_id))
                    .Scan(quote_id, kind, stored_time, stored_username)
                    .has_value())
        << c.name;
    EXPECT_EQ(quote_id, quote.document_id) << c.name;
    EXPECT_EQ(kind, 1) << c.name;
    EXPECT_EQ(stored_time, c.stored_time) << c.name;
    EXPECT_EQ(stored_username.valid, c.stored_username.has_value()) << c.name;
    EXPECT_EQ(stored_username.value, c.stored_username.value_or("")) << c.name;
  }
  // Counts the rows after the loop: each insert left the earlier ones in place.
  const auto all = queries().GetQuoteRemindersByType(kBackground, {quote.document_id, 1});
  ASSERT_TRUE(all.has_value()) << all.error().message();
  EXPECT_EQ(all->size(), std::size(cases)) << "every insert is a row of its own";
}

// The schema forbids these NULLs; a database that holds one anyway must not
// yield a quote with a silently blank name or address.
TEST(QuoteQueriesNullTest, ANullInAPlainColumnFailsTheWholeListing) {
  // Uses a database of its own because the columns altered below stay nullable: Clear empties
  // tables but does not restore their definitions. It is declared before the pool and therefore
  // destroyed after this pool handle.
  const std::string schema[] = {RUK_SCHEMA_SQL};
  auto database = mysql::testing::TestDatabase::Create(schema);
  ASSERT_TRUE(database.has_value()) << "no test database: " << database.error().message();
  const std::shared_ptr<mysql::Pool> pool = (*database)->OpenPool();
  Fixtures fixtures(*pool);
  // MODIFY replaces the whole column definition, so the type has to be repeated to change just
  // whether NULL is allowed.
  for (const char* alter : {"ALTER TABLE users MODIFY username VARCHAR(100) NULL",
                            "ALTER TABLE users MODIFY first_name VARCHAR(100) NULL",
                            "ALTER TABLE users MODIFY email VARCHAR(255) NULL",
                            "ALTER TABLE enquiries MODIFY title VARCHAR(255) NULL"}) {
    fixtures.Exec(alter);
  }
  const Queries queries = New(*pool);

  struct Case {
    const char* column;
    std::string_view table;
    std::string_view column_name;
    std::int32_t PlacedQuote::*id;
  };
  const Case cases[] = {
      {"owner's username", "users", "username", &PlacedQuote::owner_id},
      {"enquiry title", "enquiries", "title", &PlacedQuote::enquiry_id},
      {"contact's first name", "users", "first_name", &PlacedQuote::contact_id},
      {"contact's e-mail", "users", "email", &PlacedQuote::contact_id},
  };
  for (const Case& c : cases) {
    fixtures.Clear();
    std::vector<PlacedQuote> placed;
    // Positions 0 and 1 end today and 2 and 3 ended yesterday, so each run below sees two quotes;
    // the NULLs later go to positions 1 and 3.
    for (const int offset : {0, 0, -1, -1})
      placed.push_back(fixtures.Add({.valid_offset = offset}));
    struct Run {
      Listing listing;
      std::int64_t days;
    };
    const Run runs[] = {{Listing::kExpiringSoon, 0},
                        {Listing::kExpiringSoonOnDay, 0},
                        {Listing::kRecentlyExpired, 1},
                        {Listing::kRecentlyExpiredOnDay, 1}};
    // Runs the listings first on intact rows, so that the failure afterwards can be put down to
    // the NULL.
    for (const Run& run : runs) {
      const auto rows = List(queries, run.listing, run.days);
      ASSERT_TRUE(rows.has_value()) << c.column << ", before: " << rows.error().message();
      EXPECT_EQ(rows->size(), 2u) << c.column << ", before";
    }
    // The second quote on each side of today gets the NULL, so the first row
    // of every listing reads fine before the scan fails.
    for (const std::size_t i : {std::size_t{1}, std::size_t{3}}) {
      // The pointer to member selects the row to blank: the owner's for the user name, the
      // contact's for first name and e-mail. Blanking the wrong person would leave the listing
      // readable, since it takes different columns from the two.
      fixtures.Exec(fmt::format("UPDATE {} SET {} = NULL WHERE id = ?", c.table, c.column_name),
                    mysql::Args(placed[i].*c.id));
    }
    for (const Run& run : runs) {
      const auto rows = List(queries, run.listing, run.days);
      // The intact first row must not be returned either: the result is an error for the whole
      // listing, not a shortened list.
      ASSERT_FALSE(rows.has_value())
          << c.column << ": " << Name(run.listing) << " listed " << rows->size() << " rows";
      EXPECT_THAT(rows.error().message(), HasSubstr("NULL")) << c.column;
    }
  }
  // The failed scans stop partway through a result, where a connection could easily stay lent out.
  // This test has no fixture to make the check in TearDown, so it does so here.
  EXPECT_EQ(pool->OpenCount(), pool->IdleCount()) << "a connection is still lent out";
}

// ---- The texts sent and the values bound ----

// Records what an operation hands its handle, and fails the call.
class RecordingQuerier final : public mysql::Querier {
 public:
  // Answers without a server. The fixed message lets a test see that the error it gets back is
  // this one, passed on unchanged.
  base::Result<mysql::ExecResult> ExecContext(const base::Context&, std::string_view query,
                                              std::span<const mysql::Value> args) override {
    Record(query, args);
    return base::Fail("recorded");
  }
  // Records nothing and fails with a different message, so a listing that prepared its statement
  // would be caught by the check for "recorded".
  base::Result<mysql::Stmt> PrepareContext(const base::Context&, std::string_view) override {
    return base::Fail("not used");
  }
  base::Result<mysql::Rows> QueryContext(const base::Context&, std::string_view query,
                                         std::span<const mysql::Value> args) override {
    Record(query, args);
    return base::Fail("recorded");
  }
  // There is no Result in the return type, so the failure travels inside the Row.
  mysql::Row QueryRowContext(const base::Context&, std::string_view query,
                             std::span<const mysql::Value> args) override {
    Record(query, args);
    return mysql::Row(base::Result<mysql::Rows>(base::Fail("recorded")));
  }

  // Holds the latest call's text, and `args` its values; both are overwritten by the next call, so
  // tests check them straight after each one.
  std::string text;
  std::vector<mysql::Value> args;

 private:
  void Record(std::string_view query, std::span<const mysql::Value> values) {
    text = std::string(query);
    // The span views values that belong to the caller and may be gone once the call returns, so
    // they are copied.
    args.assign(values.begin(), values.end());
  }
};

// The listing as written for the expiring-soon window; the three others
// differ from it only in their name line, their two conditions on
// valid_until and their order.
constexpr std::string_view kExpiringSoonText = R"sql(-- name: GetExpiringSoonQuotes :many
WITH ranked_reminders AS (
  SELECT
    id,
    quote_id,
    reminder_type,
    date_sent,
    username,
    ROW_NUMBER() OVER (
      PARTITION BY quote_id
      ORDER BY reminder_type DESC, date_sent DESC
    ) AS rn
  FROM quote_reminders
),
latest_quote_reminder AS (
  SELECT
    id,
    quote_id,
    reminder_type,
    date_sent,
    username
  FROM ranked_reminders
  WHERE rn = 1
)

SELECT 
  d.id AS document_id,
  u.username,
  e.id AS enquiry_id,
  e.title as enquiry_ref,
  uu.first_name as customer_name,
  uu.email as customer_email,
  q.date_issued,
  q.valid_until,
  COALESCE(lqr.reminder_type, 0) AS latest_reminder_type,
  COALESCE(lqr.date_sent, CAST('1970-01-01 00:00:00' AS DATETIME)) AS latest_reminder_sent_time

FROM quotes q
JOIN documents d ON d.id = q.document_id
JOIN users u ON u.id = d.user_id
JOIN enquiries e ON e.id = q.enquiry_id
JOIN users uu ON uu.id = e.contact_user_id

LEFT JOIN latest_quote_reminder lqr on d.id = lqr.quote_id

WHERE 
  q.valid_until >= CURRENT_DATE 
  AND q.valid_until <= DATE_ADD(CURRENT_DATE, INTERVAL ? DAY)
  AND e.status_id = 5

ORDER BY q.valid_until
)sql";

// Replaces the first occurrence and insists that there is one. If the base text changed and `from`
// no longer matched, returning it unaltered would give a misleading expected text.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::logic_error(fmt::format("{:?} not found", from));
  return text.replace(at, from.size(), to);
}

// Derives another listing's expected text from the expiring-soon one, so the part they share is
// written once. The pieces must match to the byte, including the blank after CURRENT_DATE; the
// order line is matched with its column because the text has another ORDER BY inside the window
// function.
std::string ListingText(std::string_view name, std::string_view conditions,
                        std::string_view order) {
  std::string text(kExpiringSoonText);
  text = Replaced(text, "GetExpiringSoonQuotes :many", fmt::format("{} :many", name));
  text = Replaced(text,
                  "  q.valid_until >= CURRENT_DATE \n"
                  "  AND q.valid_until <= DATE_ADD(CURRENT_DATE, INTERVAL ? DAY)\n",
                  conditions);
  return Replaced(text, "ORDER BY q.valid_until\n", order);
}

TEST(QuoteStatementsTest, ListingsSendTheirTextAndTheDayCountAsGiven) {
  RecordingQuerier handle;
  const Queries queries = New(handle);
  struct Case {
    Listing listing;
    std::string text;
  };
  const Case cases[] = {
      {Listing::kExpiringSoon, std::string(kExpiringSoonText)},
      {Listing::kExpiringSoonOnDay,
       ListingText("GetExpiringSoonQuotesOnDay",
                   "  q.valid_until >= CURRENT_DATE \n"
                   "  AND q.valid_until = DATE_ADD(CURRENT_DATE, INTERVAL ? DAY)\n",
                   "ORDER BY q.valid_until\n")},
      {Listing::kRecentlyExpired,
       ListingText("GetRecentlyExpiredQuotes",
                   "  q.valid_until < CURRENT_DATE \n"
                   "  AND valid_until >= DATE_SUB(CURRENT_DATE, INTERVAL ? DAY)\n",
                   "ORDER BY q.valid_until DESC\n")},
      {Listing::kRecentlyExpiredOnDay,
       ListingText("GetRecentlyExpiredQuotesOnDay",
                   "  q.valid_until < CURRENT_DATE \n"
                   "  AND valid_until = DATE_SUB(CURRENT_DATE, INTERVAL ? DAY)\n",
                   "ORDER BY q.valid_until DESC\n")},
  };
  // The count must arrive as the same value it was given: the string "3" is not turned into a
  // number, and NULL is neither refused nor replaced.
  const mysql::Value day_counts[] = {std::int64_t{7}, std::uint64_t{60}, std::string("3"),
                                     mysql::Value()};
  for (const Case& c : cases) {
    for (const mysql::Value& days : day_counts) {
      const auto rows = List(queries, c.listing, days);
      ASSERT_FALSE(rows.has_value());
      EXPECT_EQ(rows.error().message(), "recorded") << "the handle's error, unchanged";
      EXPECT_EQ(handle.text, c.text) << Name(c.listing);
      // Exactly one argument, matching the single placeholder in each listing.
      EXPECT_EQ(handle.args, std::vector<mysql::Value>{days}) << Name(c.listing);
    }
  }
}

TEST(QuoteStatementsTest, ReminderStatementsBindTheirFieldsInOrder) {
  RecordingQuerier handle;
  const Queries queries = New(handle);

  // The recorder fails the call, so an error is the expected outcome; what matters is what it has
  // kept.
  ASSERT_FALSE(queries.GetQuoteRemindersByType(kBackground, {4711, 2}).has_value());
  EXPECT_EQ(handle.text,
            "-- name: GetQuoteRemindersByType :many\n"
            "SELECT id, quote_id, reminder_type, date_sent, username\n"
            "FROM quote_reminders\n"
            "WHERE quote_id = ? AND reminder_type = ?\n"
            "ORDER BY date_sent\n");
  // The 32-bit fields are bound as 64-bit values, in the order of the placeholders: quote first,
  // then kind. Swapped, they would give 2 and 4711.
  EXPECT_EQ(handle.args, (std::vector<mysql::Value>{std::int64_t{4711}, std::int64_t{2}}));

  const DateTime sent = DateTime::FromCivil(2024, 3, 15, 10, 20, 30);
  // The same text with and without the valid flag: the flag alone decides between binding "sam"
  // and binding NULL.
  for (const mysql::NullString& username :
       {mysql::NullString{"sam", true}, mysql::NullString{"sam", false}}) {
    ASSERT_FALSE(queries.InsertQuoteReminder(kBackground, {4711, 3, sent, username}).has_value());
    EXPECT_EQ(handle.text,
              "-- name: InsertQuoteReminder :execresult\n"
              "INSERT INTO quote_reminders (quote_id, reminder_type, date_sent, username)\n"
              "VALUES (?, ?, ?, ?)\n");
    const mysql::Value user = username.valid ? mysql::Value(username.value) : mysql::Value();
    // The time is bound as a DateTime, not as formatted text.
    EXPECT_EQ(handle.args,
              (std::vector<mysql::Value>{std::int64_t{4711}, std::int64_t{3}, sent, user}));
  }
}

}  // namespace
}  // namespace ruk::db
