// The reference-data statements: countries, principles, states and the
// statuses of enquiries. Lists are ordered by name; the GetAll lists are the
// unpaged ones that fill choices. Principles are never deleted.

#include "mysql/statement_kinds.hpp"
#include "ruk/db/db.hpp"
#include "ruk/db/statement_texts.hpp"

namespace ruk::db {
namespace {

// The selected columns stand in the order of Country's fields and of its kKeys; the three have to
// be changed together. The same holds for the other row types below.
constexpr mysql::ManyStmt<Country> kGetAllCountries(R"sql(-- name: GetAllCountries :many
SELECT id, name FROM countries ORDER BY name
)sql");

// The id is not in the column list, so the table has to supply it. With a single marker, the
// parameter is a plain string and needs no struct.
constexpr mysql::ExecResultStmt<std::string> kCreateCountry(R"sql(-- name: CreateCountry :execresult
INSERT INTO countries (name) VALUES (?)
)sql");

// The markers are filled in the order name, id, which is why the parameter struct puts ID last. An
// id that matches no row changes nothing, and MySQL does not treat that as an error.
constexpr mysql::ExecStmt<UpdateCountryParams> kUpdateCountry(R"sql(-- name: UpdateCountry :exec
UPDATE countries SET name = ? WHERE id = ?
)sql");

constexpr mysql::ExecStmt<std::int32_t> kDeleteCountry(R"sql(-- name: DeleteCountry :exec
DELETE FROM countries WHERE id = ?
)sql");

constexpr mysql::OneStmt<Country, std::int32_t> kGetCountry(R"sql(-- name: GetCountry :one
SELECT id, name FROM countries WHERE id = ? LIMIT 1
)sql");

// The limit is bound before the offset. With Limit 20 and Offset 40 the first 40 names are skipped
// and rows 41 to 60 come back, or fewer at the end of the table.
constexpr mysql::ManyStmt<Country, ListCountriesParams> kListCountries(
    R"sql(-- name: ListCountries :many
SELECT id, name FROM countries ORDER BY name LIMIT ? OFFSET ?
)sql");

// The text may stand anywhere in the name: "land" becomes '%land%' and finds "Finland" as well as
// "Iceland". An empty text matches every name, and a NULL makes the whole CONCAT NULL, so nothing
// matches. A % or _ inside the text acts as a wildcard. At most the first ten names in order are
// returned.
constexpr mysql::ManyStmt<Country, mysql::Value> kSearchCountriesByName(
    R"sql(-- name: SearchCountriesByName :many
SELECT id, name
FROM countries
WHERE name LIKE CONCAT('%', ?, '%')
ORDER BY name
LIMIT 10
)sql");

constexpr mysql::ManyStmt<Principle> kGetAllPrinciples(R"sql(-- name: GetAllPrinciples :many
SELECT id, name, short_name, code FROM principles ORDER BY name
)sql");

// The markers follow the fields of CreatePrincipleParams: name, short_name, code. A ShortName
// without a value is stored as NULL.
constexpr mysql::ExecResultStmt<CreatePrincipleParams> kCreatePrinciple(
    R"sql(-- name: CreatePrinciple :execresult
INSERT INTO principles (name, short_name, code) VALUES (?, ?, ?)
)sql");

// All three columns are written each time, so a caller who changes one of them must pass the
// present values of the others. A ShortName left at its default overwrites the stored one with
// NULL.
constexpr mysql::ExecStmt<UpdatePrincipleParams> kUpdatePrinciple(
    R"sql(-- name: UpdatePrinciple :exec
UPDATE principles SET name = ?, short_name = ?, code = ? WHERE id = ?
)sql");

constexpr mysql::OneStmt<Principle, std::int32_t> kGetPrinciple(R"sql(-- name: GetPrinciple :one
SELECT id, name, short_name, code FROM principles WHERE id = ? LIMIT 1
)sql");

// An offset beyond the last row is not an error; it selects no rows.
constexpr mysql::ManyStmt<Principle, ListPrinciplesParams> kListPrinciples(
    R"sql(-- name: ListPrinciples :many
SELECT id, name, short_name, code FROM principles ORDER BY name LIMIT ? OFFSET ?
)sql");

// Ordered by title, since products have no name column here. The principles table is not
// consulted, so an unknown id and a principle without products both select no rows.
constexpr mysql::ManyStmt<Product, std::int32_t> kGetPrincipleProducts(
    R"sql(-- name: GetPrincipleProducts :many
SELECT
  id, principle_id, product_category_id, title, description, model_number, model_number_format,
  notes, stock, item_code, item_description
FROM products
WHERE principle_id = ?
ORDER BY title
)sql");

constexpr mysql::ManyStmt<State> kGetAllStates(R"sql(-- name: GetAllStates :many
SELECT id, name, shortform, enqform FROM states ORDER BY name
)sql");

constexpr mysql::ExecResultStmt<CreateStateParams> kCreateState(
    R"sql(-- name: CreateState :execresult
INSERT INTO states (name, shortform, enqform) VALUES (?, ?, ?)
)sql");

// Both nullable texts are written along with the name, so leaving one at its default clears what
// was stored.
constexpr mysql::ExecStmt<UpdateStateParams> kUpdateState(R"sql(-- name: UpdateState :exec
UPDATE states SET name = ?, shortform = ?, enqform = ? WHERE id = ?
)sql");

constexpr mysql::ExecStmt<std::int32_t> kDeleteState(R"sql(-- name: DeleteState :exec
DELETE FROM states WHERE id = ?
)sql");

constexpr mysql::OneStmt<State, std::int32_t> kGetState(R"sql(-- name: GetState :one
SELECT id, name, shortform, enqform FROM states WHERE id = ? LIMIT 1
)sql");

constexpr mysql::ManyStmt<State, ListStatesParams> kListStates(R"sql(-- name: ListStates :many
SELECT id, name, shortform, enqform FROM states ORDER BY name LIMIT ? OFFSET ?
)sql");

// Leaves out the colour and so needs a row type of its own; kGetStatus and kListStatuses read the
// full Status.
constexpr mysql::ManyStmt<GetAllStatusesRow> kGetAllStatuses(R"sql(-- name: GetAllStatuses :many
SELECT id, name FROM statuses ORDER BY name
)sql");

constexpr mysql::ExecResultStmt<CreateStatusParams> kCreateStatus(
    R"sql(-- name: CreateStatus :execresult
INSERT INTO statuses (name, color) VALUES (?, ?)
)sql");

// A Color without a value sets the column to NULL and does not keep the old colour.
constexpr mysql::ExecStmt<UpdateStatusParams> kUpdateStatus(R"sql(-- name: UpdateStatus :exec
UPDATE statuses SET name = ?, color = ? WHERE id = ?
)sql");

constexpr mysql::ExecStmt<std::int32_t> kDeleteStatus(R"sql(-- name: DeleteStatus :exec
DELETE FROM statuses WHERE id = ?
)sql");

constexpr mysql::OneStmt<Status, std::int32_t> kGetStatus(R"sql(-- name: GetStatus :one
SELECT id, name, color FROM statuses WHERE id = ? LIMIT 1
)sql");

constexpr mysql::ManyStmt<Status, ListStatusesParams> kListStatuses(
    R"sql(-- name: ListStatuses :many
SELECT id, name, color FROM statuses ORDER BY name LIMIT ? OFFSET ?
)sql");

}  // namespace

// Like the methods below, this only hands the context and the arguments to its statement's Run,
// together with the database handle that Queries holds. SQL, parameter types and row type are
// fixed in the statement, so a query is changed there, and the signature here only when those
// types change.
base::Result<std::vector<Country>> Queries::GetAllCountries(const base::Context& ctx) const {
  return kGetAllCountries.Run(*db_, ctx);
}

base::Result<mysql::ExecResult> Queries::CreateCountry(const base::Context& ctx,
                                                       const std::string& name) const {
  return kCreateCountry.Run(*db_, ctx, name);
}

// Success says that the statement ran, not that a country with this id exists, because no row
// count is handed back.
base::Result<void> Queries::UpdateCountry(const base::Context& ctx,
                                          const UpdateCountryParams& arg) const {
  return kUpdateCountry.Run(*db_, ctx, arg);
}

// Deleting an id that is already gone is no error in MySQL, so a repeated call has nothing left to
// do.
base::Result<void> Queries::DeleteCountry(const base::Context& ctx, std::int32_t id) const {
  return kDeleteCountry.Run(*db_, ctx, id);
}

base::Result<Country> Queries::GetCountry(const base::Context& ctx, std::int32_t id) const {
  return kGetCountry.Run(*db_, ctx, id);
}

base::Result<std::vector<Country>> Queries::ListCountries(const base::Context& ctx,
                                                          const ListCountriesParams& arg) const {
  return kListCountries.Run(*db_, ctx, arg);
}

// Pass the bare search text: the statement itself puts the % signs around it. Being a
// mysql::Value, it can also be null, which finds nothing.
base::Result<std::vector<Country>> Queries::SearchCountriesByName(
    const base::Context& ctx, const mysql::Value& concat) const {
  return kSearchCountriesByName.Run(*db_, ctx, concat);
}

base::Result<std::vector<Principle>> Queries::GetAllPrinciples(const base::Context& ctx) const {
  return kGetAllPrinciples.Run(*db_, ctx);
}

base::Result<mysql::ExecResult> Queries::CreatePrinciple(const base::Context& ctx,
                                                         const CreatePrincipleParams& arg) const {
  return kCreatePrinciple.Run(*db_, ctx, arg);
}

// The parameters replace the whole row apart from its id, so they are best filled from a record
// read just before.
base::Result<void> Queries::UpdatePrinciple(const base::Context& ctx,
                                            const UpdatePrincipleParams& arg) const {
  return kUpdatePrinciple.Run(*db_, ctx, arg);
}

base::Result<Principle> Queries::GetPrinciple(const base::Context& ctx, std::int32_t id) const {
  return kGetPrinciple.Run(*db_, ctx, id);
}

base::Result<std::vector<Principle>> Queries::ListPrinciples(
    const base::Context& ctx, const ListPrinciplesParams& arg) const {
  return kListPrinciples.Run(*db_, ctx, arg);
}

// The id is that of the principle, not of a product; it is compared with products.principle_id.
base::Result<std::vector<Product>> Queries::GetPrincipleProducts(const base::Context& ctx,
                                                                 std::int32_t principleID) const {
  return kGetPrincipleProducts.Run(*db_, ctx, principleID);
}

base::Result<std::vector<State>> Queries::GetAllStates(const base::Context& ctx) const {
  return kGetAllStates.Run(*db_, ctx);
}

base::Result<mysql::ExecResult> Queries::CreateState(const base::Context& ctx,
                                                     const CreateStateParams& arg) const {
  return kCreateState.Run(*db_, ctx, arg);
}

base::Result<void> Queries::UpdateState(const base::Context& ctx,
                                        const UpdateStateParams& arg) const {
  return kUpdateState.Run(*db_, ctx, arg);
}

base::Result<void> Queries::DeleteState(const base::Context& ctx, std::int32_t id) const {
  return kDeleteState.Run(*db_, ctx, id);
}

base::Result<State> Queries::GetState(const base::Context& ctx, std::int32_t id) const {
  return kGetState.Run(*db_, ctx, id);
}

base::Result<std::vector<State>> Queries::ListStates(const base::Context& ctx,
                                                     const ListStatesParams& arg) const {
  return kListStates.Run(*db_, ctx, arg);
}

// Returns the short row type, so a caller who needs the colour has to use ListStatuses or
// GetStatus.
base::Result<std::vector<GetAllStatusesRow>> Queries::GetAllStatuses(
    const base::Context& ctx) const {
  return kGetAllStatuses.Run(*db_, ctx);
}

base::Result<mysql::ExecResult> Queries::CreateStatus(const base::Context& ctx,
                                                      const CreateStatusParams& arg) const {
  return kCreateStatus.Run(*db_, ctx, arg);
}

base::Result<void> Queries::UpdateStatus(const base::Context& ctx,
                                         const UpdateStatusParams& arg) const {
  return kUpdateStatus.Run(*db_, ctx, arg);
}

base::Result<void> Queries::DeleteStatus(const base::Context& ctx, std::int32_t id) const {
  return kDeleteStatus.Run(*db_, ctx, id);
}

base::Result<Status> Queries::GetStatus(const base::Context& ctx, std::int32_t id) const {
  return kGetStatus.Run(*db_, ctx, id);
}

base::Result<std::vector<Status>> Queries::ListStatuses(const base::Context& ctx,
                                                        const ListStatusesParams& arg) const {
  return kListStatuses.Run(*db_, ctx, arg);
}

// Appends the SQL of every statement above and keeps what texts already holds. It has to be
// defined in this file because the statements are in the unnamed namespace. The list is kept by
// hand: a statement added above is missing from texts until it is added here too.
void internal::ReferenceStatementTexts(std::vector<std::string_view>& texts) {
  texts.insert(texts.end(), {
                                kGetAllCountries.text(),
                                kCreateCountry.text(),
                                kUpdateCountry.text(),
                                kDeleteCountry.text(),
                                kGetCountry.text(),
                                kListCountries.text(),
                                kSearchCountriesByName.text(),
                                kGetAllPrinciples.text(),
                                kCreatePrinciple.text(),
                                kUpdatePrinciple.text(),
                                kGetPrinciple.text(),
                                kListPrinciples.text(),
                                kGetPrincipleProducts.text(),
                                kGetAllStates.text(),
                                kCreateState.text(),
                                kUpdateState.text(),
                                kDeleteState.text(),
                                kGetState.text(),
                                kListStates.text(),
                                kGetAllStatuses.text(),
                                kCreateStatus.text(),
                                kUpdateStatus.text(),
                                kDeleteStatus.text(),
                                kGetStatus.text(),
                                kListStatuses.text(),
                            });
}

}  // namespace ruk::db
