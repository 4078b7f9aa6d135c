// The product, purchase-order and box statements against the test server:
// the tables whose rows are deleted for good.

#include <gtest/gtest.h>

#include <boost/pfr/ops.hpp>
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

using ProductsTest = testing::SalesDatabaseTest;

// Takes three products through every product statement. Their titles, categories and item codes
// overlap on purpose, so that each filter and each sort order has something to get wrong.
TEST_F(ProductsTest, ProductOperations) {
  const Queries& q = *queries_;
  // Positional, in member order: principle 4, category 2, then the texts. The empty braces leave
  // Notes NULL.
  const CreateProductParams gauge_params{
      4,  2,    "Gauge", "Pressure gauge", {"PG-100", true}, {"PG-###", true},
      {}, true, "G-1",   "Gauge 0-10 bar"};
  const std::int32_t gauge = InsertedID(q.CreateProduct(kBackground, gauge_params), "gauge");
  const std::int32_t valve =
      InsertedID(q.CreateProduct(kBackground,
                                 {4, 3, "Valve", "", {}, {}, {"Fragile", true}, false, "G-1", ""}),
                 "valve");  // shares the item code
  // Inserted last but first by title, so a listing in id order would fail the checks below.
  const std::int32_t anchor = InsertedID(
      q.CreateProduct(kBackground, {5, 2, "Anchor gauge", "", {}, {}, {}, false, "A-1", ""}),
      "anchor");

  // Compares field by field, as Product has no equality operator of its own.
  EXPECT_TRUE(boost::pfr::eq(Ok(q.GetProduct(kBackground, gauge), "GetProduct"),
                             Product{gauge,
                                     4,
                                     2,
                                     "Gauge",
                                     "Pressure gauge",
                                     {"PG-100", true},
                                     {"PG-###", true},
                                     {},
                                     true,
                                     "G-1",
                                     "Gauge 0-10 bar"}));
  // Ties the statement's column list to the keys of Product, so that a column changed on one side
  // alone is noticed.
  ExpectColumnsAreKeysOf<Product>("GetProduct");
  // Both gauge and valve carry "G-1"; the one inserted first is expected.
  EXPECT_EQ(Ok(q.GetProductByItemCode(kBackground, "G-1"), "GetProductByItemCode").ID, gauge)
      << "the first of two";
  ExpectColumnsAreKeysOf<Product>("GetProductByItemCode");
  ExpectNoRows(q.GetProductByItemCode(kBackground, "none"), "GetProductByItemCode of none");

  // By title the order is Anchor gauge, Gauge, Valve, and the limit of 2 cuts off the last.
  EXPECT_EQ(IDs(Ok(q.ListProducts(kBackground, {2, 0}), "ListProducts")),
            (std::vector{anchor, gauge}));
  ExpectColumnsAreKeysOf<Product>("ListProducts");
  // The arguments are category 2, limit 10, offset 0; the valve is in category 3 and drops out.
  EXPECT_EQ(IDs(Ok(q.GetProductsByCategory(kBackground, {2, 10, 0}), "GetProductsByCategory")),
            (std::vector{anchor, gauge}));
  ExpectColumnsAreKeysOf<Product>("GetProductsByCategory");
  // The lower-case text has to find "Gauge" at the start of one title and "gauge" at the end of
  // another, so the match ignores case and position.
  EXPECT_EQ(IDs(Ok(q.SearchProductsByTitle(kBackground, {std::string("gauge"), 10, 0}), "search")),
            (std::vector{anchor, gauge}));
  ExpectColumnsAreKeysOf<Product>("SearchProductsByTitle");
  // The underscore stands for any one character, here the "a" of "Valve"; if it were escaped,
  // nothing would match.
  EXPECT_EQ(IDs(Ok(q.SearchProductsByTitle(kBackground, {std::string("V_lve"), 10, 0}), "_")),
            std::vector{valve});
  // "%" matches all three titles and the offset of 3 skips them all, which must give an empty list
  // and no error.
  EXPECT_TRUE(
      Ok(q.SearchProductsByTitle(kBackground, {std::string("%"), 10, 3}), "past the end").empty());

  // Every column except the model number format, which stays NULL, gets a value other than the
  // inserted one, so a column left out or two swapped placeholders would show in the next read.
  // The id goes last here but first in Product.
  Ok(q.UpdateProduct(kBackground,
                     {6, 7, "Valve 2", "d", {"M", true}, {}, {"n", true}, true, "V-2", "i", valve}),
     "UpdateProduct");
  EXPECT_TRUE(boost::pfr::eq(
      Ok(q.GetProduct(kBackground, valve), "GetProduct"),
      Product{valve, 6, 7, "Valve 2", "d", {"M", true}, {}, {"n", true}, true, "V-2", "i"}));
  Ok(q.DeleteProduct(kBackground, valve), "DeleteProduct");
  // The row itself must be gone, not merely marked.
  ExpectNoRows(q.GetProduct(kBackground, valve), "GetProduct after the delete");
  // These are the names from the "-- name:" lines of the eight product statements.
  ExpectRan({"CreateProduct", "UpdateProduct", "DeleteProduct", "GetProduct",
             "GetProductByItemCode", "ListProducts", "GetProductsByCategory",
             "SearchProductsByTitle"});
}

// Takes an order and two revisions of it through the purchase-order statements, with issue dates
// that run against the order of insertion.
TEST_F(ProductsTest, PurchaseOrderOperations) {
  const Queries& q = *queries_;
  // Varies only the title, issue date, document and parent that the checks below tell apart; the
  // other fields are the same in each order.
  const auto order = [&](std::string title, base::DateTime issued, std::int32_t document,
                         std::int32_t parent) {
    return InsertedID(q.CreatePurchaseOrder(kBackground, {.IssueDate = issued,
                                                          .DispatchDate = At(2024, 5, 8),
                                                          .DateArrived = At(2024, 5, 20),
                                                          .Title = std::move(title),
                                                          .PrincipleID = 4,
                                                          .PrincipleReference = "WW-1",
                                                          .DocumentID = document,
                                                          .CurrencyID = {2, true},
                                                          .OrderedFrom = "Widget Works",
                                                          .Description = "Gauges",
                                                          .DispatchBy = "Sea",
                                                          .DeliverTo = "Our store",
                                                          .ShippingInstructions = "Keep dry",
                                                          .JobsText = "J-1",
                                                          .FreightForwarderText = "FF Co",
                                                          .ParentPurchaseOrderID = parent}),
                      "CreatePurchaseOrder");
  };
  // A parent of 0 marks an order that revises no other.
  const std::int32_t first = order("PO gauges", At(2024, 5, 1), 30, 0);
  const std::int32_t revision_1 = order("PO gauges rev 1", At(2024, 6, 1), 30, first);
  // Inserted last but issued first, on 1 April, against 1 May and 1 June. It also has document 31,
  // while the other two share 30.
  const std::int32_t revision_2 = order("PO gauges rev 2", At(2024, 4, 1), 31, first);

  EXPECT_TRUE(boost::pfr::eq(Ok(q.GetPurchaseOrder(kBackground, first), "GetPurchaseOrder"),
                             PurchaseOrder{first,
                                           At(2024, 5, 1),
                                           At(2024, 5, 8),
                                           At(2024, 5, 20),
                                           "PO gauges",
                                           4,
                                           "WW-1",
                                           30,
                                           {2, true},
                                           "Widget Works",
                                           "Gauges",
                                           "Sea",
                                           "Our store",
                                           "Keep dry",
                                           "J-1",
                                           "FF Co",
                                           0}));
  ExpectColumnsAreKeysOf<PurchaseOrder>("GetPurchaseOrder");
  // The original and revision 1 both belong to document 30, and the original is expected.
  EXPECT_EQ(Ok(q.GetPurchaseOrderByDocumentID(kBackground, 30), "by document").ID, first)
      << "the first of two";
  ExpectColumnsAreKeysOf<PurchaseOrder>("GetPurchaseOrderByDocumentID");
  ExpectNoRows(q.GetPurchaseOrderByDocumentID(kBackground, 99), "by no document");
  // The original is not among its own revisions, and revision 2 comes before revision 1, the
  // reverse of their places in the full listing below.
  EXPECT_EQ(IDs(Ok(q.GetPurchaseOrderRevisions(kBackground, first), "revisions")),
            (std::vector{revision_2, revision_1}));
  ExpectColumnsAreKeysOf<PurchaseOrder>("GetPurchaseOrderRevisions");
  // Latest issue date first: June, May, April. Neither ascending nor descending ids would give
  // this sequence.
  EXPECT_EQ(IDs(Ok(q.ListPurchaseOrders(kBackground, {10, 0}), "ListPurchaseOrders")),
            (std::vector{revision_1, first, revision_2}));
  ExpectColumnsAreKeysOf<PurchaseOrder>("ListPurchaseOrders");
  // Principle 4, limit 1, offset 1: all three orders qualify, the June one is skipped and the May
  // one is returned.
  EXPECT_EQ(IDs(Ok(q.GetPurchaseOrdersByPrinciple(kBackground, {4, 1, 1}), "by principle")),
            std::vector{first});
  ExpectColumnsAreKeysOf<PurchaseOrder>("GetPurchaseOrdersByPrinciple");
  // Checked before the update below, which moves revision 2 to principle 5.
  EXPECT_TRUE(Ok(q.GetPurchaseOrdersByPrinciple(kBackground, {5, 10, 0}), "none").empty());
  // "PO gauges" has no "rev" in it and drops out; the other two keep the latest-issue-first order.
  EXPECT_EQ(IDs(Ok(q.SearchPurchaseOrdersByTitle(kBackground, {std::string("rev"), 10, 0}), "s")),
            (std::vector{revision_1, revision_2}));
  ExpectColumnsAreKeysOf<PurchaseOrder>("SearchPurchaseOrdersByTitle");

  // The closing pair is the parent, reset from the first order to 0, and then the id of the row to
  // change. The empty braces turn the currency from 2 to NULL.
  Ok(q.UpdatePurchaseOrder(kBackground, {At(2025, 1, 1),
                                         At(2025, 1, 15),
                                         At(2025, 2, 1),
                                         "T",
                                         5,
                                         "R",
                                         32,
                                         {},
                                         "O",
                                         "D",
                                         "B",
                                         "To",
                                         "S",
                                         "J",
                                         "F",
                                         0,
                                         revision_2}),
     "UpdatePurchaseOrder");
  // Each remaining text differs from the others, so two swapped columns could not go unseen.
  EXPECT_TRUE(boost::pfr::eq(Ok(q.GetPurchaseOrder(kBackground, revision_2), "GetPurchaseOrder"),
                             PurchaseOrder{revision_2,
                                           At(2025, 1, 1),
                                           At(2025, 1, 15),
                                           At(2025, 2, 1),
                                           "T",
                                           5,
                                           "R",
                                           32,
                                           {},
                                           "O",
                                           "D",
                                           "B",
                                           "To",
                                           "S",
                                           "J",
                                           "F",
                                           0}));
  Ok(q.DeletePurchaseOrder(kBackground, revision_2), "DeletePurchaseOrder");
  ExpectNoRows(q.GetPurchaseOrder(kBackground, revision_2), "GetPurchaseOrder after the delete");
  // One name for each of the nine purchase-order statements called above.
  ExpectRan({"CreatePurchaseOrder", "UpdatePurchaseOrder", "DeletePurchaseOrder",
             "GetPurchaseOrder", "GetPurchaseOrderByDocumentID", "GetPurchaseOrderRevisions",
             "ListPurchaseOrders", "GetPurchaseOrdersByPrinciple", "SearchPurchaseOrdersByTitle"});
}

// Checks that the two box listings sort in opposite directions, and that an update leaves a box in
// its shipment.
TEST_F(ProductsTest, BoxOperationsOrderNewestFirstOverallAndInPackingOrderPerShipment) {
  const Queries& q = *queries_;
  std::vector<std::int32_t> boxes;
  // Shipment 8 sits between the two boxes of shipment 7, so the listing by shipment has to filter
  // and cannot pass by taking neighbouring rows.
  for (const std::int32_t shipment : {7, 8, 7}) {
    boxes.push_back(InsertedID(
        q.CreateBox(kBackground, {shipment, "10.50", "20.00", "30.25", "1.250"}), "CreateBox"));
  }
  // The measures go in and come back as text, trailing zeros included: "10.50" must not return as
  // "10.5".
  EXPECT_TRUE(boost::pfr::eq(Ok(q.GetBox(kBackground, boxes[0]), "GetBox"),
                             Box{boxes[0], 7, "10.50", "20.00", "30.25", "1.250"}));
  ExpectColumnsAreKeysOf<Box>("GetBox");
  // Newest first across shipments, the reverse of insertion.
  EXPECT_EQ(IDs(Ok(q.ListBoxes(kBackground, {10, 0}), "ListBoxes")),
            (std::vector{boxes[2], boxes[1], boxes[0]}));
  ExpectColumnsAreKeysOf<Box>("ListBoxes");
  // Limit 1, offset 1 skips the newest box and gives the middle one.
  EXPECT_EQ(IDs(Ok(q.ListBoxes(kBackground, {1, 1}), "ListBoxes")), std::vector{boxes[1]});
  // Within one shipment the oldest box comes first, and box 1 is absent because it belongs to
  // shipment 8.
  EXPECT_EQ(IDs(Ok(q.ListBoxesByShipment(kBackground, 7), "ListBoxesByShipment")),
            (std::vector{boxes[0], boxes[2]}));
  ExpectColumnsAreKeysOf<Box>("ListBoxesByShipment");

  // Four measures and then the id; the update takes no shipment, so the read after it must still
  // show 7.
  Ok(q.UpdateBox(kBackground, {"1.00", "2.00", "3.00", "4.500", boxes[0]}), "UpdateBox");
  EXPECT_TRUE(boost::pfr::eq(Ok(q.GetBox(kBackground, boxes[0]), "GetBox"),
                             Box{boxes[0], 7, "1.00", "2.00", "3.00", "4.500"}))
      << "the box stays in its shipment";
  Ok(q.DeleteBox(kBackground, boxes[0]), "DeleteBox");
  ExpectNoRows(q.GetBox(kBackground, boxes[0]), "GetBox after the delete");
  // Two boxes are still stored at this point, so the empty result comes from the limit of 0 and
  // not from an empty table.
  EXPECT_TRUE(Ok(q.ListBoxes(kBackground, {0, 0}), "limit 0").empty());
  ExpectRan({"CreateBox", "UpdateBox", "DeleteBox", "GetBox", "ListBoxes", "ListBoxesByShipment"});
}

}  // namespace
}  // namespace ruk::db
