// The line-item statements. Lines come in the order of their item numbers,
// compared as the database compares the column. `option` is a reserved word
// and always written in backquotes.

#include "mysql/statement_kinds.hpp"
#include "ruk/db/db.hpp"
#include "ruk/db/statement_texts.hpp"

namespace ruk::db {
namespace {

// Nineteen columns and nineteen placeholders. A placeholder has no name, only a position, so the
// column list and the fields of CreateLineItemParams have to keep the same order. The id is absent
// because the database assigns it.
constexpr mysql::ExecResultStmt<CreateLineItemParams> kCreateLineItem(
    R"sql(-- name: CreateLineItem :execresult
INSERT INTO line_items (
  item_number, `option`, quantity, title, description, document_id, product_id, has_text_prices,
  has_price, unit_price_string, gross_price_string, costing_id, gross_unit_price, net_unit_price,
  discount_percent, discount_amount_unit, discount_amount_total, gross_price, net_price
) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
)sql");

// Every column but the id is written, whatever changed. A caller that wants to alter one field
// must fill the others from the stored line, or their defaults replace what is there. The id's
// placeholder stands last, as does the ID field.
constexpr mysql::ExecStmt<UpdateLineItemParams> kUpdateLineItem(R"sql(-- name: UpdateLineItem :exec
UPDATE line_items SET
  item_number = ?,
  `option` = ?,
  quantity = ?,
  title = ?,
  description = ?,
  document_id = ?,
  product_id = ?,
  has_text_prices = ?,
  has_price = ?,
  unit_price_string = ?,
  gross_price_string = ?,
  costing_id = ?,
  gross_unit_price = ?,
  net_unit_price = ?,
  discount_percent = ?,
  discount_amount_unit = ?,
  discount_amount_total = ?,
  gross_price = ?,
  net_price = ?
WHERE id = ?
)sql");

// Leaves texts, quantity and discounts alone, so prices can be stored again without reading the
// whole line first.
constexpr mysql::ExecStmt<UpdateLineItemPricesParams> kUpdateLineItemPrices(
    R"sql(-- name: UpdateLineItemPrices :exec
UPDATE line_items SET
  gross_unit_price = ?,
  net_unit_price = ?,
  gross_price = ?,
  net_price = ?
WHERE id = ?
)sql");

// An id that matches no line deletes nothing, which SQL does not count as an error.
constexpr mysql::ExecStmt<std::int32_t> kDeleteLineItem(R"sql(-- name: DeleteLineItem :exec
DELETE FROM line_items WHERE id = ?
)sql");

// The select list follows the field order of LineItem. The other statements that return LineItem
// repeat the same list, so a new column has to go into each of them.
constexpr mysql::OneStmt<LineItem, std::int32_t> kGetLineItem(R"sql(-- name: GetLineItem :one
SELECT
  id, item_number, `option`, quantity, title, description, document_id, product_id,
  has_text_prices, has_price, unit_price_string, gross_price_string, costing_id, gross_unit_price,
  net_unit_price, discount_percent, discount_amount_unit, discount_amount_total, gross_price,
  net_price
FROM line_items
WHERE id = ?
LIMIT 1
)sql");

// No document filter: the pages run over the lines of all documents, mixed together by item
// number.
constexpr mysql::ManyStmt<LineItem, ListLineItemsParams> kListLineItems(
    R"sql(-- name: ListLineItems :many
SELECT
  id, item_number, `option`, quantity, title, description, document_id, product_id,
  has_text_prices, has_price, unit_price_string, gross_price_string, costing_id, gross_unit_price,
  net_unit_price, discount_percent, discount_amount_unit, discount_amount_total, gross_price,
  net_price
FROM line_items
ORDER BY item_number
LIMIT ? OFFSET ?
)sql");

// Takes no limit, so the result holds the document's full set of lines, or is empty if it has
// none.
constexpr mysql::ManyStmt<LineItem, std::int32_t> kListLineItemsByDocument(
    R"sql(-- name: ListLineItemsByDocument :many
SELECT
  id, item_number, `option`, quantity, title, description, document_id, product_id,
  has_text_prices, has_price, unit_price_string, gross_price_string, costing_id, gross_unit_price,
  net_unit_price, discount_percent, discount_amount_unit, discount_amount_total, gross_price,
  net_price
FROM line_items
WHERE document_id = ?
ORDER BY item_number
)sql");

// The left join keeps a line whose product_id is null or matches no product; its last two columns
// are then null. An inner join would drop such lines from the table. Both tables have an id and a
// title, hence the li and p prefixes and the name product_title.
constexpr mysql::ManyStmt<GetLineItemsTableRow, std::int32_t> kGetLineItemsTable(
    R"sql(-- name: GetLineItemsTable :many
SELECT
  li.id,
  li.item_number,
  li.`option`,
  li.quantity,
  li.title,
  li.description,
  li.document_id,
  li.product_id,
  li.has_text_prices,
  li.has_price,
  li.unit_price_string,
  li.gross_price_string,
  li.costing_id,
  li.gross_unit_price,
  li.net_unit_price,
  li.discount_percent,
  li.discount_amount_unit,
  li.discount_amount_total,
  li.gross_price,
  li.net_price,
  p.title AS product_title,
  p.model_number
FROM line_items li
LEFT JOIN products p ON li.product_id = p.id
WHERE li.document_id = ?
ORDER BY li.item_number
)sql");

// The parameter is nullable like the column, but in SQL a comparison with null is never true. A
// null product therefore gives an empty list, not the lines without a product.
constexpr mysql::ManyStmt<LineItem, mysql::NullInt32> kGetLineItemsByProduct(
    R"sql(-- name: GetLineItemsByProduct :many
SELECT
  id, item_number, `option`, quantity, title, description, document_id, product_id,
  has_text_prices, has_price, unit_price_string, gross_price_string, costing_id, gross_unit_price,
  net_unit_price, discount_percent, discount_amount_unit, discount_amount_total, gross_price,
  net_price
FROM line_items
WHERE product_id = ?
ORDER BY item_number
)sql");

// MAX over no rows still yields one row, holding null, and COALESCE turns that into 0. A document
// without lines thus gives 0 instead of a no-rows error.
constexpr mysql::OneStmt<mysql::Value, std::int32_t> kGetMaxItemNumber(
    R"sql(-- name: GetMaxItemNumber :one
SELECT COALESCE(MAX(item_number), 0) AS max_item_number
FROM line_items
WHERE document_id = ?
)sql");

}  // namespace

// The result of the insert is handed back whole, since the new line's id is known only from it.
base::Result<mysql::ExecResult> Queries::CreateLineItem(const base::Context& ctx,
                                                        const CreateLineItemParams& arg) const {
  return kCreateLineItem.Run(*db_, ctx, arg);
}

// Picks the line by arg.ID. Its default of 0 is an ordinary value to the statement, so the caller
// has to set it.
base::Result<void> Queries::UpdateLineItem(const base::Context& ctx,
                                           const UpdateLineItemParams& arg) const {
  return kUpdateLineItem.Run(*db_, ctx, arg);
}

base::Result<void> Queries::UpdateLineItemPrices(const base::Context& ctx,
                                                 const UpdateLineItemPricesParams& arg) const {
  return kUpdateLineItemPrices.Run(*db_, ctx, arg);
}

base::Result<void> Queries::DeleteLineItem(const base::Context& ctx, std::int32_t id) const {
  return kDeleteLineItem.Run(*db_, ctx, id);
}

base::Result<LineItem> Queries::GetLineItem(const base::Context& ctx, std::int32_t id) const {
  return kGetLineItem.Run(*db_, ctx, id);
}

base::Result<std::vector<LineItem>> Queries::ListLineItems(const base::Context& ctx,
                                                           const ListLineItemsParams& arg) const {
  return kListLineItems.Run(*db_, ctx, arg);
}

base::Result<std::vector<LineItem>> Queries::ListLineItemsByDocument(
    const base::Context& ctx, std::int32_t documentID) const {
  return kListLineItemsByDocument.Run(*db_, ctx, documentID);
}

base::Result<std::vector<GetLineItemsTableRow>> Queries::GetLineItemsTable(
    const base::Context& ctx, std::int32_t documentID) const {
  return kGetLineItemsTable.Run(*db_, ctx, documentID);
}

// Pass a set value to get lines; a null one matches nothing.
base::Result<std::vector<LineItem>> Queries::GetLineItemsByProduct(
    const base::Context& ctx, const mysql::NullInt32& productID) const {
  return kGetLineItemsByProduct.Run(*db_, ctx, productID);
}

// Hands on the database's value without converting it, so the caller has to look at which type it
// holds. With item numbers 1, 2 and 5 in the document it is the 5, not the next free number.
base::Result<mysql::Value> Queries::GetMaxItemNumber(const base::Context& ctx,
                                                     std::int32_t documentID) const {
  return kGetMaxItemNumber.Run(*db_, ctx, documentID);
}

// Appends to what the vector already holds, so several groups of statements can be gathered in
// one. A statement added to this file must be entered here as well, because nothing else puts its
// text in the list.
void internal::LineItemsStatementTexts(std::vector<std::string_view>& texts) {
  texts.insert(texts.end(), {
                                kCreateLineItem.text(),
                                kUpdateLineItem.text(),
                                kUpdateLineItemPrices.text(),
                                kDeleteLineItem.text(),
                                kGetLineItem.text(),
                                kListLineItems.text(),
                                kListLineItemsByDocument.text(),
                                kGetLineItemsTable.text(),
                                kGetLineItemsByProduct.text(),
                                kGetMaxItemNumber.text(),
                            });
}

}  // namespace ruk::db
