// The purchase-order statements. Orders are deleted for good and listed with
// the latest issue date first; the revisions of an order newest first.

#include "mysql/statement_kinds.hpp"
#include "ruk/db/db.hpp"
#include "ruk/db/statement_texts.hpp"

namespace ruk::db {
namespace {

// The placeholders are positional: the sixteen of them follow the column list, which runs in the
// same order as the fields of CreatePurchaseOrderParams. A column added or moved here has to be
// added or moved in that record and in its kKeys as well. The id is not in the list, so a caller
// cannot choose it.
constexpr mysql::ExecResultStmt<CreatePurchaseOrderParams> kCreatePurchaseOrder(
    R"sql(-- name: CreatePurchaseOrder :execresult
INSERT INTO purchase_orders (
  issue_date, dispatch_date, date_arrived, title, principle_id, principle_reference, document_id,
  currency_id, ordered_from, description, dispatch_by, deliver_to, shipping_instructions,
  jobs_text, freight_forwarder_text, parent_purchase_order_id
) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
)sql");

// Writes all sixteen columns and not just the changed ones, so an edit has to start from the
// stored order and send every field back. The id is bound last because WHERE follows SET in the
// text. An id that matches no order changes nothing, which MySQL does not count as an error.
constexpr mysql::ExecStmt<UpdatePurchaseOrderParams> kUpdatePurchaseOrder(
    R"sql(-- name: UpdatePurchaseOrder :exec
UPDATE purchase_orders SET
  issue_date = ?,
  dispatch_date = ?,
  date_arrived = ?,
  title = ?,
  principle_id = ?,
  principle_reference = ?,
  document_id = ?,
  currency_id = ?,
  ordered_from = ?,
  description = ?,
  dispatch_by = ?,
  deliver_to = ?,
  shipping_instructions = ?,
  jobs_text = ?,
  freight_forwarder_text = ?,
  parent_purchase_order_id = ?
WHERE id = ?
)sql");

// With a single placeholder the bare id is the whole argument and no record is needed. A DELETE
// that finds no row still succeeds in MySQL, so deleting the same id twice is no error there.
constexpr mysql::ExecStmt<std::int32_t> kDeletePurchaseOrder(
    R"sql(-- name: DeletePurchaseOrder :exec
DELETE FROM purchase_orders WHERE id = ?
)sql");

// The seventeen columns stand in the order of PurchaseOrder's fields and kKeys. The five SELECTs
// below repeat the same list, so a change to the record has to be made in all six.
constexpr mysql::OneStmt<PurchaseOrder, std::int32_t> kGetPurchaseOrder(
    R"sql(-- name: GetPurchaseOrder :one
SELECT
  id, issue_date, dispatch_date, date_arrived, title, principle_id, principle_reference,
  document_id, currency_id, ordered_from, description, dispatch_by, deliver_to,
  shipping_instructions, jobs_text, freight_forwarder_text, parent_purchase_order_id
FROM purchase_orders
WHERE id = ?
LIMIT 1
)sql");

// LIMIT 1 keeps the answer to one row however many orders carry the document id.
constexpr mysql::OneStmt<PurchaseOrder, std::int32_t> kGetPurchaseOrderByDocumentID(
    R"sql(-- name: GetPurchaseOrderByDocumentID :one
SELECT
  id, issue_date, dispatch_date, date_arrived, title, principle_id, principle_reference,
  document_id, currency_id, ordered_from, description, dispatch_by, deliver_to,
  shipping_instructions, jobs_text, freight_forwarder_text, parent_purchase_order_id
FROM purchase_orders
WHERE document_id = ?
LIMIT 1
)sql");

// Finds direct revisions only. With order 7, orders 9 and 12 whose parent is 7, and order 15 whose
// parent is 12, asking for 7 gives 12 and then 9, without 7 itself and without 15.
constexpr mysql::ManyStmt<PurchaseOrder, std::int32_t> kGetPurchaseOrderRevisions(
    R"sql(-- name: GetPurchaseOrderRevisions :many
SELECT
  id, issue_date, dispatch_date, date_arrived, title, principle_id, principle_reference,
  document_id, currency_id, ordered_from, description, dispatch_by, deliver_to,
  shipping_instructions, jobs_text, freight_forwarder_text, parent_purchase_order_id
FROM purchase_orders
WHERE parent_purchase_order_id = ?
ORDER BY id DESC
)sql");

// Limit is bound before Offset: a limit of 50 with an offset of 100 skips the first hundred orders
// and returns the 101st to the 150th. An offset past the last order gives no rows.
constexpr mysql::ManyStmt<PurchaseOrder, ListPurchaseOrdersParams> kListPurchaseOrders(
    R"sql(-- name: ListPurchaseOrders :many
SELECT
  id, issue_date, dispatch_date, date_arrived, title, principle_id, principle_reference,
  document_id, currency_id, ordered_from, description, dispatch_by, deliver_to,
  shipping_instructions, jobs_text, freight_forwarder_text, parent_purchase_order_id
FROM purchase_orders
ORDER BY issue_date DESC
LIMIT ? OFFSET ?
)sql");

// The filter applies before the paging, so the offset counts this principle's orders and not those
// of the whole table.
constexpr mysql::ManyStmt<PurchaseOrder, GetPurchaseOrdersByPrincipleParams>
    kGetPurchaseOrdersByPrinciple(R"sql(-- name: GetPurchaseOrdersByPrinciple :many
SELECT
  id, issue_date, dispatch_date, date_arrived, title, principle_id, principle_reference,
  document_id, currency_id, ordered_from, description, dispatch_by, deliver_to,
  shipping_instructions, jobs_text, freight_forwarder_text, parent_purchase_order_id
FROM purchase_orders
WHERE principle_id = ?
ORDER BY issue_date DESC
LIMIT ? OFFSET ?
)sql");

// The server puts the wildcards around the bound text: "pump" becomes '%pump%' and finds "Spare
// pump parts". An empty text becomes '%%', which matches every title that is not NULL, while a
// NULL makes the pattern NULL and matches nothing.
constexpr mysql::ManyStmt<PurchaseOrder, SearchPurchaseOrdersByTitleParams>
    kSearchPurchaseOrdersByTitle(R"sql(-- name: SearchPurchaseOrdersByTitle :many
SELECT
  id, issue_date, dispatch_date, date_arrived, title, principle_id, principle_reference,
  document_id, currency_id, ordered_from, description, dispatch_by, deliver_to,
  shipping_instructions, jobs_text, freight_forwarder_text, parent_purchase_order_id
FROM purchase_orders
WHERE title LIKE CONCAT('%', ?, '%')
ORDER BY issue_date DESC
LIMIT ? OFFSET ?
)sql");

}  // namespace

base::Result<mysql::ExecResult> Queries::CreatePurchaseOrder(
    const base::Context& ctx, const CreatePurchaseOrderParams& arg) const {
  // Runs on whatever this Queries was made for, the pool or a transaction, so the same method
  // takes part in a transaction when called on the object WithTx returns.
  return kCreatePurchaseOrder.Run(*db_, ctx, arg);
}

base::Result<void> Queries::UpdatePurchaseOrder(const base::Context& ctx,
                                                const UpdatePurchaseOrderParams& arg) const {
  // The void result has no room for a row count, so a caller that must know whether the order
  // exists has to read it first.
  return kUpdatePurchaseOrder.Run(*db_, ctx, arg);
}

base::Result<void> Queries::DeletePurchaseOrder(const base::Context& ctx, std::int32_t id) const {
  return kDeletePurchaseOrder.Run(*db_, ctx, id);
}

base::Result<PurchaseOrder> Queries::GetPurchaseOrder(const base::Context& ctx,
                                                      std::int32_t id) const {
  return kGetPurchaseOrder.Run(*db_, ctx, id);
}

base::Result<PurchaseOrder> Queries::GetPurchaseOrderByDocumentID(const base::Context& ctx,
                                                                  std::int32_t documentID) const {
  return kGetPurchaseOrderByDocumentID.Run(*db_, ctx, documentID);
}

base::Result<std::vector<PurchaseOrder>> Queries::GetPurchaseOrderRevisions(
    const base::Context& ctx, std::int32_t parentPurchaseOrderID) const {
  return kGetPurchaseOrderRevisions.Run(*db_, ctx, parentPurchaseOrderID);
}

base::Result<std::vector<PurchaseOrder>> Queries::ListPurchaseOrders(
    const base::Context& ctx, const ListPurchaseOrdersParams& arg) const {
  return kListPurchaseOrders.Run(*db_, ctx, arg);
}

base::Result<std::vector<PurchaseOrder>> Queries::GetPurchaseOrdersByPrinciple(
    const base::Context& ctx, const GetPurchaseOrdersByPrincipleParams& arg) const {
  return kGetPurchaseOrdersByPrinciple.Run(*db_, ctx, arg);
}

base::Result<std::vector<PurchaseOrder>> Queries::SearchPurchaseOrdersByTitle(
    const base::Context& ctx, const SearchPurchaseOrdersByTitleParams& arg) const {
  return kSearchPurchaseOrdersByTitle.Run(*db_, ctx, arg);
}

// Appends to the caller's list and leaves what is already there. A new statement has to be added
// here as well, or the test that prepares the texts against the schema will not see it.
void internal::PurchaseOrdersStatementTexts(std::vector<std::string_view>& texts) {
  texts.insert(texts.end(), {
                                kCreatePurchaseOrder.text(),
                                kUpdatePurchaseOrder.text(),
                                kDeletePurchaseOrder.text(),
                                kGetPurchaseOrder.text(),
                                kGetPurchaseOrderByDocumentID.text(),
                                kGetPurchaseOrderRevisions.text(),
                                kListPurchaseOrders.text(),
                                kGetPurchaseOrdersByPrinciple.text(),
                                kSearchPurchaseOrdersByTitle.text(),
                            });
}

}  // namespace ruk::db
