/*
 * Carries purchase orders between callers and the SQL: one record is a row as the SELECTs return
 * it, the others hold the arguments of a statement. Fields stand in the order of the columns or
 * placeholders they belong to, and each record's kKeys names them in that same order. Field, key
 * and SQL text therefore have to change together. Statements that take a single id have no record
 * here and receive a plain integer.
 */
#pragma once

// Records of the purchase-order statements (purchase_orders.cpp).

#include <cstdint>
#include <string>
#include <string_view>

#include "base/datetime.hpp"
#include "mysql/value.hpp"

namespace ruk::db {

// An order placed with a principle, issued as the document `DocumentID`.
struct PurchaseOrder {
  std::int32_t ID = 0;
  base::DateTime IssueDate;
  base::DateTime DispatchDate;
  base::DateTime DateArrived;
  std::string Title;
  std::int32_t PrincipleID = 0;
  std::string PrincipleReference;
  std::int32_t DocumentID = 0;
  // The one field here that can hold NULL; the other numbers are plain integers, for which 0 is
  // just the starting value.
  mysql::NullInt32 CurrencyID;
  std::string OrderedFrom;
  std::string Description;
  std::string DispatchBy;
  std::string DeliverTo;
  std::string ShippingInstructions;
  std::string JobsText;
  std::string FreightForwarderText;
  std::int32_t ParentPurchaseOrderID = 0;  // the order this one revises

  // One name per field, in field order, and the same seventeen names in the same order as the
  // SELECT lists. Swapping two entries, or adding a field without its key, breaks that match.
  static constexpr std::string_view kKeys[] = {"id",
                                               "issue_date",
                                               "dispatch_date",
                                               "date_arrived",
                                               "title",
                                               "principle_id",
                                               "principle_reference",
                                               "document_id",
                                               "currency_id",
                                               "ordered_from",
                                               "description",
                                               "dispatch_by",
                                               "deliver_to",
                                               "shipping_instructions",
                                               "jobs_text",
                                               "freight_forwarder_text",
                                               "parent_purchase_order_id"};
};

// A new order without its id. The fields match the INSERT's sixteen placeholders one for one.
struct CreatePurchaseOrderParams {
  base::DateTime IssueDate;
  base::DateTime DispatchDate;
  base::DateTime DateArrived;
  std::string Title;
  std::int32_t PrincipleID = 0;
  std::string PrincipleReference;
  std::int32_t DocumentID = 0;
  mysql::NullInt32 CurrencyID;
  std::string OrderedFrom;
  std::string Description;
  std::string DispatchBy;
  std::string DeliverTo;
  std::string ShippingInstructions;
  std::string JobsText;
  std::string FreightForwarderText;
  // Left at its default this stores 0 and not NULL, so the new order is listed as a revision only
  // when revisions of 0 are asked for.
  std::int32_t ParentPurchaseOrderID = 0;

  static constexpr std::string_view kKeys[] = {"issue_date",
                                               "dispatch_date",
                                               "date_arrived",
                                               "title",
                                               "principle_id",
                                               "principle_reference",
                                               "document_id",
                                               "currency_id",
                                               "ordered_from",
                                               "description",
                                               "dispatch_by",
                                               "deliver_to",
                                               "shipping_instructions",
                                               "jobs_text",
                                               "freight_forwarder_text",
                                               "parent_purchase_order_id"};
};

// The complete new state of an order, not a set of changes. A field left at its default is written
// too: an untouched Title replaces the stored title with an empty one.
struct UpdatePurchaseOrderParams {
  base::DateTime IssueDate;
  base::DateTime DispatchDate;
  base::DateTime DateArrived;
  std::string Title;
  std::int32_t PrincipleID = 0;
  std::string PrincipleReference;
  std::int32_t DocumentID = 0;
  mysql::NullInt32 CurrencyID;
  std::string OrderedFrom;
  std::string Description;
  std::string DispatchBy;
  std::string DeliverTo;
  std::string ShippingInstructions;
  std::string JobsText;
  std::string FreightForwarderText;
  std::int32_t ParentPurchaseOrderID = 0;
  // Selects the order to change and is itself not changed. It comes last, unlike in PurchaseOrder,
  // because its placeholder is in the WHERE clause at the end of the UPDATE.
  std::int32_t ID = 0;

  static constexpr std::string_view kKeys[] = {"issue_date",
                                               "dispatch_date",
                                               "date_arrived",
                                               "title",
                                               "principle_id",
                                               "principle_reference",
                                               "document_id",
                                               "currency_id",
                                               "ordered_from",
                                               "description",
                                               "dispatch_by",
                                               "deliver_to",
                                               "shipping_instructions",
                                               "jobs_text",
                                               "freight_forwarder_text",
                                               "parent_purchase_order_id",
                                               "id"};
};

// One page of the listing. Both fields are of the same type, so swapped values in a braced list
// such as {50, 100} still compile and ask for another page.
struct ListPurchaseOrdersParams {
  // The default of 0 asks for no rows at all, so a caller has to set a limit to get any.
  std::int32_t Limit = 0;
  std::int32_t Offset = 0;

  static constexpr std::string_view kKeys[] = {"limit", "offset"};
};

// The principle comes before the paging numbers, as WHERE comes before LIMIT and OFFSET in the
// statement.
struct GetPurchaseOrdersByPrincipleParams {
  std::int32_t PrincipleID = 0;
  std::int32_t Limit = 0;
  std::int32_t Offset = 0;

  static constexpr std::string_view kKeys[] = {"principle_id", "limit", "offset"};
};

// A text searched anywhere in the title; `%` and `_` in it are wildcards.
struct SearchPurchaseOrdersByTitleParams {
  // The bare search text, named after the SQL function that wraps its placeholder. The statement
  // adds the `%` on both sides, so the caller need not.
  mysql::Value CONCAT;
  std::int32_t Limit = 0;
  std::int32_t Offset = 0;

  static constexpr std::string_view kKeys[] = {"CONCAT", "limit", "offset"};
};

}  // namespace ruk::db
