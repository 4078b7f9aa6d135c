// The enquiry statements and the unpaged reference lists beside them, against
// the test server.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ruk/db/test_support.hpp"

namespace ruk::db {
namespace {

using testing::At;
using testing::ExpectNoRows;
using testing::IDs;
using testing::InsertedID;
using testing::kBackground;
using testing::Ok;

// Three enquiries around one owner, customer, contact, status and
// principle:
//   active    - everything it names exists; principle code 42
//   archived  - as active, but archived
//   orphan    - active; its contact, status and principle name no rows, and
//               its principle code is 7 although its principle id is that of
//               the other two
class EnquiriesTest : public testing::SalesDatabaseTest {
 protected:
  // Rows are created from the outside in: users, customer, status and the rest first, because each
  // enquiry stores their ids. The enquiries come last and differ only in the arguments handed to
  // Create.
  void SetUp() override {
    SalesDatabaseTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so control would still
    // arrive here. Without this check the next line would use queries_ although its setup had
    // failed.
    if (HasFatalFailure()) return;
    const Queries& q = *queries_;
    owner_ = InsertedID(q.CreateUser(kBackground, {"jdoe", "John", "Doe", "john@example.com",
                                                   UsersType("user"), true}),
                        "owner");
    // The contact is a row of the same users table as the owner, so GetEnquiry must reach that
    // table twice, once for each role. Different names, John Doe and Ann Lee, show up a mix-up of
    // the two.
    contact_ = InsertedID(q.CreateUser(kBackground, {"alee", "Ann", "Lee", "ann@example.com",
                                                     UsersType("contact"), true}),
                          "contact");
    // Mobile, phone and extension get three different texts, so a swapped column is noticed when
    // GetEnquiry is read back. The direct phone is not set here; the first test expects it as a
    // valid empty text.
    Exec(
        "UPDATE users SET mobile = '0400 000 000', phone = '02 9999 0000', "
        "phone_extension = '12' WHERE username = 'alee'");
    customer_ = InsertedID(
        q.CreateCustomer(kBackground, {"Acme Pty Ltd", "Acme", {}, "", "", "", 1, "", 1}),
        "customer");
    status_ = InsertedID(q.CreateStatus(kBackground, {"Quoted", {"#0f0", true}}), "status");
    // The 42 is the principle's own code. An enquiry stores a principle id and a principle code
    // side by side, and nothing in this fixture forces the two to agree.
    principle_ =
        InsertedID(q.CreatePrinciple(kBackground, {"Widget Works", {"WW", true}, 42}), "principle");
    state_ = InsertedID(q.CreateState(kBackground, {"Victoria", {"VIC", true}, {}}), "state");
    country_ = InsertedID(q.CreateCountry(kBackground, "Australia"), "country");

    // Creation order matters: the lists are expected newest first, so orphan_ comes before active_
    // in each expected list. All three share one Created time, so that time alone cannot tell them
    // apart.
    active_ = Create("ENQ-100 pumps", contact_, status_, principle_, 42, 0);
    archived_ = Create("ENQ-101 valves", contact_, status_, principle_, 42, 1);
    // The ids 9999, 9998 and 9997 are far above those of the few rows made here, so they name
    // nothing. The insert has to succeed all the same, which it could not if the table enforced
    // foreign keys on these columns.
    orphan_ = Create("ENQ-102 gauges", 9999, 9998, 9997, 7, 0);
    // Only the id is repaired; the code stays 7. The orphan therefore joins to Widget Works by id,
    // yet is not counted under code 42, which lets the tests tell the two columns apart.
    Exec(fmt::format("UPDATE enquiries SET principle_id = {} WHERE id = {}", principle_, orphan_));
  }

  // Takes just the values in which the three enquiries differ and fixes the others, so a
  // difference in a test's result comes from these arguments or from the row's id. Returns the id
  // of the new row.
  std::int32_t Create(std::string title, std::int32_t contact, std::int32_t status,
                      std::int32_t principle, std::int32_t principle_code, std::int8_t archived) {
    // ContactID is a fixed 77 while ContactUserID varies, so reading one in place of the other is
    // noticed. One address is set and the other null, which sends both forms of a nullable integer
    // through the insert.
    return InsertedID(queries_->CreateEnquiry(kBackground, {.Created = At(2024, 3, 4, 5, 6, 7),
                                                            .Title = std::move(title),
                                                            .UserID = owner_,
                                                            .CustomerID = customer_,
                                                            .ContactID = 77,
                                                            .ContactUserID = contact,
                                                            .StateID = state_,
                                                            .CountryID = country_,
                                                            .PrincipleID = principle,
                                                            .StatusID = status,
                                                            .Comments = "Urgent",
                                                            .PrincipleCode = principle_code,
                                                            .Gst = true,
                                                            .BillingAddressID = {5, true},
                                                            .ShippingAddressID = {},
                                                            .Posted = false,
                                                            .Archived = archived}),
                      "CreateEnquiry");
  }

  // Zero until SetUp fills them. GoogleTest builds a new fixture object for each test, so no id is
  // carried over from one test to the next.
  std::int32_t owner_ = 0, contact_ = 0, customer_ = 0, status_ = 0, principle_ = 0, state_ = 0,
               country_ = 0;
  std::int32_t active_ = 0, archived_ = 0, orphan_ = 0;
};

// The order of the steps is part of the test: lists and counts are checked against the rows as
// SetUp left them, and only then do the updates change status, contact and archived flag. A check
// moved below the changes would need other expected values.
TEST_F(EnquiriesTest, EveryOperationRunsAndSelectsItsRecordsKeys) {
  const Queries& q = *queries_;

  // One enquiry read whole: its own columns as created, every joined name.
  const GetEnquiryRow got = Ok(q.GetEnquiry(kBackground, active_), "GetEnquiry");
  // Each of these column checks names a statement that has already run at that point; keep the
  // call ahead of its check when adding one.
  ExpectColumnsAreKeysOf<GetEnquiryRow>("GetEnquiry");
  EXPECT_EQ(got.ID, active_);
  EXPECT_EQ(got.Created, At(2024, 3, 4, 5, 6, 7));
  // Create passes no submission time, so the new row must hold null here. MarkEnquirySubmitted
  // sets it further down.
  EXPECT_FALSE(got.Submitted.valid);
  EXPECT_EQ(got.Title, "ENQ-100 pumps");
  EXPECT_EQ(got.UserID, owner_);
  // The two contact columns are independent. The names expected below are Ann Lee's, which ties
  // the joined contact to ContactUserID and not to the 77.
  EXPECT_EQ(got.ContactID, 77);
  EXPECT_EQ(got.ContactUserID, contact_);
  EXPECT_EQ(got.Comments, "Urgent");
  EXPECT_EQ(got.PrincipleCode, 42);
  EXPECT_TRUE(got.Gst);
  EXPECT_EQ(got.BillingAddressID, (mysql::NullInt32{5, true}));
  EXPECT_EQ(got.ShippingAddressID, mysql::NullInt32{});
  EXPECT_FALSE(got.Posted);
  // A new enquiry starts with its four counters at zero, and Create has no arguments for them.
  // Their sum is compared, so one line covers all four.
  EXPECT_EQ(got.EmailCount + got.InvoiceCount + got.JobCount + got.QuoteCount, 0);
  EXPECT_EQ(got.Archived, 0);
  EXPECT_EQ(got.UserFirstName.value + " " + got.UserLastName.value, "John Doe");
  EXPECT_EQ(got.CustomerName, (mysql::NullString{"Acme Pty Ltd", true}));
  EXPECT_EQ(got.ContactFirstName.value + " " + got.ContactLastName.value, "Ann Lee");
  EXPECT_EQ(got.ContactEmail, (mysql::NullString{"ann@example.com", true}));
  EXPECT_EQ(got.ContactMobile, (mysql::NullString{"0400 000 000", true}));
  // Valid but empty: the contact exists and has no direct phone. A missing contact gives nulls
  // instead, as the orphan shows in a later test.
  EXPECT_EQ(got.ContactDirectPhone, (mysql::NullString{"", true}));
  EXPECT_EQ(got.ContactPhone, (mysql::NullString{"02 9999 0000", true}));
  EXPECT_EQ(got.ContactPhoneExtension, (mysql::NullString{"12", true}));
  EXPECT_EQ(got.StatusName, (mysql::NullString{"Quoted", true}));
  EXPECT_EQ(got.PrincipleName, (mysql::NullString{"Widget Works", true}));
  EXPECT_EQ(got.PrincipleShortName, (mysql::NullString{"WW", true}));
  EXPECT_EQ(got.StateName, (mysql::NullString{"Victoria", true}));
  EXPECT_EQ(got.StateShortform, (mysql::NullString{"VIC", true}));
  EXPECT_EQ(got.CountryName, (mysql::NullString{"Australia", true}));
  // The orphan was inserted last, so an id 100 above its own belongs to no enquiry. The single-row
  // read must report that as no rows and not hand back a default record.
  ExpectNoRows(q.GetEnquiry(kBackground, orphan_ + 100), "GetEnquiry of no enquiry");

  // The lists, newest first.
  const auto listed = Ok(q.ListEnquiries(kBackground, {10, 0}), "ListEnquiries");
  ExpectColumnsAreKeysOf<ListEnquiriesRow>("ListEnquiries");
  // The page holds up to 10 rows from offset 0, which is room for all three enquiries, so the
  // archived one is absent because of the filter and not because of the limit.
  EXPECT_EQ(IDs(listed), (std::vector{orphan_, active_}));
  // The assertion ends the test on a wrong size, since indexing listed[1] in a shorter vector
  // would be undefined behaviour.
  ASSERT_EQ(listed.size(), 2u);
  // Index 1 is the active enquiry. The orphan at index 0 has no contact row and could not show
  // that the list carries the contact's email.
  EXPECT_EQ(listed[1].ContactEmail, (mysql::NullString{"ann@example.com", true}));
  EXPECT_EQ(IDs(Ok(q.ListArchivedEnquiries(kBackground, {10, 0}), "ListArchivedEnquiries")),
            std::vector{archived_});
  ExpectColumnsAreKeysOf<ListArchivedEnquiriesRow>("ListArchivedEnquiries");
  const auto by_customer =
      Ok(q.GetEnquiriesByCustomer(kBackground, {customer_, 10, 0}), "GetEnquiriesByCustomer");
  ExpectColumnsAreKeysOf<GetEnquiriesByCustomerRow>("GetEnquiriesByCustomer");
  EXPECT_EQ(IDs(by_customer), (std::vector{orphan_, active_}));
  // Limit 1 and offset 1 on the full list of orphan_, active_ skip the first and return the
  // second. If limit and offset were both ignored, two ids would come back.
  EXPECT_EQ(IDs(Ok(q.GetEnquiriesByUser(kBackground, {owner_, 1, 1}), "GetEnquiriesByUser")),
            std::vector{active_});
  ExpectColumnsAreKeysOf<GetEnquiriesByUserRow>("GetEnquiriesByUser");
  EXPECT_EQ(IDs(Ok(q.SearchEnquiries(kBackground, {std::string("pumps"), std::string("pumps"),
                                                   std::string("pumps"), 10, 0}),
                   "SearchEnquiries")),
            std::vector{active_});
  ExpectColumnsAreKeysOf<SearchEnquiriesRow>("SearchEnquiries");

  // Counts.
  EXPECT_EQ(Ok(q.CountEnquiries(kBackground), "CountEnquiries"), 2);
  // The same 2 as the line above but other rows: here active and archived, both with code 42,
  // whereas CountEnquiries sees active and orphan.
  EXPECT_EQ(Ok(q.CountEnquiriesByPrinciple(kBackground, 42), "CountEnquiriesByPrinciple"), 2);
  // All three enquiries lie in the same state, so it is the code 42 that narrows the result to
  // two.
  EXPECT_EQ(Ok(q.CountEnquiriesByPrincipleAndState(kBackground, {42, state_}),
               "CountEnquiriesByPrincipleAndState"),
            2);
  // Active and archived both carry this status, and the answer is 1 because the archived one is
  // left out.
  EXPECT_EQ(Ok(q.CountEnquiriesByStatus(kBackground, status_), "CountEnquiriesByStatus"), 1);

  // Changes: status, submission, the whole record, archiving both ways.
  Ok(q.UpdateEnquiryStatus(kBackground, {9998, active_}), "UpdateEnquiryStatus");
  // The new status 9998 names no status row. The update stores it regardless, and GetEnquiry still
  // returns the enquiry.
  EXPECT_EQ(Ok(q.GetEnquiry(kBackground, active_), "GetEnquiry").StatusID, 9998);
  Ok(q.MarkEnquirySubmitted(kBackground, {{At(2024, 5, 6, 7, 8, 9), true}, active_}),
     "MarkEnquirySubmitted");
  EXPECT_EQ(Ok(q.GetEnquiry(kBackground, active_), "GetEnquiry").Submitted,
            (mysql::NullTime{At(2024, 5, 6, 7, 8, 9), true}));
  Ok(q.MarkEnquirySubmitted(kBackground, {{At(2024, 5, 6), false}, active_}),
     "MarkEnquirySubmitted with a null");
  EXPECT_FALSE(Ok(q.GetEnquiry(kBackground, active_), "GetEnquiry").Submitted.valid)
      << "a null clears the time, whatever the value part holds";

  // The counter is moved off zero first. Had it stayed 0, an UpdateEnquiry that wrongly reset it
  // could not be told from one that leaves it alone.
  Exec(fmt::format("UPDATE enquiries SET quote_count = 3 WHERE id = {}", active_));
  // The plain numbers run from 8 to 15 without a repeat, and owner and contact change places, so
  // two parameters bound in the wrong order give a visible mismatch. Each flag is flipped, and of
  // the two addresses one goes from 5 to null and the other from null to 15.
  Ok(q.UpdateEnquiry(kBackground, {.Title = "ENQ-100 rev",
                                   .UserID = contact_,
                                   .CustomerID = 8,
                                   .ContactID = 9,
                                   .ContactUserID = owner_,
                                   .StateID = 10,
                                   .CountryID = 11,
                                   .PrincipleID = 12,
                                   .StatusID = 13,
                                   .Comments = "Revised",
                                   .PrincipleCode = 14,
                                   .Gst = false,
                                   .BillingAddressID = {},
                                   .ShippingAddressID = {15, true},
                                   .Posted = true,
                                   .Submitted = {At(2024, 6, 1), true},
                                   .ID = active_}),
     "UpdateEnquiry");
  // Read back from the database, so the comparisons below cover both the binding of the update and
  // the columns of the select.
  const GetEnquiryRow updated = Ok(q.GetEnquiry(kBackground, active_), "GetEnquiry");
  EXPECT_EQ(updated.Title, "ENQ-100 rev");
  EXPECT_EQ(updated.UserID, contact_);
  EXPECT_EQ(updated.CustomerID, 8);
  EXPECT_EQ(updated.ContactID, 9);
  EXPECT_EQ(updated.ContactUserID, owner_);
  EXPECT_EQ(updated.StateID, 10);
  EXPECT_EQ(updated.CountryID, 11);
  EXPECT_EQ(updated.PrincipleID, 12);
  EXPECT_EQ(updated.StatusID, 13);
  EXPECT_EQ(updated.Comments, "Revised");
  EXPECT_EQ(updated.PrincipleCode, 14);
  EXPECT_FALSE(updated.Gst);
  EXPECT_EQ(updated.BillingAddressID, mysql::NullInt32{});
  EXPECT_EQ(updated.ShippingAddressID, (mysql::NullInt32{15, true}));
  EXPECT_TRUE(updated.Posted);
  // The step before had cleared this time to null, so the value seen here can only come from
  // UpdateEnquiry itself.
  EXPECT_EQ(updated.Submitted, (mysql::NullTime{At(2024, 6, 1), true}));
  EXPECT_EQ(updated.Created, At(2024, 3, 4, 5, 6, 7)) << "created stays";
  EXPECT_EQ(updated.Archived, 0) << "archived stays";
  EXPECT_EQ(updated.QuoteCount, 3) << "the counters stay";

  // The two enquiries trade places, so one list checks both statements. If archiving had no effect
  // the list would be empty, and if unarchiving had none it would hold two ids.
  Ok(q.ArchiveEnquiry(kBackground, active_), "ArchiveEnquiry");
  Ok(q.UnarchiveEnquiry(kBackground, archived_), "UnarchiveEnquiry");
  EXPECT_EQ(IDs(Ok(q.ListArchivedEnquiries(kBackground, {10, 0}), "ListArchivedEnquiries")),
            std::vector{active_});
  // An update that matches no row still succeeds, so a caller cannot learn from this result
  // whether the enquiry exists.
  Ok(q.ArchiveEnquiry(kBackground, orphan_ + 100), "ArchiveEnquiry of no enquiry");

  // The unpaged reference lists, by name.
  Ok(q.CreateCountry(kBackground, "Austria"), "CreateCountry");
  // Australia sorts ahead of Austria, as the two first differ at a against i. The at() call throws
  // on an empty list, where plain indexing would be undefined.
  EXPECT_EQ(Ok(q.GetAllCountries(kBackground), "GetAllCountries").at(0).Name, "Australia");
  ExpectColumnsAreKeysOf<Country>("GetAllCountries");
  // Inserted after Widget Works but first by name, so a list in insertion order would fail the
  // checks below. Its code 1 also tells it apart from the 42 expected at index 1.
  Ok(q.CreatePrinciple(kBackground, {"Acme Valves", {}, 1}), "CreatePrinciple");
  const auto principles = Ok(q.GetAllPrinciples(kBackground), "GetAllPrinciples");
  ExpectColumnsAreKeysOf<Principle>("GetAllPrinciples");
  ASSERT_EQ(principles.size(), 2u);
  EXPECT_EQ(principles[0].Name, "Acme Valves");
  EXPECT_EQ(principles[1].Code, 42);
  // Tasmania is the later insert and the earlier name. Only it has an Enqform text, so finding T
  // at index 0 shows both the order and the column.
  Ok(q.CreateState(kBackground, {"Tasmania", {}, {"T", true}}), "CreateState");
  const auto states = Ok(q.GetAllStates(kBackground), "GetAllStates");
  ExpectColumnsAreKeysOf<State>("GetAllStates");
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].Enqform, (mysql::NullString{"T", true}));
  // Lost sorts before Quoted, which pushes the status made in SetUp to index 1.
  Ok(q.CreateStatus(kBackground, {"Lost", {}}), "CreateStatus");
  const auto statuses = Ok(q.GetAllStatuses(kBackground), "GetAllStatuses");
  ExpectColumnsAreKeysOf<GetAllStatusesRow>("GetAllStatuses");
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].Name, "Lost");
  EXPECT_EQ(statuses[1].ID, status_);

  // CreateEnquiry is in the set although this body never calls it directly: SetUp runs it through
  // Create. Setup statements such as CreateUser also run and are not listed. A new enquiry
  // statement needs both a call above and its name here.
  const std::set<std::string> expected = {"ArchiveEnquiry",
                                          "UnarchiveEnquiry",
                                          "CountEnquiries",
                                          "CountEnquiriesByPrinciple",
                                          "CountEnquiriesByPrincipleAndState",
                                          "CountEnquiriesByStatus",
                                          "CreateEnquiry",
                                          "UpdateEnquiry",
                                          "MarkEnquirySubmitted",
                                          "UpdateEnquiryStatus",
                                          "GetEnquiry",
                                          "ListEnquiries",
                                          "ListArchivedEnquiries",
                                          "GetEnquiriesByCustomer",
                                          "GetEnquiriesByUser",
                                          "SearchEnquiries",
                                          "GetAllCountries",
                                          "GetAllPrinciples",
                                          "GetAllStates",
                                          "GetAllStatuses"};
  ExpectRan(expected);
}

// Runs each list and count over the same three rows, so that the expected values side by side show
// which statements leave archived enquiries out and which do not.
TEST_F(EnquiriesTest, ArchivedEnquiriesAreInExactlyTheArchivedListsAndCounts) {
  const Queries& q = *queries_;
  // Both id lists are held by value and filled while the table below is built, so each statement
  // has finished before the first comparison. The label names the failing entry.
  struct Case {
    const char* what;
    std::vector<std::int32_t> ids;
    std::vector<std::int32_t> expected;
  };
  // Generic because each list statement returns its own row type. Reducing them to ids gives one
  // type that fits the table.
  const auto ids = [](auto result, const char* what) {
    return IDs(Ok(std::move(result), what));
  };
  // As a LIKE pattern this matches any text that is not null. The titles are all present, so the
  // search drops nothing for its text and only the archived filter is left to act.
  const std::string all = "%";
  const Case lists[] = {
      {"ListEnquiries", ids(q.ListEnquiries(kBackground, {10, 0}), "list"), {orphan_, active_}},
      {"ListArchivedEnquiries",
       ids(q.ListArchivedEnquiries(kBackground, {10, 0}), "archived"),
       {archived_}},
      {"GetEnquiriesByCustomer",
       ids(q.GetEnquiriesByCustomer(kBackground, {customer_, 10, 0}), "customer"),
       {orphan_, active_}},
      {"GetEnquiriesByUser",
       ids(q.GetEnquiriesByUser(kBackground, {owner_, 10, 0}), "user"),
       {orphan_, active_}},
      {"SearchEnquiries",
       ids(q.SearchEnquiries(kBackground, {all, all, all, 10, 0}), "search"),
       {orphan_, active_}},
  };
  for (const Case& c : lists) EXPECT_EQ(c.ids, c.expected) << c.what;
  // Reading by id does not filter on the flag: an archived enquiry is still found and says so in
  // its own column.
  EXPECT_EQ(Ok(q.GetEnquiry(kBackground, archived_), "GetEnquiry").Archived, 1);

  // The result is stored unopened, so a failed count is reported in the loop together with its
  // label.
  struct Count {
    const char* what;
    base::Result<std::int64_t> count;
    std::int64_t expected;
  };
  // One state exists in this test, so the id after it matches no enquiry and the count is 0 even
  // with code 42.
  const Count counts[] = {
      {"CountEnquiries", q.CountEnquiries(kBackground), 2},
      {"CountEnquiriesByStatus", q.CountEnquiriesByStatus(kBackground, status_), 1},
      // By principle code, archived ones included, and not by principle id:
      // the orphan has the others' principle id but code 7.
      {"CountEnquiriesByPrinciple 42", q.CountEnquiriesByPrinciple(kBackground, 42), 2},
      {"CountEnquiriesByPrinciple 7", q.CountEnquiriesByPrinciple(kBackground, 7), 1},
      {"CountEnquiriesByPrincipleAndState",
       q.CountEnquiriesByPrincipleAndState(kBackground, {42, state_}), 2},
      {"CountEnquiriesByPrincipleAndState elsewhere",
       q.CountEnquiriesByPrincipleAndState(kBackground, {42, state_ + 1}), 0},
  };
  for (const Count& c : counts) EXPECT_EQ(Ok(c.count, c.what), c.expected) << c.what;
}

TEST_F(EnquiriesTest, AMissingContactLeavesNullNamesAndCannotBeSearchedFor) {
  const Queries& q = *queries_;
  // The read succeeds although contact and status are missing. A join that needed those rows would
  // have dropped the enquiry altogether.
  const GetEnquiryRow orphan = Ok(q.GetEnquiry(kBackground, orphan_), "GetEnquiry");
  // The valid flag is tested and not the text, because null and an empty string mean different
  // things here: no contact row, or a contact without that detail.
  EXPECT_FALSE(orphan.ContactFirstName.valid);
  EXPECT_FALSE(orphan.ContactLastName.valid);
  EXPECT_FALSE(orphan.ContactEmail.valid);
  EXPECT_FALSE(orphan.ContactPhoneExtension.valid);
  EXPECT_FALSE(orphan.StatusName.valid);
  // The principle's name is found by id, even though the enquiry's code is 7 and the principle's
  // own is 42.
  EXPECT_EQ(orphan.PrincipleName, (mysql::NullString{"Widget Works", true}));
  EXPECT_EQ(orphan.CustomerName, (mysql::NullString{"Acme Pty Ltd", true}));

  // One text passed three times, as a caller searching one text does.
  struct Case {
    std::string text;
    std::vector<std::int32_t> expected;
  };
  // The text "n L" spans the end of Ann, the space and the start of Lee, so first and last name
  // must be matched as one joined text. In "ENQ-10_ p" the underscore takes one character: ENQ-100
  // pumps fits, while valves and gauges fail at the letter after the space.
  const Case cases[] = {
      {"gauges", {orphan_}},             // by title
      {"Acme Pty", {orphan_, active_}},  // by customer name; the archived one is left out
      {"Ann Lee", {active_}},            // by the contact's full name
      {"n L", {active_}},                // anywhere in it
      {"%", {orphan_, active_}},         // `%` is a wildcard, not escaped
      {"ENQ-10_ p", {active_}},          // and so is `_`
      {"nobody", {}},
  };
  for (const Case& c : cases) {
    const auto found =
        Ok(q.SearchEnquiries(kBackground, {c.text, c.text, c.text, 10, 0}), "SearchEnquiries");
    EXPECT_EQ(IDs(found), c.expected) << c.text;
  }
  // The three patterns are bound separately, in their order.
  const auto title_only =
      Ok(q.SearchEnquiries(kBackground,
                           {std::string("gauges"), std::string("zzz"), std::string("zzz"), 10, 0}),
         "SearchEnquiries");
  // The text gauges occurs in the orphan's title but in no customer or contact name, so it is
  // found only if the first pattern goes to the title.
  EXPECT_EQ(IDs(title_only), std::vector{orphan_});
  const auto contact_only =
      Ok(q.SearchEnquiries(kBackground,
                           {std::string("zzz"), std::string("zzz"), std::string("Ann"), 10, 0}),
         "SearchEnquiries");
  // The third pattern is the contact's. The archived enquiry has the same contact and stays out of
  // the result.
  EXPECT_EQ(IDs(contact_only), std::vector{active_});
}

// An empty page must be a successful empty list. Ok opens each result first, so a statement that
// reported no rows as an error would not pass as empty.
TEST_F(EnquiriesTest, PagesPastTheEndAndEmptyPagesAreEmptyLists) {
  const Queries& q = *queries_;
  const std::string all = "%";
  // The offsets include the nearest one past the end: 1 for the single archived enquiry and 2 for
  // the two that the search matches. The user id 100 above the owner's belongs to nobody.
  const std::vector<std::vector<std::int32_t>> pages = {
      IDs(Ok(q.ListEnquiries(kBackground, {0, 0}), "limit 0")),
      IDs(Ok(q.ListEnquiries(kBackground, {10, 5}), "offset past the end")),
      IDs(Ok(q.ListArchivedEnquiries(kBackground, {10, 1}), "offset past the end")),
      IDs(Ok(q.GetEnquiriesByCustomer(kBackground, {customer_, 0, 0}), "limit 0")),
      IDs(Ok(q.GetEnquiriesByUser(kBackground, {owner_ + 100, 10, 0}), "nobody's")),
      IDs(Ok(q.SearchEnquiries(kBackground, {all, all, all, 1, 2}), "offset past the end")),
  };
  for (const auto& page : pages) EXPECT_TRUE(page.empty());
  // The counterpart to the empty pages: with two enquiries listed, offset 1 is the last that still
  // returns a row.
  EXPECT_EQ(IDs(Ok(q.ListEnquiries(kBackground, {1, 1}), "second page")), std::vector{active_});
}

}  // namespace
}  // namespace ruk::db
