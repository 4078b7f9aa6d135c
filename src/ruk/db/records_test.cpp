/*
 * Checks the enum text types in memory and the row records against a test database built from the
 * schema. The enum tests give Scan values of several kinds and compare the stored text or the
 * error message. The record tests share one database and one pool, made once for the suite, and
 * send every record through ExpectRoundTrip, which inserts it, reads it back by id and compares
 * column names and fields. Inserted rows are not deleted between calls, so a new record needs an
 * id not yet used in its table.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <utility>

#include "mysql/pool.hpp"
#include "mysql/statement_kinds.hpp"
#include "mysql/testing/test_database.hpp"
#include "ruk/db/db.hpp"

namespace ruk::db {
namespace {

const base::Context kBackground = base::Context::Background();

// Every value is scanned into two enum types, so the shared behaviour is checked together with the
// type name that each puts into its error.
TEST(EnumTextScanTest, TakesTextAndBytesAndRefusesEverythingElseNamingItsType) {
  // The C++ type of each initialiser decides which kind of value src holds, which is why the cases
  // spell out std::string, mysql::Bytes and std::int64_t.
  struct Case {
    mysql::Value src;
    std::string expected;  // the stored text, or the error's exact text after "<Type>: "
    bool ok;
  };
  // Scan does not check text against the known kinds: "notAKnownKind" is stored as it comes, and
  // so are empty bytes. A null value is refused, not turned into empty text.
  const Case cases[] = {
      {std::string("quote"), "quote", true},
      {mysql::Bytes{"packingList"}, "packingList", true},
      {std::string("notAKnownKind"), "notAKnownKind", true},
      {mysql::Bytes{""}, "", true},
      {mysql::Value(), "<nil>", false},
      {std::int64_t{3}, "int64", false},
      {2.5, "float64", false},
      {true, "bool", false},
      {base::DateTime(), "datetime", false},
  };
  for (const Case& c : cases) {
    DocumentsType document_type(kDocumentsTypeInvoice);
    // No case expects "before", so a Scan that reported success without storing anything would
    // fail the comparison below.
    UsersType user_type("before");
    const auto document_scan = document_type.Scan(c.src);
    const auto user_scan = user_type.Scan(c.src);
    if (c.ok) {
      ASSERT_TRUE(document_scan.has_value()) << c.expected;
      ASSERT_TRUE(user_scan.has_value()) << c.expected;
      EXPECT_EQ(document_type.str(), c.expected);
      EXPECT_EQ(user_type.str(), c.expected);
    } else {
      // These stop the test on failure because the lines below read error(), which has a meaning
      // only for a failed result.
      ASSERT_FALSE(document_scan.has_value()) << c.expected;
      ASSERT_FALSE(user_scan.has_value()) << c.expected;
      // The message joins the enum's own name and the kind of the value: the std::int64_t{3} case
      // gives "unsupported scan type for DocumentsType: int64".
      EXPECT_EQ(document_scan.error().message(),
                "unsupported scan type for DocumentsType: " + c.expected);
      EXPECT_EQ(user_scan.error().message(), "unsupported scan type for UsersType: " + c.expected);
    }
  }
}

// Both a named constant and a value built from a literal must become an ordinary string parameter,
// equal to one made from std::string.
TEST(EnumTextScanTest, BindsAsItsText) {
  EXPECT_EQ(mysql::ToValue(kDocumentsTypeOrderAck), mysql::Value(std::string("orderAck")));
  EXPECT_EQ(mysql::ToValue(UsersType("contact")), mysql::Value(std::string("contact")));
}

// Every table-row record goes into its table and comes back unchanged,
// column by column in the table's order (SELECT * gives that order), and
// its keys are the table's column names.
class RecordsTest : public ::testing::Test {
 protected:
  // GoogleTest runs this once before the suite's first test, so the schema is created a single
  // time. On failure it keeps the message and leaves pool_ empty, which is what SetUp looks at.
  static void SetUpTestSuite() {
    // The macro expands inside the braces, so it can supply one string or several separated by
    // commas.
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
  // The pool goes before the database it was opened from, the reverse of the order of creation.
  // Both resets do nothing if the setup failed and the pointers are still empty.
  static void TearDownTestSuite() {
    pool_.reset();
    database_.reset();
  }
  // A fatal failure here keeps GoogleTest from running the test body, and the stored message tells
  // why there is no database.
  void SetUp() override { ASSERT_TRUE(pool_) << "no test database: " << setup_error_; }

  // Neither the INSERT nor the SELECT names its columns, so the fields of Record must stand in the
  // table's column order. The table name is pasted into the SQL as text and has to be a plain name
  // written in the test. A failed ASSERT leaves only this function, so the caller goes on to its
  // next record.
  template <typename Record>
  static void ExpectRoundTrip(std::string_view table, const Record& record) {
    ASSERT_TRUE(pool_);
    // One marker per field: the first is written up front and the loop starts at 1, so the two
    // fields of Country give "?, ?". The static kKeys is not a field and is not counted.
    std::string markers = "?";
    for (std::size_t i = 1; i < boost::pfr::tuple_size_v<Record>; ++i) markers += ", ?";
    const std::string insert = fmt::format("INSERT INTO {} VALUES ({})", table, markers);
    const auto inserted = pool_->ExecContext(kBackground, insert, mysql::detail::ArgsOf(record));
    ASSERT_TRUE(inserted.has_value()) << table << ": " << inserted.error().message();

    Record read{};
    // Scan fills read through these destinations, so read has to stay in place until the scan is
    // done.
    const auto dests = mysql::detail::DestsOf(read);
    // The first field has to be the id, because the WHERE clause below finds the row by it. The
    // test picks the id itself and does not leave it to the database.
    const auto id = boost::pfr::get<0>(record);
    auto rows = pool_->QueryContext(
        kBackground, fmt::format("SELECT * FROM {} WHERE id = ?", table), mysql::Args(id));
    ASSERT_TRUE(rows.has_value()) << table << ": " << rows.error().message();
    // Comparing whole vectors checks names, number and order at once, so a column added, renamed
    // or moved in the schema fails here. The range constructor turns the string_views of kKeys
    // into strings.
    EXPECT_EQ(rows->Columns(),
              std::vector<std::string>(std::begin(Record::kKeys), std::end(Record::kKeys)))
        << table;
    ASSERT_TRUE(rows->Next()) << table;
    const auto scanned = rows->Scan(dests);
    ASSERT_TRUE(scanned.has_value()) << table << ": " << scanned.error().message();
    ASSERT_TRUE(rows->Close().has_value());
    // structure_tie makes a tuple of references to the fields, so the comparison works on the
    // records themselves without copying them.
    const auto expected = boost::pfr::structure_tie(record);
    const auto actual = boost::pfr::structure_tie(read);
    // Fields are counted from 0: for countries, field 0 is the id and field 1 the name.
    const auto check = [table](bool same, std::size_t field) {
      EXPECT_TRUE(same) << table << ": field " << field << " came back different";
    };
    // std::get needs its index at compile time, so the lambda receives 0 to N-1 as a pack and the
    // fold calls check for each. EXPECT_TRUE does not stop, so one run reports all the fields that
    // differ.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (check(std::get<I>(actual) == std::get<I>(expected), I), ...);
    }
    (std::make_index_sequence<boost::pfr::tuple_size_v<Record>>{});
  }

  // GoogleTest builds a new fixture object for each test, so what the suite shares has to be
  // static.
  static std::unique_ptr<mysql::testing::TestDatabase> database_;
  static std::shared_ptr<mysql::Pool> pool_;
  // Stays empty unless creating the database failed.
  static std::string setup_error_;
};

std::unique_ptr<mysql::testing::TestDatabase> RecordsTest::database_;
std::shared_ptr<mysql::Pool> RecordsTest::pool_;
std::string RecordsTest::setup_error_;

// Time parts left out are zero, so At(2024, 4, 6) is midnight at the start of that day.
base::DateTime At(int year, unsigned month, unsigned day, unsigned hour = 0, unsigned minute = 0,
                  unsigned second = 0) {
  return base::DateTime::FromCivil(year, month, day, hour, minute, second);
}

// Every id in this list is used for one record only, and neighbouring fields of the same type
// mostly hold different values, so that swapped columns show up as a difference.
TEST_F(RecordsTest, EveryTableRowRecordMatchesItsTable) {
  // The line break inside the text has to survive the trip.
  ExpectRoundTrip("addresses", Address{11, "Head office", "1 Long St\nLevel 2", "Sydney", 1, 2, 3,
                                       "billing", "2000"});
  ExpectRoundTrip("attachments", Attachment{12, 4, At(2024, 3, 1, 9, 15), At(2024, 3, 2, 10, 30, 5),
                                            "Brochure", "brochure.pdf", "files/brochure.pdf",
                                            "application/pdf", 12345, "Product brochure", true});
  // The quantities are text and are compared as text, so trailing zeros, as in "10.50", have to
  // come back too.
  ExpectRoundTrip("boxes", Box{13, 5, "10.50", "20.00", "30.25", "1.250"});
  ExpectRoundTrip("countries", Country{14, "Australia"});
  ExpectRoundTrip("customers", Customer{15,
                                        "Acme Pty Ltd",
                                        "Acme",
                                        {"12 345 678 901", true},
                                        At(2023, 12, 31, 23, 59, 59),
                                        "Good payer",
                                        "5% off",
                                        "30 days",
                                        6,
                                        "https://acme.example",
                                        7});
  // The sparse counterpart of the customer above: {} stands for NULL where {"...", true} is a
  // present value, while "" is an empty text in a column that is not read as nullable.
  ExpectRoundTrip("customers",
                  Customer{16, "No ABN", "", {}, At(2024, 1, 1), "", "", "", 0, "", 0});
  ExpectRoundTrip("documents", Document{17,
                                        DocumentsType(kDocumentsTypeQuote),
                                        At(2024, 4, 5, 6, 7, 8),
                                        8,
                                        2,
                                        "Q-1001",
                                        "q1001.pdf",
                                        At(2024, 4, 5, 7, 0),
                                        9,
                                        {"By road", true},
                                        3,
                                        {},
                                        {"Warehouse 4", true},
                                        At(2024, 4, 6),
                                        10});
  // A document without its PDF yet.
  ExpectRoundTrip("documents", Document{18,
                                        DocumentsType("creditNote"),
                                        At(2024, 4, 5),
                                        8,
                                        1,
                                        "C-7",
                                        "",
                                        At(2024, 4, 5, 1),
                                        0,
                                        {},
                                        0,
                                        {},
                                        {},
                                        At(2024, 4, 6, 2),
                                        0});
  ExpectRoundTrip("line_items", LineItem{19,
                                         "3",
                                         true,
                                         "2.50",
                                         "Valve",
                                         "Ball valve",
                                         17,
                                         {20, true},
                                         false,
                                         1,
                                         {"POA", true},
                                         {},
                                         {21, true},
                                         {"100.00", true},
                                         {"90.00", true},
                                         {"10.00", true},
                                         {"10.00", true},
                                         {"25.00", true},
                                         {"250.00", true},
                                         {"225.00", true}});
  // The nullable fields that the item above fills are left empty here, so both states of each of
  // them are covered.
  ExpectRoundTrip("line_items", LineItem{20, "4", false, "1.00", "Freight", "", 17, {}, true, 0,
                                         {}, {},  {},    {},     {},        {}, {}, {}, {},   {}});
  ExpectRoundTrip("principles", Principle{21, "Widget Works GmbH", {"WW", true}, 42});
  ExpectRoundTrip("products", Product{22,
                                      21,
                                      3,
                                      "Gauge",
                                      "Pressure gauge",
                                      {"PG-100", true},
                                      {},
                                      {"Fragile", true},
                                      true,
                                      "ITEM-22",
                                      "Gauge 0-10 bar"});
  ExpectRoundTrip("purchase_orders", PurchaseOrder{23,
                                                   At(2024, 5, 1),
                                                   At(2024, 5, 8),
                                                   At(2024, 5, 30),
                                                   "PO 23",
                                                   21,
                                                   "WW-REF-1",
                                                   17,
                                                   {},
                                                   "Widget Works",
                                                   "Gauges",
                                                   "Sea freight",
                                                   "Our store",
                                                   "Keep dry",
                                                   "J-1, J-2",
                                                   "Forwarder Co",
                                                   0});
  // The pair covers the last column once with a value and once as NULL.
  ExpectRoundTrip("quote_reminders",
                  QuoteReminder{24, 17, 2, At(2024, 6, 1, 8, 0, 1), {"jo", true}});
  ExpectRoundTrip("quote_reminders", QuoteReminder{25, 17, 3, At(2024, 6, 2), {}});
  ExpectRoundTrip("states", State{26, "Victoria", {"VIC", true}, {}});
  ExpectRoundTrip("statuses", Status{27, "Quoted", {"#00ff00", true}});
}

}  // namespace
}  // namespace ruk::db
