// The customer statements. A customer's `created` is the database's clock at
// insert and never changes afterwards.

#include "mysql/statement_kinds.hpp"
#include "ruk/db/db.hpp"
#include "ruk/db/statement_texts.hpp"

namespace ruk::db {
namespace {

// Holds the customer queries and the Queries methods that run them on `*db_`. Each constant binds
// one SQL text to its parameter and row types, so a method only passes its arguments on and
// returns the result. The four reads with a Customer row select the same eleven columns in the
// field order of Customer, and a new column has to go into each of them. CustomersStatementTexts
// hands out the seven texts.
constexpr mysql::ExecResultStmt<CreateCustomerParams> kCreateCustomer(
    R"sql(-- name: CreateCustomer :execresult
INSERT INTO customers (
  name, trading_name, abn, created, notes, discount_pricing_policies, payment_terms,
  customer_category_id, url, country_id
) VALUES (?, ?, ?, NOW(), ?, ?, ?, ?, ?, ?)
)sql");

// Leaves `created` out of the SET list, which is what keeps the insert time. Every other column is
// overwritten, so a null ABN here clears the stored one.
constexpr mysql::ExecStmt<UpdateCustomerParams> kUpdateCustomer(R"sql(-- name: UpdateCustomer :exec
UPDATE customers SET
  name = ?,
  trading_name = ?,
  abn = ?,
  notes = ?,
  discount_pricing_policies = ?,
  payment_terms = ?,
  customer_category_id = ?,
  url = ?,
  country_id = ?
WHERE id = ?
)sql");

// Matching no row is not an error in SQL, so deleting an id a second time succeeds.
constexpr mysql::ExecStmt<std::int32_t> kDeleteCustomer(R"sql(-- name: DeleteCustomer :exec
DELETE FROM customers WHERE id = ?
)sql");

constexpr mysql::OneStmt<Customer, std::int32_t> kGetCustomer(R"sql(-- name: GetCustomer :one
SELECT
  id, name, trading_name, abn, created, notes, discount_pricing_policies, payment_terms,
  customer_category_id, url, country_id
FROM customers
WHERE id = ?
LIMIT 1
)sql");

// In SQL `abn = NULL` is never true, so a null argument finds nobody, even when customers without
// an ABN exist. LIMIT 1 keeps the result to one row when several share the number.
constexpr mysql::OneStmt<Customer, mysql::NullString> kGetCustomerByABN(
    R"sql(-- name: GetCustomerByABN :one
SELECT
  id, name, trading_name, abn, created, notes, discount_pricing_policies, payment_terms,
  customer_category_id, url, country_id
FROM customers
WHERE abn = ?
LIMIT 1
)sql");

constexpr mysql::ManyStmt<Customer, ListCustomersParams> kListCustomers(
    R"sql(-- name: ListCustomers :many
SELECT
  id, name, trading_name, abn, created, notes, discount_pricing_policies, payment_terms,
  customer_category_id, url, country_id
FROM customers
ORDER BY name
LIMIT ? OFFSET ?
)sql");

// Takes four values in order: the text for the name, the text for the trading name, the limit and
// the offset. `%` and `_` inside a text still act as LIKE wildcards, so "B_lt" finds "Bolt Co". An
// empty text becomes '%%' and matches any name that is not NULL, while a NULL text makes CONCAT
// yield NULL and that side never matches. OR returns a customer matching both sides once.
constexpr mysql::ManyStmt<Customer, SearchCustomersByNameParams> kSearchCustomersByName(
    R"sql(-- name: SearchCustomersByName :many
SELECT
  id, name, trading_name, abn, created, notes, discount_pricing_policies, payment_terms,
  customer_category_id, url, country_id
FROM customers
WHERE name LIKE CONCAT('%', ?, '%') OR trading_name LIKE CONCAT('%', ?, '%')
ORDER BY name
LIMIT ? OFFSET ?
)sql");

}  // namespace

base::Result<mysql::ExecResult> Queries::CreateCustomer(const base::Context& ctx,
                                                        const CreateCustomerParams& arg) const {
  return kCreateCustomer.Run(*db_, ctx, arg);
}

base::Result<void> Queries::UpdateCustomer(const base::Context& ctx,
                                           const UpdateCustomerParams& arg) const {
  return kUpdateCustomer.Run(*db_, ctx, arg);
}

base::Result<void> Queries::DeleteCustomer(const base::Context& ctx, std::int32_t id) const {
  return kDeleteCustomer.Run(*db_, ctx, id);
}

base::Result<Customer> Queries::GetCustomer(const base::Context& ctx, std::int32_t id) const {
  return kGetCustomer.Run(*db_, ctx, id);
}

base::Result<Customer> Queries::GetCustomerByABN(const base::Context& ctx,
                                                 const mysql::NullString& abn) const {
  return kGetCustomerByABN.Run(*db_, ctx, abn);
}

base::Result<std::vector<Customer>> Queries::ListCustomers(const base::Context& ctx,
                                                           const ListCustomersParams& arg) const {
  return kListCustomers.Run(*db_, ctx, arg);
}

base::Result<std::vector<Customer>> Queries::SearchCustomersByName(
    const base::Context& ctx, const SearchCustomersByNameParams& arg) const {
  return kSearchCustomersByName.Run(*db_, ctx, arg);
}

void internal::CustomersStatementTexts(std::vector<std::string_view>& texts) {
  texts.insert(texts.end(), {
                                kCreateCustomer.text(),
                                kUpdateCustomer.text(),
                                kDeleteCustomer.text(),
                                kGetCustomer.text(),
                                kGetCustomerByABN.text(),
                                kListCustomers.text(),
                                kSearchCustomersByName.text(),
                            });
}

}  // namespace ruk::db
