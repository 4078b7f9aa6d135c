// The schema file as the statements need it: its tables and their column
// order, the defaults of the columns inserts leave out, and nothing silently
// defaulted beyond those.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mysql/pool.hpp"
#include "mysql/testing/test_database.hpp"

namespace ruk::db {
namespace {

const base::Context kBackground = base::Context::Background();

// One database serves the whole suite, so rows inserted by one test stay for the others. The tests
// therefore read back their own rows by the id the insert returned and do not count rows.
class SchemaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string schema[] = {RUK_SCHEMA_SQL};
    auto database = mysql::testing::TestDatabase::Create(schema);
    // Reported by each test's SetUp: a failure here would skip the tests.
    if (!database) {
      // Kept as text because the error object ends with this function; `pool_` stays null, which
      // is what SetUp tests for.
      setup_error_ = database.error().message();
      return;
    }
    database_ = std::move(*database);
    pool_ = database_->OpenPool();
  }
  static void TearDownTestSuite() {
    // The pool goes before the database it is connected to. Both are static, so without these
    // resets they would last until the program exits.
    pool_.reset();
    database_.reset();
  }
  // A fatal failure in SetUp keeps the test body from running, so the bodies may use `pool_`
  // without testing it again.
  void SetUp() override { ASSERT_TRUE(pool_) << "no test database: " << setup_error_; }

  static std::unique_ptr<mysql::testing::TestDatabase> database_;
  static std::shared_ptr<mysql::Pool> pool_;
  static std::string setup_error_;
};

// Static members that are not declared inline need these definitions outside the class, or the
// test does not link.
std::unique_ptr<mysql::testing::TestDatabase> SchemaTest::database_;
std::shared_ptr<mysql::Pool> SchemaTest::pool_;
std::string SchemaTest::setup_error_;

// The sales database's sixteen tables, and the one the service keeps itself.
TEST_F(SchemaTest, HasTheSixteenTablesAndTheServicesOwnWithTheirColumnsInOrder) {
  // Maps a table to its column names, joined by single spaces as the query below joins them. Where
  // a list is split over several literals, each piece but the last must end in a space, or two
  // names run together. The whole map is compared, so a table or column added to the schema fails
  // the test until it is entered here.
  const std::map<std::string, std::string> expected = {
      {"addresses", "id name address city state_id country_id customer_id type postcode"},
      {"attachments",
       "id principle_id created modified name filename file type size description archived"},
      {"boxes", "id shipment_id length width height weight"},
      {"countries", "id name"},
      {"customers",
       "id name trading_name abn created notes discount_pricing_policies payment_terms "
       "customer_category_id url country_id"},
      {"documents",
       "id type created user_id doc_page_count ruk_reference pdf_filename pdf_created_at "
       "pdf_created_by_user_id shipping_details revision bill_to ship_to email_sent_at "
       "email_sent_by_user_id"},
      {"enquiries",
       "id created submitted title user_id customer_id contact_id contact_user_id state_id "
       "country_id principle_id status_id comments principle_code gst billing_address_id "
       "shipping_address_id posted email_count invoice_count job_count quote_count archived"},
      {"line_items",
       "id item_number option quantity title description document_id product_id has_text_prices "
       "has_price unit_price_string gross_price_string costing_id gross_unit_price net_unit_price "
       "discount_percent discount_amount_unit discount_amount_total gross_price net_price"},
      {"principles", "id name short_name code"},
      {"products",
       "id principle_id product_category_id title description model_number model_number_format "
       "notes stock item_code item_description"},
      {"purchase_orders",
       "id issue_date dispatch_date date_arrived title principle_id principle_reference "
       "document_id currency_id ordered_from description dispatch_by deliver_to "
       "shipping_instructions jobs_text freight_forwarder_text parent_purchase_order_id"},
      {"quotes", "id document_id enquiry_id date_issued valid_until"},
      {"quote_reminders", "id quote_id reminder_type date_sent username"},
      {"reminder_claims", "quote_id reminder_type claimed_by claimed_at"},
      {"reminder_opt_outs", "address opted_out_at source"},
      {"states", "id name shortform enqform"},
      {"statuses", "id name color"},
      {"users",
       "id username first_name last_name email type enabled archived mobile direct_phone phone "
       "phone_extension"},
  };
  // Builds one row for each table of the current database, with the columns in the order the table
  // defines them. MySQL cuts GROUP_CONCAT off at 1024 bytes by default; the longest list expected
  // here is well below that, but a much wider table could reach it.
  auto rows = pool_->QueryContext(kBackground,
                                  "SELECT TABLE_NAME, GROUP_CONCAT(COLUMN_NAME ORDER BY "
                                  "ORDINAL_POSITION SEPARATOR ' ') FROM information_schema.COLUMNS "
                                  "WHERE TABLE_SCHEMA = DATABASE() GROUP BY TABLE_NAME",
                                  {});
  ASSERT_TRUE(rows.has_value()) << rows.error().message();
  std::map<std::string, std::string> actual;
  std::string table, columns;
  while (rows->Next()) {
    ASSERT_TRUE(rows->Scan(table, columns).has_value());
    actual[table] = columns;
  }
  EXPECT_EQ(actual, expected);
}

// The two inserts leave out `submitted`, the four counters and the four phone columns, and pass
// only if the schema gives each of these a default or lets it be NULL.
TEST_F(SchemaTest, ColumnsThatInsertsLeaveOutHaveDefaults) {
  // The columns the enquiry and user inserts write, and nothing else.
  const auto enquiry = pool_->ExecContext(
      kBackground,
      "INSERT INTO enquiries (created, title, user_id, customer_id, contact_id, contact_user_id, "
      "state_id, country_id, principle_id, status_id, comments, principle_code, gst, "
      "billing_address_id, shipping_address_id, posted, archived) "
      "VALUES (?, 'E-1', 1, 2, 3, 4, 5, 6, 7, 5, '', 9, 1, NULL, NULL, 0, 0)",
      mysql::Args(base::DateTime::FromCivil(2024, 1, 2)));
  ASSERT_TRUE(enquiry.has_value()) << enquiry.error().message();
  // Both variables start with values the test would reject, -1 and a valid time, so a scan that
  // left them untouched could not pass. The sum is NULL as soon as one counter is NULL, so 0 also
  // shows that none of them is.
  std::int64_t counters = -1;
  mysql::NullTime submitted{base::DateTime::Now(), true};
  ASSERT_TRUE(pool_
                  ->QueryRowContext(kBackground,
                                    "SELECT email_count + invoice_count + job_count + quote_count, "
                                    "submitted FROM enquiries WHERE id = ?",
                                    mysql::Args(enquiry->last_insert_id))
                  .Scan(counters, submitted)
                  .has_value());
  EXPECT_EQ(counters, 0);
  EXPECT_FALSE(submitted.valid);

  const auto user = pool_->ExecContext(
      kBackground,
      "INSERT INTO users (username, first_name, last_name, email, type, enabled, archived) "
      "VALUES ('jo', 'Jo', 'Smith', 'jo@example.com', ?, 1, 0)",
      mysql::Args("contact"));
  ASSERT_TRUE(user.has_value()) << user.error().message();
  // CONCAT gives NULL when any argument is NULL, so an empty string means that all four columns
  // default to empty text and not to NULL. The starting value "unset" shows that the scan wrote
  // the result.
  std::string contact = "unset";
  ASSERT_TRUE(pool_
                  ->QueryRowContext(kBackground,
                                    "SELECT CONCAT(mobile, direct_phone, phone, phone_extension) "
                                    "FROM users WHERE id = ?",
                                    mysql::Args(user->last_insert_id))
                  .Scan(contact)
                  .has_value());
  EXPECT_EQ(contact, "");
}

// Leaves out the name of a state. Error 1364 is MySQL's answer, in strict mode, to a column that
// has no default and was given no value; without strict mode the insert would succeed with an
// implied empty value, so this also depends on the server's SQL mode.
TEST_F(SchemaTest, OtherColumnsHaveNoDefaultToFallBackOn) {
  const auto missing_name =
      pool_->ExecContext(kBackground, "INSERT INTO states (shortform) VALUES ('X')", {});
  ASSERT_FALSE(missing_name.has_value());
  EXPECT_TRUE(missing_name.error().message().starts_with("Error 1364"))
      << missing_name.error().message();
}

// Each upgrade script makes its table as the schema file does, and changes
// nothing where it is there already (so it is safe to run twice).
TEST(UpgradeScriptTest, MakesTheTableAsTheSchemaDoesAndIsSafeToRepeat) {
  // `key` is a piece of the table's definition, spelled as SHOW CREATE TABLE prints it: names in
  // backquotes and no space after the comma.
  struct Case {
    std::string table;
    std::string script;
    std::string key;
  };
  const Case cases[] = {
      {"reminder_opt_outs", RUK_OPT_OUT_UPGRADE_SQL, "PRIMARY KEY (`address`)"},
      {"reminder_claims", RUK_CLAIM_UPGRADE_SQL, "PRIMARY KEY (`quote_id`,`reminder_type`)"},
  };
  for (const Case& c : cases) {
    // Makes a new database from `files` in order and returns the definition of the case's table as
    // the server prints it. Any failure comes back as its message in place of the definition, so
    // it shows up in the comparisons below.
    const auto table_of = [&c](const std::vector<std::string>& files) -> std::string {
      auto database = mysql::testing::TestDatabase::Create(files);
      if (!database) return "no database: " + database.error().message();
      std::string name, statement;
      if (auto shown = (*database)
                           ->OpenPool()
                           ->QueryRowContext(kBackground, "SHOW CREATE TABLE " + c.table, {})
                           .Scan(name, statement);
          !shown) {
        return shown.error().message();
      }
      return statement;
    };
    const std::string from_schema = table_of({RUK_SCHEMA_SQL});
    // Guards the two comparisons that follow: if every database failed with the same message the
    // texts would be equal, but an error text does not hold the primary key.
    EXPECT_NE(from_schema.find(c.key), std::string::npos) << from_schema;
    // The script alone, with no schema before it, must give the same definition to the letter,
    // including column order, types and keys.
    EXPECT_EQ(table_of({c.script}), from_schema);
    // Here the table exists before the script first runs, and the script then runs once more. A
    // run that altered the table would change the definition, and a database that could not be
    // made would return its error instead.
    EXPECT_EQ(table_of({RUK_SCHEMA_SQL, c.script, c.script}), from_schema);
  }
}

}  // namespace
}  // namespace ruk::db
