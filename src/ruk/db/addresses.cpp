// The address statements: a customer's addresses, deleted for good.

#include "mysql/statement_kinds.hpp"
#include "ruk/db/db.hpp"
#include "ruk/db/statement_texts.hpp"

namespace ruk::db {
namespace {

// Ties each address query text to the types of its parameters and rows, and exposes it as a
// Queries method that runs it on `*db_`. The methods only forward the context and arguments and
// hand back the statement's result unchanged, so the behaviour of a call lies in its SQL.
// Placeholders and selected columns stand in the same order as the fields and kKeys of the structs
// in addresses.hpp; keep the two in step when adding a column. AddressesStatementTexts gathers all
// seven texts, so a new statement needs an entry there too.
constexpr mysql::ExecResultStmt<CreateAddressParams> kCreateAddress(
    R"sql(-- name: CreateAddress :execresult
INSERT INTO addresses (name, address, city, state_id, country_id, customer_id, type, postcode)
VALUES (?, ?, ?, ?, ?, ?, ?, ?)
)sql");

// Writes every column, so the caller has to supply unchanged values as well. customer_id is among
// them: an update can hand the address to another customer. The id comes last because WHERE holds
// the last placeholder.
constexpr mysql::ExecStmt<UpdateAddressParams> kUpdateAddress(R"sql(-- name: UpdateAddress :exec
UPDATE addresses SET
  name = ?,
  address = ?,
  city = ?,
  state_id = ?,
  country_id = ?,
  customer_id = ?,
  type = ?,
  postcode = ?
WHERE id = ?
)sql");

constexpr mysql::ExecStmt<std::int32_t> kDeleteAddress(R"sql(-- name: DeleteAddress :exec
DELETE FROM addresses WHERE id = ?
)sql");

constexpr mysql::OneStmt<Address, std::int32_t> kGetAddress(R"sql(-- name: GetAddress :one
SELECT id, name, address, city, state_id, country_id, customer_id, type, postcode
FROM addresses
WHERE id = ?
LIMIT 1
)sql");

// The first value is the page size and the second the number of rows skipped: {2, 0} gives the
// first two addresses by name.
constexpr mysql::ManyStmt<Address, ListAddressesParams> kListAddresses(
    R"sql(-- name: ListAddresses :many
SELECT id, name, address, city, state_id, country_id, customer_id, type, postcode
FROM addresses
ORDER BY name
LIMIT ? OFFSET ?
)sql");

constexpr mysql::ManyStmt<Address, std::int32_t> kListAddressesByCustomer(
    R"sql(-- name: ListAddressesByCustomer :many
SELECT id, name, address, city, state_id, country_id, customer_id, type, postcode
FROM addresses
WHERE customer_id = ?
ORDER BY name
)sql");

// The LEFT JOINs keep an address whose state_id or country_id matches no row; an inner join would
// drop it from the customer's list. The joined columns are then NULL, which is why the row holds
// them as NullString. The aliases tell the three `name` columns apart.
constexpr mysql::ManyStmt<GetCustomerAddressesRow, std::int32_t> kGetCustomerAddresses(
    R"sql(-- name: GetCustomerAddresses :many
SELECT
  a.id,
  a.name,
  a.address,
  a.city,
  a.state_id,
  a.country_id,
  a.customer_id,
  a.type,
  a.postcode,
  s.name AS state_name,
  s.shortform AS state_shortform,
  c.name AS country_name
FROM addresses a
LEFT JOIN states s ON a.state_id = s.id
LEFT JOIN countries c ON a.country_id = c.id
WHERE a.customer_id = ?
ORDER BY a.name
)sql");

}  // namespace

base::Result<mysql::ExecResult> Queries::CreateAddress(const base::Context& ctx,
                                                       const CreateAddressParams& arg) const {
  return kCreateAddress.Run(*db_, ctx, arg);
}

base::Result<void> Queries::UpdateAddress(const base::Context& ctx,
                                          const UpdateAddressParams& arg) const {
  return kUpdateAddress.Run(*db_, ctx, arg);
}

base::Result<void> Queries::DeleteAddress(const base::Context& ctx, std::int32_t id) const {
  return kDeleteAddress.Run(*db_, ctx, id);
}

base::Result<Address> Queries::GetAddress(const base::Context& ctx, std::int32_t id) const {
  return kGetAddress.Run(*db_, ctx, id);
}

base::Result<std::vector<Address>> Queries::ListAddresses(const base::Context& ctx,
                                                          const ListAddressesParams& arg) const {
  return kListAddresses.Run(*db_, ctx, arg);
}

base::Result<std::vector<Address>> Queries::ListAddressesByCustomer(const base::Context& ctx,
                                                                    std::int32_t customerID) const {
  return kListAddressesByCustomer.Run(*db_, ctx, customerID);
}

base::Result<std::vector<GetCustomerAddressesRow>> Queries::GetCustomerAddresses(
    const base::Context& ctx, std::int32_t customerID) const {
  return kGetCustomerAddresses.Run(*db_, ctx, customerID);
}

// Appends at the end, so texts already in the list stay in place.
void internal::AddressesStatementTexts(std::vector<std::string_view>& texts) {
  texts.insert(texts.end(), {
                                kCreateAddress.text(),
                                kUpdateAddress.text(),
                                kDeleteAddress.text(),
                                kGetAddress.text(),
                                kListAddresses.text(),
                                kListAddressesByCustomer.text(),
                                kGetCustomerAddresses.text(),
                            });
}

}  // namespace ruk::db
