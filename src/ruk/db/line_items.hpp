/*
 * Carries line items between callers and the database as plain structs without logic: some hold a
 * row read back, others the values bound to a statement's placeholders. Each struct pairs its
 * fields with kKeys, an array of column or parameter names in the same order as the fields. That
 * order also matches the select list or the placeholders in the SQL, so a column is added, moved
 * or removed in all three places together. Nullable columns use the mysql null types, which keep
 * null apart from an empty text or a zero.
 */
#pragma once

// Records of the line-item statements (line_items.cpp): the numbered lines of
// a document.

#include <cstdint>
#include <string>
#include <string_view>

#include "mysql/value.hpp"

namespace ruk::db {

// One numbered line of a document. Quantities and prices are decimal text.
struct LineItem {
  // Stays 0 in a record that was not read from the database.
  std::int32_t ID = 0;
  std::string ItemNumber;  // the line's number within its document
  // The column name is a reserved word and needs backquotes in SQL; the key below is the bare
  // name.
  bool Option = false;
  // Held as text, the digits arrive without binary rounding, but any arithmetic has to parse them
  // first.
  std::string Quantity;
  std::string Title;
  std::string Description;
  std::int32_t DocumentID = 0;
  mysql::NullInt32 ProductID;  // null for a line without a product
  bool HasTextPrices = false;
  // A small integer, unlike the bool above it, so it can carry values other than 0 and 1. Test it
  // against 0 and not against true, which would match 1 alone.
  std::int8_t HasPrice = 0;
  // A text price, stored apart from the computed GrossUnitPrice and NetUnitPrice below.
  // UpdateLineItemPrices does not touch it.
  mysql::NullString UnitPriceString;
  mysql::NullString GrossPriceString;
  // Null when the line refers to no costing; a valid 0 would be a different thing.
  mysql::NullInt32 CostingID;
  // This, NetUnitPrice, GrossPrice and NetPrice are the four fields that UpdateLineItemPrices can
  // write by themselves.
  mysql::NullString GrossUnitPrice;
  mysql::NullString NetUnitPrice;
  mysql::NullString DiscountPercent;
  mysql::NullString DiscountAmountUnit;
  mysql::NullString DiscountAmountTotal;
  mysql::NullString GrossPrice;
  mysql::NullString NetPrice;

  // Twenty names for twenty fields. The array is static, so it takes no room in a record and can
  // be read without one.
  static constexpr std::string_view kKeys[] = {"id",
                                               "item_number",
                                               "option",
                                               "quantity",
                                               "title",
                                               "description",
                                               "document_id",
                                               "product_id",
                                               "has_text_prices",
                                               "has_price",
                                               "unit_price_string",
                                               "gross_price_string",
                                               "costing_id",
                                               "gross_unit_price",
                                               "net_unit_price",
                                               "discount_percent",
                                               "discount_amount_unit",
                                               "discount_amount_total",
                                               "gross_price",
                                               "net_price"};
};

// A line with its product's title and model number, null without a product.
struct GetLineItemsTableRow {
  // The first twenty fields repeat those of LineItem in the same order, and the two product fields
  // follow. A change to LineItem's columns has to be made here too.
  std::int32_t ID = 0;
  std::string ItemNumber;
  bool Option = false;
  std::string Quantity;
  std::string Title;
  std::string Description;
  std::int32_t DocumentID = 0;
  // Can be set while ProductTitle is null, if the id matches no product.
  mysql::NullInt32 ProductID;
  bool HasTextPrices = false;
  std::int8_t HasPrice = 0;
  mysql::NullString UnitPriceString;
  mysql::NullString GrossPriceString;
  mysql::NullInt32 CostingID;
  mysql::NullString GrossUnitPrice;
  mysql::NullString NetUnitPrice;
  mysql::NullString DiscountPercent;
  mysql::NullString DiscountAmountUnit;
  mysql::NullString DiscountAmountTotal;
  mysql::NullString GrossPrice;
  mysql::NullString NetPrice;
  // The product's own title, separate from the line's Title, which may say something else. It is
  // read through the join and not stored with the line.
  mysql::NullString ProductTitle;
  mysql::NullString ModelNumber;

  // The last two keys are the column names the query gives out: product_title is an alias there,
  // while model_number keeps its name.
  static constexpr std::string_view kKeys[] = {"id",
                                               "item_number",
                                               "option",
                                               "quantity",
                                               "title",
                                               "description",
                                               "document_id",
                                               "product_id",
                                               "has_text_prices",
                                               "has_price",
                                               "unit_price_string",
                                               "gross_price_string",
                                               "costing_id",
                                               "gross_unit_price",
                                               "net_unit_price",
                                               "discount_percent",
                                               "discount_amount_unit",
                                               "discount_amount_total",
                                               "gross_price",
                                               "net_price",
                                               "product_title",
                                               "model_number"};
};

// Values for one new line. There is no ID field, as the database assigns the id on insert. Fields
// left alone go in as their defaults: empty text, false, zero or null.
struct CreateLineItemParams {
  std::string ItemNumber;
  bool Option = false;
  std::string Quantity;
  std::string Title;
  std::string Description;
  // The owning document. The default 0 is sent like any other number, so the caller has to set it.
  std::int32_t DocumentID = 0;
  // Leave it null for a line that has no product.
  mysql::NullInt32 ProductID;
  bool HasTextPrices = false;
  std::int8_t HasPrice = 0;
  mysql::NullString UnitPriceString;
  mysql::NullString GrossPriceString;
  mysql::NullInt32 CostingID;
  mysql::NullString GrossUnitPrice;
  mysql::NullString NetUnitPrice;
  mysql::NullString DiscountPercent;
  mysql::NullString DiscountAmountUnit;
  mysql::NullString DiscountAmountTotal;
  mysql::NullString GrossPrice;
  mysql::NullString NetPrice;

  // Nineteen names, those of LineItem without id, in the order of the insert's column list.
  static constexpr std::string_view kKeys[] = {"item_number",
                                               "option",
                                               "quantity",
                                               "title",
                                               "description",
                                               "document_id",
                                               "product_id",
                                               "has_text_prices",
                                               "has_price",
                                               "unit_price_string",
                                               "gross_price_string",
                                               "costing_id",
                                               "gross_unit_price",
                                               "net_unit_price",
                                               "discount_percent",
                                               "discount_amount_unit",
                                               "discount_amount_total",
                                               "gross_price",
                                               "net_price"};
};

// The complete new content of one line. No field means "leave unchanged": a null price stores
// null, and an empty title stores an empty title.
struct UpdateLineItemParams {
  std::string ItemNumber;
  bool Option = false;
  std::string Quantity;
  std::string Title;
  std::string Description;
  std::int32_t DocumentID = 0;
  mysql::NullInt32 ProductID;
  bool HasTextPrices = false;
  std::int8_t HasPrice = 0;
  mysql::NullString UnitPriceString;
  mysql::NullString GrossPriceString;
  mysql::NullInt32 CostingID;
  mysql::NullString GrossUnitPrice;
  mysql::NullString NetUnitPrice;
  mysql::NullString DiscountPercent;
  mysql::NullString DiscountAmountUnit;
  mysql::NullString DiscountAmountTotal;
  mysql::NullString GrossPrice;
  mysql::NullString NetPrice;
  // Chooses the line and is not itself written. It comes last because the WHERE clause holds the
  // statement's last placeholder.
  std::int32_t ID = 0;

  // The nineteen keys of CreateLineItemParams, then id.
  static constexpr std::string_view kKeys[] = {"item_number",
                                               "option",
                                               "quantity",
                                               "title",
                                               "description",
                                               "document_id",
                                               "product_id",
                                               "has_text_prices",
                                               "has_price",
                                               "unit_price_string",
                                               "gross_price_string",
                                               "costing_id",
                                               "gross_unit_price",
                                               "net_unit_price",
                                               "discount_percent",
                                               "discount_amount_unit",
                                               "discount_amount_total",
                                               "gross_price",
                                               "net_price",
                                               "id"};
};

// The four computed prices of the line `ID`; the other price columns stay.
struct UpdateLineItemPricesParams {
  // A null here erases the stored price; it does not keep the old one. The same holds for the
  // three prices below.
  mysql::NullString GrossUnitPrice;
  mysql::NullString NetUnitPrice;
  mysql::NullString GrossPrice;
  mysql::NullString NetPrice;
  std::int32_t ID = 0;

  // The five names follow the placeholders: four prices in the SET list, then the id in the WHERE
  // clause.
  static constexpr std::string_view kKeys[] = {"gross_unit_price", "net_unit_price", "gross_price",
                                               "net_price", "id"};
};

struct ListLineItemsParams {
  // The default of 0 asks for no rows, so a caller that sets only Offset gets an empty list.
  std::int32_t Limit = 0;
  std::int32_t Offset = 0;

  // Limit before offset, as in the SQL. Both are plain integers, so a swap would compile and
  // return the wrong page.
  static constexpr std::string_view kKeys[] = {"limit", "offset"};
};

}  // namespace ruk::db
