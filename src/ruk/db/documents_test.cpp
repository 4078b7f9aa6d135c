// The document and line-item statements against the test server.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <boost/pfr/ops.hpp>
#include <set>
#include <string>
#include <vector>

#include "mysql/tx.hpp"
#include "ruk/db/test_support.hpp"

namespace ruk::db {
namespace {

using testing::At;
using testing::ExpectNoRows;
using testing::IDs;
using testing::InsertedID;
using testing::kBackground;
using testing::Ok;

// One document of each of the five labelled kinds, a month apart, owned by
// `owner_` with PDFs made by `maker_`, and a sixth of another kind, newest,
// whose users are both missing and which has neither PDF nor e-mail yet.
class DocumentsTest : public testing::SalesDatabaseTest {
 protected:
  // The base class must run first, as it provides `queries_`. A fatal failure there only leaves
  // its own function, so without the check below this one would go on with an unusable fixture.
  void SetUp() override {
    SalesDatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    const Queries& q = *queries_;
    // The users come before the documents, whose rows store their IDs.
    owner_ = InsertedID(q.CreateUser(kBackground, {"jdoe", "John", "Doe", "john@example.com",
                                                   UsersType("user"), true}),
                        "owner");
    // A second user, distinct from the owner, so that mixing up the two joins on `users` would
    // show.
    maker_ = InsertedID(q.CreateUser(kBackground, {"pmaker", "Pat", "Maker", "pat@example.com",
                                                   UsersType("user"), true}),
                        "maker");
    // This order fixes the positions in `ids_`: the quote is ids_[0] and the packing list ids_[4].
    const char* kinds[] = {"quote", "invoice", "purchaseOrder", "orderAck", "packingList"};
    // `i + 1` serves as both month and number: i = 3 gives the order acknowledgement R-4 with
    // r4.pdf, created on 1 April 2024 at 9. As the creation times all differ, the newest-first
    // order is fixed.
    for (unsigned i = 0; i < 5; ++i) {
      ids_.push_back(Create({.Type = DocumentsType(kinds[i]),
                             .Created = At(2024, i + 1, 1, 9),
                             .UserID = owner_,
                             .DocPageCount = 2,
                             .RukReference = fmt::format("R-{}", i + 1),
                             .PdfFilename = fmt::format("r{}.pdf", i + 1),
                             .PdfCreatedAt = At(2024, i + 1, 1, 10),
                             .PdfCreatedByUserID = maker_,
                             .ShippingDetails = {"By road", true},
                             .Revision = 1,
                             .BillTo = {},
                             .ShipTo = {"Warehouse 4", true},
                             .EmailSentAt = At(2024, i + 1, 2),
                             .EmailSentByUserID = owner_}));
    }
    // No users 9999 and 9998 are created, so both joins miss. Its PDF and e-mail times are real
    // dates, because the test server's default mode would refuse zero ones and the insert would
    // fail. June makes it the newest of the six.
    ids_.push_back(Create({.Type = DocumentsType("creditNote"),
                           .Created = At(2024, 6, 1),
                           .UserID = 9999,
                           .DocPageCount = 1,
                           .RukReference = "C-6",
                           .PdfFilename = "",
                           .PdfCreatedAt = At(2024, 6, 1, 10),
                           .PdfCreatedByUserID = 9998,
                           .ShippingDetails = {},
                           .Revision = 0,
                           .BillTo = {},
                           .ShipTo = {},
                           .EmailSentAt = At(2024, 6, 2),
                           .EmailSentByUserID = 0}));
  }

  // Turns the insertion result into the new document's ID, with the statement's name as the label.
  std::int32_t Create(const CreateDocumentParams& params) {
    return InsertedID(queries_->CreateDocument(kBackground, params), "CreateDocument");
  }

  // Adds a line with fixed title and quantity, so that tests vary only what matters to them: the
  // document, the item number and the product. Leaving out `product` stores NULL, a line tied to
  // no product.
  std::int32_t AddLine(std::int32_t document, std::string item_number,
                       mysql::NullInt32 product = {}) {
    CreateLineItemParams line;  // no prices
    line.ItemNumber = std::move(item_number);
    line.Quantity = "1.00";
    line.Title = "Line";
    line.DocumentID = document;
    line.ProductID = product;
    line.HasPrice = 1;
    return InsertedID(queries_->CreateLineItem(kBackground, line), "CreateLineItem");
  }

  std::int32_t owner_ = 0, maker_ = 0;
  std::vector<std::int32_t> ids_;  // quote, invoice, purchaseOrder, orderAck, packingList, other
};

// The steps share one set of rows and their order matters: reads, counts and lists come first, as
// the update then turns the quote into an invoice and the delete removes it.
TEST_F(DocumentsTest, DocumentOperations) {
  const Queries& q = *queries_;
  const std::int32_t quote = ids_[0], other = ids_[5];

  const Document stored = Ok(q.GetDocument(kBackground, quote), "GetDocument");
  // The check is given only the record type and the statement's name, not the result, so the query
  // must have run before it.
  ExpectColumnsAreKeysOf<Document>("GetDocument");
  // Compares field by field, as Document is a plain aggregate. The values are positional: a field
  // inserted in the middle of Document shifts all that follow here.
  EXPECT_TRUE(boost::pfr::eq(stored, Document{quote,
                                              kDocumentsTypeQuote,
                                              At(2024, 1, 1, 9),
                                              owner_,
                                              2,
                                              "R-1",
                                              "r1.pdf",
                                              At(2024, 1, 1, 10),
                                              maker_,
                                              {"By road", true},
                                              1,
                                              {},
                                              {"Warehouse 4", true},
                                              At(2024, 1, 2),
                                              owner_}));
  // A kind outside the five labelled ones must come back as the very text that was stored.
  const Document credit_note = Ok(q.GetDocument(kBackground, other), "GetDocument");
  EXPECT_EQ(credit_note.Type.str(), "creditNote");
  // `other` was inserted last and has the highest ID, so the next number belongs to no document.
  ExpectNoRows(q.GetDocument(kBackground, other + 1), "GetDocument of no document");

  const GetDocumentWithUserRow with_users =
      Ok(q.GetDocumentWithUser(kBackground, quote), "GetDocumentWithUser");
  ExpectColumnsAreKeysOf<GetDocumentWithUserRow>("GetDocumentWithUser");
  EXPECT_EQ(with_users.RukReference, "R-1");
  // The sender comes back as an ID alone; the statement joins no name for it.
  EXPECT_EQ(with_users.EmailSentByUserID, owner_);
  // The extra parentheses are needed: braces do not shield a comma from the preprocessor, which
  // would otherwise split the value into two macro arguments.
  EXPECT_EQ(with_users.UserUsername, (mysql::NullString{"jdoe", true}));
  EXPECT_EQ(with_users.UserFirstName, (mysql::NullString{"John", true}));
  EXPECT_EQ(with_users.UserLastName, (mysql::NullString{"Doe", true}));
  EXPECT_EQ(with_users.UserEmail, (mysql::NullString{"john@example.com", true}));
  EXPECT_EQ(with_users.PdfCreatorUsername, (mysql::NullString{"pmaker", true}));
  EXPECT_EQ(with_users.PdfCreatorFirstName, (mysql::NullString{"Pat", true}));
  EXPECT_EQ(with_users.PdfCreatorLastName, (mysql::NullString{"Maker", true}));
  EXPECT_EQ(with_users.PdfCreatorEmail, (mysql::NullString{"pat@example.com", true}));
  // Users 9999 and 9998 do not exist, so this row shows what the LEFT JOINs do without a match.
  const GetDocumentWithUserRow orphan =
      Ok(q.GetDocumentWithUser(kBackground, other), "GetDocumentWithUser");
  EXPECT_EQ(orphan.ID, other) << "listed although its users are missing";
  // One valid field is enough to fail, so all four must be null.
  EXPECT_FALSE(orphan.UserUsername.valid || orphan.UserFirstName.valid ||
               orphan.UserLastName.valid || orphan.UserEmail.valid);
  EXPECT_FALSE(orphan.PdfCreatorUsername.valid || orphan.PdfCreatorFirstName.valid ||
               orphan.PdfCreatorLastName.valid || orphan.PdfCreatorEmail.valid);
  ExpectNoRows(q.GetDocumentWithUser(kBackground, other + 1), "GetDocumentWithUser of none");

  // The five labelled documents and the credit note.
  EXPECT_EQ(Ok(q.CountDocuments(kBackground), "CountDocuments"), 6);
  // Runs before the update below, which would make it 2 by turning the quote into an invoice.
  EXPECT_EQ(Ok(q.CountDocumentsByType(kBackground, kDocumentsTypeInvoice), "by type"), 1);
  EXPECT_EQ(Ok(q.CountDocumentsByType(kBackground, DocumentsType("proformaInvoice")), "none"), 0);
  // Limit 2, offset 0: the June credit note, then the May packing list.
  EXPECT_EQ(IDs(Ok(q.ListDocuments(kBackground, {2, 0}), "ListDocuments")),
            (std::vector{other, ids_[4]}));
  ExpectColumnsAreKeysOf<Document>("ListDocuments");
  // A limit of 10 over one matching row: the limit is a ceiling and not a demand.
  EXPECT_EQ(IDs(Ok(q.ListDocumentsByType(kBackground, {kDocumentsTypeOrderAck, 10, 0}), "by type")),
            std::vector{ids_[3]});
  ExpectColumnsAreKeysOf<Document>("ListDocumentsByType");
  // The only order acknowledgement is skipped by offset 1, which gives an empty list and not an
  // error.
  EXPECT_TRUE(
      Ok(q.ListDocumentsByType(kBackground, {kDocumentsTypeOrderAck, 10, 1}), "past the end")
          .empty());

  // Every settable field differs from what SetUp stored, so a column missing from the SET list or
  // two swapped placeholders would show. The texts go both ways: `BillTo` from NULL to a value,
  // `ShippingDetails` and `ShipTo` from a value to NULL.
  Ok(q.UpdateDocument(kBackground, {.Type = kDocumentsTypeInvoice,
                                    .UserID = maker_,
                                    .DocPageCount = 3,
                                    .RukReference = "R-1b",
                                    .PdfFilename = "r1b.pdf",
                                    .PdfCreatedAt = At(2025, 1, 2, 3, 4, 5),
                                    .PdfCreatedByUserID = owner_,
                                    .ShippingDetails = {},
                                    .Revision = 2,
                                    .BillTo = {"Accounts", true},
                                    .ShipTo = {},
                                    .EmailSentAt = At(2025, 1, 1),
                                    .EmailSentByUserID = maker_,
                                    .ID = quote}),
     "UpdateDocument");
  // `Created` is still 1 January 2024 at 9, while the other columns hold the new values.
  EXPECT_TRUE(boost::pfr::eq(Ok(q.GetDocument(kBackground, quote), "GetDocument"),
                             Document{quote,
                                      kDocumentsTypeInvoice,
                                      At(2024, 1, 1, 9),
                                      maker_,
                                      3,
                                      "R-1b",
                                      "r1b.pdf",
                                      At(2025, 1, 2, 3, 4, 5),
                                      owner_,
                                      {},
                                      2,
                                      {"Accounts", true},
                                      {},
                                      At(2025, 1, 1),
                                      maker_}))
      << "everything but created";

  // Added before the delete so that there is a line that could be lost with its document.
  const std::int32_t line = AddLine(quote, "1");
  Ok(q.DeleteDocument(kBackground, quote), "DeleteDocument");
  // The second delete finds no row and must still succeed.
  Ok(q.DeleteDocument(kBackground, quote), "DeleteDocument of no document");
  ExpectNoRows(q.GetDocument(kBackground, quote), "GetDocument after the delete");
  EXPECT_EQ(IDs(Ok(q.ListLineItemsByDocument(kBackground, quote), "lines")), std::vector{line})
      << "its lines stay";

  // GetRecentDocuments is not in this list because this test does not call it; a test of its own
  // covers it.
  ExpectRan({"CountDocuments", "CountDocumentsByType", "CreateDocument", "UpdateDocument",
             "DeleteDocument", "GetDocument", "GetDocumentWithUser", "ListDocuments",
             "ListDocumentsByType"});
}

// A document without its PDF or e-mail yet carries zero times. The test
// server runs with MySQL 8's default sql_mode, which refuses zero dates; a
// lax mode (MariaDB's own default) stores them, and they read back as zero.
TEST_F(DocumentsTest, ZeroTimesAreRefusedUnderMySql8sDefaultModeAndKeptUnderALaxOne) {
  const CreateDocumentParams unsent{.Type = DocumentsType("creditNote"),
                                    .Created = At(2024, 7, 1),
                                    .UserID = owner_,
                                    .DocPageCount = 1,
                                    .RukReference = "C-7",
                                    .PdfFilename = "",
                                    .PdfCreatedAt = base::DateTime(),
                                    .PdfCreatedByUserID = 0,
                                    .ShippingDetails = {},
                                    .Revision = 0,
                                    .BillTo = {},
                                    .ShipTo = {},
                                    .EmailSentAt = base::DateTime(),
                                    .EmailSentByUserID = 0};
  // The result is kept as it is, not passed through Ok, because here the error is what is wanted.
  const auto refused = queries_->CreateDocument(kBackground, unsent);
  // Must stop the test on failure: a successful result has no error for the next check to read.
  ASSERT_FALSE(refused.has_value());
  // Looks for a piece of the server's own message, to be sure that the insert failed over the date
  // and not for some other reason.
  EXPECT_NE(refused.error().message().find("Incorrect datetime value"), std::string::npos)
      << refused.error().message();

  // A session's sql_mode belongs to one connection. The transaction holds on to its connection, so
  // the mode set below applies to the insert and the read that follow; separate calls on the pool
  // could land on different connections.
  auto tx = pool_->BeginTx(kBackground);
  ASSERT_TRUE(tx.has_value()) << tx.error().message();
  Ok((*tx)->ExecContext(kBackground, "SET SESSION sql_mode = ''", {}), "lax mode");
  // These Queries run inside the transaction; `queries_` itself would not see the changed mode or
  // the uncommitted row.
  const Queries lax = queries_->WithTx(**tx);
  const std::int32_t id = InsertedID(lax.CreateDocument(kBackground, unsent), "CreateDocument");
  const Document stored = Ok(lax.GetDocument(kBackground, id), "GetDocument");
  // Shows the round trip: a zero time is stored as a zero date and reads back as zero, not as NULL
  // or an error.
  EXPECT_TRUE(stored.PdfCreatedAt.IsZero());
  EXPECT_TRUE(stored.EmailSentAt.IsZero());
  // Rollback does not undo a session variable, so the mode is put back by hand, and before the
  // transaction ends, while its connection is still at hand. Otherwise a later user of the pooled
  // connection would inherit the lax mode.
  Ok((*tx)->ExecContext(kBackground, "SET SESSION sql_mode = DEFAULT", {}), "server's mode");
  // Takes the inserted document away again; nothing of this test is committed.
  Ok((*tx)->Rollback(kBackground), "Rollback");
}

TEST_F(DocumentsTest, RecentDocumentsShowTheirKindsLabelAndOwner) {
  // The limit of 10 exceeds the six documents, so all of them are returned.
  const auto recent = Ok(queries_->GetRecentDocuments(kBackground, 10), "GetRecentDocuments");
  ExpectColumnsAreKeysOf<GetRecentDocumentsRow>("GetRecentDocuments");
  struct Expected {
    std::int32_t id;
    const char* display_name;
    mysql::NullString username;
  };
  // Newest first, hence the reverse of `ids_`. Five rows check one WHEN branch each and the first
  // checks the ELSE.
  const Expected expected[] = {
      {ids_[5], "creditNote C-6", {}},  // another kind: its type text; its owner is missing
      {ids_[4], "Packing List R-5", {"jdoe", true}},
      {ids_[3], "Order Ack R-4", {"jdoe", true}},
      {ids_[2], "Purchase Order R-3", {"jdoe", true}},
      {ids_[1], "Invoice R-2", {"jdoe", true}},
      {ids_[0], "Quote R-1", {"jdoe", true}},
  };
  // Must stop the test on a mismatch, since the loop uses the size of `recent` to index
  // `expected`.
  ASSERT_EQ(recent.size(), std::size(expected));
  for (std::size_t i = 0; i < recent.size(); ++i) {
    EXPECT_EQ(recent[i].ID, expected[i].id) << i;
    // The CASE expression's text arrives as bytes, so the expected value is wrapped in
    // mysql::Bytes to be of the same kind; `i` names the failing row.
    EXPECT_EQ(recent[i].DisplayName, mysql::Value(mysql::Bytes{expected[i].display_name})) << i;
    EXPECT_EQ(recent[i].CreatedByUsername, expected[i].username) << i;
  }
  // Row 0 is the credit note, so row 1 is the packing list, which SetUp made with i = 4: month 5,
  // R-5 and r5.pdf.
  EXPECT_EQ(recent[1].Type, kDocumentsTypePackingList);
  EXPECT_EQ(recent[1].Created, At(2024, 5, 1, 9));
  EXPECT_EQ(recent[1].RukReference, "R-5");
  EXPECT_EQ(recent[1].PdfFilename, "r5.pdf");
  EXPECT_EQ(recent[1].Revision, 1);
  EXPECT_EQ(IDs(Ok(queries_->GetRecentDocuments(kBackground, 1), "one")), std::vector{ids_[5]});
  // A limit of 0 is valid and gives an empty list.
  EXPECT_TRUE(Ok(queries_->GetRecentDocuments(kBackground, 0), "limit 0").empty());
}

// Follows lines on two documents through creation, the several listings, both updates and the
// delete. The updates come late because they change the line that the earlier checks read.
TEST_F(DocumentsTest, LineItemOperations) {
  const Queries& q = *queries_;
  const std::int32_t quote = ids_[0], invoice = ids_[1];
  // Its title "Valve" and model number "V-1" reappear in the joined table rows below.
  const std::int32_t product = InsertedID(
      q.CreateProduct(kBackground, {1, 1, "Valve", "", {"V-1", true}, {}, {}, true, "V1", ""}),
      "CreateProduct");

  // Every field has a value, so a dropped or swapped column would show. The prices agree with each
  // other: 100.00 less 10 percent is 90.00 a unit, and 2.50 units make 250.00 gross, 25.00
  // discount and 225.00 net. The leading 0 stands in for the ID, not known until the insert.
  const LineItem full{0,
                      "10",
                      true,
                      "2.50",
                      "Valve",
                      "Ball valve",
                      quote,
                      {product, true},
                      true,
                      1,
                      {"POA", true},
                      {"on request", true},
                      {21, true},
                      {"100.00", true},
                      {"90.00", true},
                      {"10.00", true},
                      {"10.00", true},
                      {"25.00", true},
                      {"250.00", true},
                      {"225.00", true}};
  // Built from `full` by field name, so that what is sent and what is later expected cannot drift
  // apart. The ID is left out.
  const CreateLineItemParams create{full.ItemNumber,
                                    full.Option,
                                    full.Quantity,
                                    full.Title,
                                    full.Description,
                                    full.DocumentID,
                                    full.ProductID,
                                    full.HasTextPrices,
                                    full.HasPrice,
                                    full.UnitPriceString,
                                    full.GrossPriceString,
                                    full.CostingID,
                                    full.GrossUnitPrice,
                                    full.NetUnitPrice,
                                    full.DiscountPercent,
                                    full.DiscountAmountUnit,
                                    full.DiscountAmountTotal,
                                    full.GrossPrice,
                                    full.NetPrice};
  // The variables are named after the item numbers. The lines go in as 10, 2, 1, so neither
  // insertion order nor text order, which would be 1, 10, 2, matches the expected 1, 2, 10.
  const std::int32_t ten = InsertedID(q.CreateLineItem(kBackground, create), "CreateLineItem");
  const std::int32_t two = AddLine(quote, "2");  // without a product
  const std::int32_t one = AddLine(quote, "1", {product, true});
  // A line on another document, to show which statements keep to one document and which do not.
  const std::int32_t elsewhere = AddLine(invoice, "3");

  LineItem expected = full;
  expected.ID = ten;
  EXPECT_TRUE(boost::pfr::eq(Ok(q.GetLineItem(kBackground, ten), "GetLineItem"), expected));
  ExpectColumnsAreKeysOf<LineItem>("GetLineItem");
  // `elsewhere` is the last line inserted, so the next ID is free.
  ExpectNoRows(q.GetLineItem(kBackground, elsewhere + 1), "GetLineItem of no line");

  // Item numbers order numerically here (the column is a number).
  EXPECT_EQ(IDs(Ok(q.ListLineItemsByDocument(kBackground, quote), "by document")),
            (std::vector{one, two, ten}));
  ExpectColumnsAreKeysOf<LineItem>("ListLineItemsByDocument");
  // This list spans documents: by item number the lines are 1, 2, 3 and 10, and limit 2 with
  // offset 1 gives 2 and 3, the latter on the invoice.
  EXPECT_EQ(IDs(Ok(q.ListLineItems(kBackground, {2, 1}), "ListLineItems")),
            (std::vector{two, elsewhere}));
  ExpectColumnsAreKeysOf<LineItem>("ListLineItems");

  const auto table = Ok(q.GetLineItemsTable(kBackground, quote), "GetLineItemsTable");
  ExpectColumnsAreKeysOf<GetLineItemsTableRow>("GetLineItemsTable");
  // Must stop the test on a mismatch, as the rows are indexed below.
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].ID, one);
  EXPECT_EQ(table[0].ProductTitle, (mysql::NullString{"Valve", true}));
  EXPECT_EQ(table[0].ModelNumber, (mysql::NullString{"V-1", true}));
  EXPECT_EQ(table[1].ID, two) << "a line without a product is listed";
  // Without a product the joined title and model number are null as well, and the line keeps its
  // place in the table.
  EXPECT_FALSE(table[1].ProductID.valid);
  EXPECT_FALSE(table[1].ProductTitle.valid);
  EXPECT_FALSE(table[1].ModelNumber.valid);
  EXPECT_EQ(table[2].ItemNumber, "10");
  EXPECT_EQ(table[2].DiscountAmountTotal, (mysql::NullString{"25.00", true}));

  EXPECT_EQ(IDs(Ok(q.GetLineItemsByProduct(kBackground, {product, true}), "by product")),
            (std::vector{one, ten}));
  ExpectColumnsAreKeysOf<LineItem>("GetLineItemsByProduct");
  EXPECT_TRUE(Ok(q.GetLineItemsByProduct(kBackground, {}), "null product").empty())
      << "NULL = NULL is never true";

  // The largest as a number; compared as text, "2" would beat "10".
  EXPECT_EQ(Ok(q.GetMaxItemNumber(kBackground, quote), "GetMaxItemNumber"),
            mysql::Value(std::int64_t{10}));
  // The result is a bare value without a record and its `kKeys`, so the column's name is checked
  // directly.
  EXPECT_EQ(recorder_->LastColumns(), std::vector<std::string>{"max_item_number"});
  // ids_[2] is the purchase order, which was given no lines.
  EXPECT_EQ(Ok(q.GetMaxItemNumber(kBackground, ids_[2]), "GetMaxItemNumber without lines"),
            mysql::Value(std::int64_t{0}))
      << "0, not NULL";

  // Prices alone: the text prices and discounts stay.
  Ok(q.UpdateLineItemPrices(kBackground, {{"1.00", true}, {}, {"3.00", true}, {"4.00", true}, ten}),
     "UpdateLineItemPrices");
  // Only the four price columns change, and a null parameter overwrites too: the net unit price
  // goes from 90.00 to NULL. The values are stored as given, not recomputed: 2.50 units at 1.00
  // still show a gross price of 3.00.
  expected.GrossUnitPrice = {"1.00", true};
  expected.NetUnitPrice = {};
  expected.GrossPrice = {"3.00", true};
  expected.NetPrice = {"4.00", true};
  EXPECT_TRUE(boost::pfr::eq(Ok(q.GetLineItem(kBackground, ten), "GetLineItem"), expected));

  // The full update resets the rest as well: the line moves to the invoice, loses its product and
  // keeps only a net price. The line's ID is the last parameter here, though it is the first field
  // of LineItem.
  Ok(q.UpdateLineItem(kBackground,
                      {"11", false, "1.00", "Valve B", "", invoice, {}, false,          0,  {}, {},
                       {},   {},    {},     {},        {}, {},      {}, {"9.00", true}, ten}),
     "UpdateLineItem");
  EXPECT_TRUE(boost::pfr::eq(
      Ok(q.GetLineItem(kBackground, ten), "GetLineItem"),
      LineItem{ten, "11", false, "1.00", "Valve B", "", invoice, {}, false, 0,
               {},  {},   {},    {},     {},        {}, {},      {}, {},    {"9.00", true}}));
  Ok(q.DeleteLineItem(kBackground, ten), "DeleteLineItem");
  ExpectNoRows(q.GetLineItem(kBackground, ten), "GetLineItem after the delete");

  // The ten line-item statements, each called at least once above.
  ExpectRan({"CreateLineItem", "UpdateLineItem", "UpdateLineItemPrices", "DeleteLineItem",
             "GetLineItem", "ListLineItems", "ListLineItemsByDocument", "GetLineItemsTable",
             "GetLineItemsByProduct", "GetMaxItemNumber"});
}

}  // namespace
}  // namespace ruk::db
