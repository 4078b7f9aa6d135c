// The customer, address and reference-data statements against the test
// server.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <boost/pfr/ops.hpp>
#include <set>
#include <string>
#include <vector>

#include "ruk/db/test_support.hpp"

namespace ruk::db {
namespace {

using testing::ExpectNoRows;
using testing::IDs;
using testing::InsertedID;
using testing::kBackground;
using testing::Ok;

using CustomersTest = testing::SalesDatabaseTest;

// Checks the customer, address and reference-data statements by writing rows through `queries_`
// and comparing what the reads return. Each test creates its rows in an order that differs from
// some expected list order, so a list that came back in insertion order would fail. Later steps
// build on the rows and ids of earlier ones and have to keep their place. Whole rows are compared
// with boost::pfr::eq, which goes field by field, while lists are reduced to ids, or to names by
// the helper here, keeping their order.
template <typename Row>
std::vector<std::string> Names(const std::vector<Row>& rows) {
  std::vector<std::string> names;
  for (const Row& row : rows) names.push_back(row.Name);
  return names;
}

// Takes one customer through insert, lookup, search, update and two deletes, with two more
// customers present to test shared ABNs and partial matches. The creation time has to lie between
// two server clock readings and stay there after the update.
TEST_F(CustomersTest, CustomerOperationsKeepTheDatabaseClocksCreatedTime) {
  const Queries& q = *queries_;
  const base::DateTime before = ServerNow();
  const std::int32_t acme = InsertedID(q.CreateCustomer(kBackground, {"Acme Pty Ltd",
                                                                      "Acme",
                                                                      {"12 345", true},
                                                                      "Pays on time",
                                                                      "5% off",
                                                                      "30 days",
                                                                      3,
                                                                      "https://acme.example",
                                                                      14}),
                                       "CreateCustomer");
  // Read before the other customers are added, so `before` and `after` enclose only the insert of
  // acme.
  const base::DateTime after = ServerNow();
  // Shares acme's ABN, for the lookup of a duplicate, and has "Zenith" only in its trading name,
  // for the search.
  const std::int32_t bolt = InsertedID(
      q.CreateCustomer(kBackground,
                       {"Bolt Co", "Zenith Trading", {"12 345", true}, "", "", "", 0, "", 0}),
      "CreateCustomer");
  // Has no ABN, and "Acme" occurs only in its trading name, so a search of the name alone would
  // miss it.
  const std::int32_t nameless =
      InsertedID(q.CreateCustomer(kBackground, {"Zed", "Acme Holdings", {}, "", "", "", 0, "", 0}),
                 "CreateCustomer");

  Customer stored = Ok(q.GetCustomer(kBackground, acme), "GetCustomer");
  ExpectColumnsAreKeysOf<Customer>("GetCustomer");
  EXPECT_GE(stored.Created, before) << "the database's clock, not the caller's";
  EXPECT_LE(stored.Created, after);
  // The creation time can't be known beforehand, so the stored value is compared with itself here;
  // the two checks above are what test it.
  EXPECT_TRUE(boost::pfr::eq(stored, Customer{acme,
                                              "Acme Pty Ltd",
                                              "Acme",
                                              {"12 345", true},
                                              stored.Created,
                                              "Pays on time",
                                              "5% off",
                                              "30 days",
                                              3,
                                              "https://acme.example",
                                              14}));

  // By ABN: the first of two sharing it; a null ABN matches nobody, not even
  // the customer without one.
  EXPECT_EQ(Ok(q.GetCustomerByABN(kBackground, {"12 345", true}), "GetCustomerByABN").ID, acme);
  ExpectColumnsAreKeysOf<Customer>("GetCustomerByABN");
  ExpectNoRows(q.GetCustomerByABN(kBackground, {}), "GetCustomerByABN with a null");
  ExpectNoRows(q.GetCustomerByABN(kBackground, {"999", true}), "GetCustomerByABN of nobody");

  // By name the order is Acme Pty Ltd, Bolt Co, Zed. Limit 2 with offset 1 skips the first and
  // leaves the other two.
  EXPECT_EQ(IDs(Ok(q.ListCustomers(kBackground, {2, 1}), "ListCustomers")),
            (std::vector{bolt, nameless}));
  ExpectColumnsAreKeysOf<Customer>("ListCustomers");

  // Name or trading name; a customer matching both is listed once.
  struct Case {
    std::string name;
    std::string trading_name;
    // Ids in name order, since the search sorts by name and the comparison is order-sensitive.
    std::vector<std::int32_t> expected;
  };
  const Case cases[] = {
      {"Acme", "Acme", {acme, nameless}},  // name and trading name; Acme matches both
      {"Zenith", "Zenith", {bolt}},        // the trading name alone
      {"Zenith", "zzz", {}},               // each pattern from its own value
      {"%", "%", {acme, bolt, nameless}},  // a wildcard
      {"B_lt", "zzz", {bolt}},             // and so is `_`
  };
  for (const Case& c : cases) {
    // Only three customers exist, so the limit of 10 never cuts a result short.
    const auto found =
        Ok(q.SearchCustomersByName(kBackground, {c.name, c.trading_name, 10, 0}), c.name);
    EXPECT_EQ(IDs(found), c.expected) << c.name << " / " << c.trading_name;
  }
  ExpectColumnsAreKeysOf<Customer>("SearchCustomersByName");
  // The wildcard matches all three customers, so an empty result can only come from the limit of
  // 0.
  EXPECT_TRUE(Ok(q.SearchCustomersByName(kBackground, {std::string("%"), std::string("%"), 0, 0}),
                 "limit 0")
                  .empty());

  // Changes every field that can be updated and passes a null ABN, which has to erase the stored
  // number. The id goes last.
  Ok(q.UpdateCustomer(kBackground, {"Acme Ltd", "ACME", {}, "n", "d", "p", 4, "u", 15, acme}),
     "UpdateCustomer");
  stored = Ok(q.GetCustomer(kBackground, acme), "GetCustomer");
  // Uses the newly read `Created` on both sides, so this comparison can't notice a changed time.
  // The two bounds that follow do that.
  EXPECT_TRUE(boost::pfr::eq(
      stored, Customer{acme, "Acme Ltd", "ACME", {}, stored.Created, "n", "d", "p", 4, "u", 15}));
  EXPECT_GE(stored.Created, before) << "created stays";
  EXPECT_LE(stored.Created, after) << "created stays";

  Ok(q.DeleteCustomer(kBackground, acme), "DeleteCustomer");
  // The row is already gone; the call is still expected to succeed, as a DELETE that matches
  // nothing is no error.
  Ok(q.DeleteCustomer(kBackground, acme), "DeleteCustomer of nobody");
  ExpectNoRows(q.GetCustomer(kBackground, acme), "GetCustomer after the delete");
  ExpectRan({"CreateCustomer", "UpdateCustomer", "DeleteCustomer", "GetCustomer",
             "GetCustomerByABN", "ListCustomers", "SearchCustomersByName"});
}

// Sets up two addresses of customer 7, one with a real state and country and one whose ids match
// nothing, plus one of customer 8. The plain lists, the joined list and the update are then
// checked for which rows they return and in what order.
TEST_F(CustomersTest, AddressOperationsListAddressesWhoseStateOrCountryIsMissing) {
  const Queries& q = *queries_;
  const std::int32_t vic =
      InsertedID(q.CreateState(kBackground, {"Victoria", {"VIC", true}, {}}), "CreateState");
  const std::int32_t au = InsertedID(q.CreateCountry(kBackground, "Australia"), "CreateCountry");
  const std::int32_t office = InsertedID(
      q.CreateAddress(kBackground,
                      {"Office", "1 Long St", "Melbourne", vic, au, 7, "billing", "3000"}),
      "CreateAddress");
  // Adding 50 gives ids that no state or country has here: if `vic` is 1, the address points to
  // state 51. The insert is still expected to succeed.
  const std::int32_t depot = InsertedID(
      q.CreateAddress(kBackground,
                      {"Depot", "2 Short St", "Nowhere", vic + 50, au + 50, 7, "shipping", "0000"}),
      "CreateAddress");
  // Belongs to customer 8, so it shows up in the full list but must stay out of the lists for
  // customer 7.
  const std::int32_t other = InsertedID(
      q.CreateAddress(kBackground, {"Branch", "3 Side St", "Geelong", vic, au, 8, "", "3220"}),
      "CreateAddress");

  const Address stored = Ok(q.GetAddress(kBackground, office), "GetAddress");
  ExpectColumnsAreKeysOf<Address>("GetAddress");
  EXPECT_TRUE(boost::pfr::eq(
      stored, Address{office, "Office", "1 Long St", "Melbourne", vic, au, 7, "billing", "3000"}));
  // The names sort as Branch, Depot, Office, so a limit of 2 leaves out the office although it was
  // inserted first.
  EXPECT_EQ(IDs(Ok(q.ListAddresses(kBackground, {2, 0}), "ListAddresses")),
            (std::vector{other, depot}));
  ExpectColumnsAreKeysOf<Address>("ListAddresses");
  EXPECT_EQ(IDs(Ok(q.ListAddressesByCustomer(kBackground, 7), "ListAddressesByCustomer")),
            (std::vector{depot, office}));
  ExpectColumnsAreKeysOf<Address>("ListAddressesByCustomer");

  const auto with_names = Ok(q.GetCustomerAddresses(kBackground, 7), "GetCustomerAddresses");
  ExpectColumnsAreKeysOf<GetCustomerAddressesRow>("GetCustomerAddresses");
  // An assertion that stops the test, since the elements are indexed below and a shorter vector
  // would be read past its end.
  ASSERT_EQ(with_names.size(), 2u);
  // Depot sorts before Office, so index 0 is the address without a state or country and index 1
  // the complete one.
  EXPECT_EQ(with_names[0].ID, depot);
  EXPECT_EQ(with_names[0].Postcode, "0000");
  EXPECT_FALSE(with_names[0].StateName.valid) << "no such state";
  EXPECT_FALSE(with_names[0].StateShortform.valid);
  EXPECT_FALSE(with_names[0].CountryName.valid) << "no such country";
  EXPECT_EQ(with_names[1].StateName, (mysql::NullString{"Victoria", true}));
  EXPECT_EQ(with_names[1].StateShortform, (mysql::NullString{"VIC", true}));
  EXPECT_EQ(with_names[1].CountryName, (mysql::NullString{"Australia", true}));
  // A customer without addresses gives an empty list, not an error as a lookup of a single missing
  // row does.
  EXPECT_TRUE(Ok(q.GetCustomerAddresses(kBackground, 99), "nobody's").empty());

  // Also moves the office from customer 7 to customer 8, as customer_id is one of the updated
  // columns.
  Ok(q.UpdateAddress(kBackground,
                     {"Head office", "1 Long St", "Melbourne", vic, au, 8, "both", "3001", office}),
     "UpdateAddress");
  EXPECT_TRUE(boost::pfr::eq(
      Ok(q.GetAddress(kBackground, office), "GetAddress"),
      Address{office, "Head office", "1 Long St", "Melbourne", vic, au, 8, "both", "3001"}));
  Ok(q.DeleteAddress(kBackground, depot), "DeleteAddress");
  ExpectNoRows(q.GetAddress(kBackground, depot), "GetAddress after the delete");
  // Two addresses are left after the delete, so an offset of 3 lies beyond them and yields an
  // empty page.
  EXPECT_TRUE(Ok(q.ListAddresses(kBackground, {10, 3}), "offset past the end").empty());
  ExpectRan({"CreateAddress", "UpdateAddress", "DeleteAddress", "GetAddress", "ListAddresses",
             "ListAddressesByCustomer", "GetCustomerAddresses"});
}

// Goes through countries, principles with their products, states and statuses in turn. The
// sections use separate tables, apart from the products, which refer to the principles made just
// before them.
TEST_F(CustomersTest, ReferenceDataOperations) {
  const Queries& q = *queries_;

  // Countries, with a name search capped at ten.
  std::vector<std::int32_t> countries;
  // Counts down so that the ids rise while the names fall; a list in id order would then start
  // with "Land 11" and fail. The two-digit padding makes text order agree with number order, as
  // "Land 10" would otherwise sort before "Land 2".
  for (int i = 11; i >= 0; --i) {
    countries.push_back(
        InsertedID(q.CreateCountry(kBackground, fmt::format("Land {:02}", i)), "CreateCountry"));
  }
  // The loop starts at 11, so the first id collected belongs to "Land 11".
  const std::int32_t land_11 = countries.front();
  EXPECT_EQ(Ok(q.GetCountry(kBackground, land_11), "GetCountry").Name, "Land 11");
  ExpectColumnsAreKeysOf<Country>("GetCountry");
  // "and" occurs inside "Land", so the match is not tied to the start of the name. All twelve
  // countries match, and the first ten by name, 00 to 09, come back.
  const auto found = Ok(q.SearchCountriesByName(kBackground, std::string("and")), "search");
  ExpectColumnsAreKeysOf<Country>("SearchCountriesByName");
  ASSERT_EQ(found.size(), 10u) << "at most ten, however many match";
  EXPECT_EQ(found.front().Name, "Land 00");
  EXPECT_EQ(found.back().Name, "Land 09");
  EXPECT_TRUE(Ok(q.SearchCountriesByName(kBackground, std::string("zz")), "none").empty());
  // Offset 10 skips 00 to 09 and leaves the last two of the twelve.
  EXPECT_EQ(Names(Ok(q.ListCountries(kBackground, {2, 10}), "ListCountries")),
            (std::vector<std::string>{"Land 10", "Land 11"}));
  ExpectColumnsAreKeysOf<Country>("ListCountries");
  Ok(q.UpdateCountry(kBackground, {"Atlantis", land_11}), "UpdateCountry");
  EXPECT_EQ(Ok(q.GetCountry(kBackground, land_11), "GetCountry").Name, "Atlantis");
  Ok(q.DeleteCountry(kBackground, land_11), "DeleteCountry");
  ExpectNoRows(q.GetCountry(kBackground, land_11), "GetCountry after the delete");

  // Principles (never deleted) and their products by title.
  const std::int32_t ww =
      InsertedID(q.CreatePrinciple(kBackground, {"Widget Works", {"WW", true}, 42}), "principle");
  // Created second but sorted first by name, which the list check below relies on.
  const std::int32_t av =
      InsertedID(q.CreatePrinciple(kBackground, {"Acme Valves", {}, 7}), "principle");
  EXPECT_TRUE(boost::pfr::eq(Ok(q.GetPrinciple(kBackground, ww), "GetPrinciple"),
                             Principle{ww, "Widget Works", {"WW", true}, 42}));
  ExpectColumnsAreKeysOf<Principle>("GetPrinciple");
  EXPECT_EQ(IDs(Ok(q.ListPrinciples(kBackground, {10, 0}), "ListPrinciples")),
            (std::vector{av, ww}));
  ExpectColumnsAreKeysOf<Principle>("ListPrinciples");
  // Passes an empty optional value in place of "WW", so the comparison also shows that an update
  // can set a column back to null.
  Ok(q.UpdatePrinciple(kBackground, {"Widget Works AG", {}, 43, ww}), "UpdatePrinciple");
  EXPECT_TRUE(boost::pfr::eq(Ok(q.GetPrinciple(kBackground, ww), "GetPrinciple"),
                             Principle{ww, "Widget Works AG", {}, 43}));
  // Created as Valve, then Gauge, the reverse of the title order expected below.
  for (const char* title : {"Valve", "Gauge"}) {
    InsertedID(q.CreateProduct(kBackground, {ww, 1, title, "", {}, {}, {}, true, title, ""}),
               "CreateProduct");
  }
  // A product of the other principle, which must not turn up among the products of `ww`.
  InsertedID(q.CreateProduct(kBackground, {av, 1, "Pump", "", {}, {}, {}, false, "P", ""}),
             "CreateProduct");
  const auto products = Ok(q.GetPrincipleProducts(kBackground, ww), "GetPrincipleProducts");
  ExpectColumnsAreKeysOf<Product>("GetPrincipleProducts");
  std::vector<std::string> titles;
  for (const Product& product : products) titles.push_back(product.Title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Gauge", "Valve"}));

  // States.
  const std::int32_t vic =
      InsertedID(q.CreateState(kBackground, {"Victoria", {"VIC", true}, {"V", true}}), "state");
  // Both optional values are null here, and "ACT" sorts before "Victoria" although it is created
  // later.
  const std::int32_t act = InsertedID(q.CreateState(kBackground, {"ACT", {}, {}}), "state");
  EXPECT_TRUE(boost::pfr::eq(Ok(q.GetState(kBackground, vic), "GetState"),
                             State{vic, "Victoria", {"VIC", true}, {"V", true}}));
  ExpectColumnsAreKeysOf<State>("GetState");
  EXPECT_EQ(IDs(Ok(q.ListStates(kBackground, {10, 0}), "ListStates")), (std::vector{act, vic}));
  ExpectColumnsAreKeysOf<State>("ListStates");
  // Swaps which optional value is set: the first goes from "VIC" to null, the second from "V" to
  // "W". An update that mixed up or skipped either would fail the comparison.
  Ok(q.UpdateState(kBackground, {"Vic.", {}, {"W", true}, vic}), "UpdateState");
  EXPECT_TRUE(boost::pfr::eq(Ok(q.GetState(kBackground, vic), "GetState"),
                             State{vic, "Vic.", {}, {"W", true}}));
  Ok(q.DeleteState(kBackground, vic), "DeleteState");
  ExpectNoRows(q.GetState(kBackground, vic), "GetState after the delete");

  // Statuses.
  const std::int32_t won =
      InsertedID(q.CreateStatus(kBackground, {"Won", {"#0f0", true}}), "status");
  const std::int32_t lost = InsertedID(q.CreateStatus(kBackground, {"Lost", {}}), "status");
  EXPECT_TRUE(boost::pfr::eq(Ok(q.GetStatus(kBackground, won), "GetStatus"),
                             Status{won, "Won", {"#0f0", true}}));
  ExpectColumnsAreKeysOf<Status>("GetStatus");
  // With a limit of 1 only the first status is returned, and that is "Lost" although "Won" was
  // created before it.
  EXPECT_EQ(IDs(Ok(q.ListStatuses(kBackground, {1, 0}), "ListStatuses")), std::vector{lost});
  ExpectColumnsAreKeysOf<Status>("ListStatuses");
  // Drops the colour text by passing a null, so the row read back has to hold only the id and the
  // new name.
  Ok(q.UpdateStatus(kBackground, {"Won!", {}, won}), "UpdateStatus");
  EXPECT_TRUE(
      boost::pfr::eq(Ok(q.GetStatus(kBackground, won), "GetStatus"), Status{won, "Won!", {}}));
  Ok(q.DeleteStatus(kBackground, won), "DeleteStatus");
  ExpectNoRows(q.GetStatus(kBackground, won), "GetStatus after the delete");

  // Names the statements of the four reference groups. CreateProduct is used above only to supply
  // rows and is not part of this list.
  ExpectRan({"CreateCountry",
             "UpdateCountry",
             "DeleteCountry",
             "GetCountry",
             "ListCountries",
             "SearchCountriesByName",
             "CreatePrinciple",
             "UpdatePrinciple",
             "GetPrinciple",
             "ListPrinciples",
             "GetPrincipleProducts",
             "CreateState",
             "UpdateState",
             "DeleteState",
             "GetState",
             "ListStates",
             "CreateStatus",
             "UpdateStatus",
             "DeleteStatus",
             "GetStatus",
             "ListStatuses"});
}

}  // namespace
}  // namespace ruk::db
