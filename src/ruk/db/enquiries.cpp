// The enquiry statements. An enquiry is never deleted: archiving takes it out
// of the active lists, the search and two of the counts (those by principle
// code count every enquiry). Every list joins the names it shows by LEFT
// JOIN, so an enquiry naming a missing user, customer, status or principle is
// still listed, with those names null, and lists newest first.

#include "mysql/statement_kinds.hpp"
#include "ruk/db/db.hpp"
#include "ruk/db/statement_texts.hpp"

namespace ruk::db {
namespace {

// MySQL treats an UPDATE whose id matches no row as a success, and the void result carries no row
// count to show the difference. Archiving an already archived enquiry leaves the flag at 1.
constexpr mysql::ExecStmt<std::int32_t> kArchiveEnquiry(R"sql(-- name: ArchiveEnquiry :exec
UPDATE enquiries SET archived = 1 WHERE id = ?
)sql");

// Nothing but the flag changes here, so the enquiry returns to the active lists with the status,
// submitted time and page position its row already had.
constexpr mysql::ExecStmt<std::int32_t> kUnarchiveEnquiry(R"sql(-- name: UnarchiveEnquiry :exec
UPDATE enquiries SET archived = 0 WHERE id = ?
)sql");

// COUNT(*) without GROUP BY yields exactly one row, holding 0 for an empty table, which is why a
// one-row statement fits.
constexpr mysql::OneStmt<std::int64_t> kCountEnquiries(R"sql(-- name: CountEnquiries :one
SELECT COUNT(*) FROM enquiries WHERE archived = 0
)sql");

// The filter is `principle_code`, a column apart from the `principle_id` that the joins follow.
// With no test of `archived`, 5 active and 2 archived enquiries of one code give 7.
constexpr mysql::OneStmt<std::int64_t, std::int32_t> kCountEnquiriesByPrinciple(
    R"sql(-- name: CountEnquiriesByPrinciple :one
SELECT COUNT(*) FROM enquiries WHERE principle_code = ?
)sql");

// The placeholders are positional: the principle code first, then the state, as the parameter
// struct orders them.
constexpr mysql::OneStmt<std::int64_t, CountEnquiriesByPrincipleAndStateParams>
    kCountEnquiriesByPrincipleAndState(R"sql(-- name: CountEnquiriesByPrincipleAndState :one
SELECT COUNT(*) FROM enquiries WHERE principle_code = ? AND state_id = ?
)sql");

// Keeps to active enquiries, so 4 active and 3 archived ones in a status give 4; this total can't
// be compared directly with the counts by principle code.
constexpr mysql::OneStmt<std::int64_t, std::int32_t> kCountEnquiriesByStatus(
    R"sql(-- name: CountEnquiriesByStatus :one
SELECT COUNT(*) FROM enquiries WHERE status_id = ? AND archived = 0
)sql");

// The 17 columns and 17 placeholders pair up by position, so a column added to one list needs its
// partner at the same place in the other. No id is supplied, and `archived` is the caller's to
// set.
constexpr mysql::ExecResultStmt<CreateEnquiryParams> kCreateEnquiry(
    R"sql(-- name: CreateEnquiry :execresult
INSERT INTO enquiries (
  created, title, user_id, customer_id, contact_id, contact_user_id, state_id, country_id,
  principle_id, status_id, comments, principle_code, gst, billing_address_id,
  shipping_address_id, posted, archived
) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
)sql");

// Overwrites 16 columns outright with no test of their former values, so of two callers saving the
// same enquiry the later one wins. The WHERE clause looks at the id alone, so an archived enquiry
// can be edited too. The id is the last placeholder and therefore the last parameter.
constexpr mysql::ExecStmt<UpdateEnquiryParams> kUpdateEnquiry(R"sql(-- name: UpdateEnquiry :exec
UPDATE enquiries SET
  title = ?,
  user_id = ?,
  customer_id = ?,
  contact_id = ?,
  contact_user_id = ?,
  state_id = ?,
  country_id = ?,
  principle_id = ?,
  status_id = ?,
  comments = ?,
  principle_code = ?,
  gst = ?,
  billing_address_id = ?,
  shipping_address_id = ?,
  posted = ?,
  submitted = ?
WHERE id = ?
)sql");

// Writes this one column, so a caller needn't send back a whole enquiry and risk overwriting newer
// values in the others, as kUpdateEnquiry would.
constexpr mysql::ExecStmt<MarkEnquirySubmittedParams> kMarkEnquirySubmitted(
    R"sql(-- name: MarkEnquirySubmitted :exec
UPDATE enquiries SET submitted = ? WHERE id = ?
)sql");

// Moves the enquiry from one kCountEnquiriesByStatus total to another, if it is active; an
// archived one changes status without affecting either.
constexpr mysql::ExecStmt<UpdateEnquiryStatusParams> kUpdateEnquiryStatus(
    R"sql(-- name: UpdateEnquiryStatus :exec
UPDATE enquiries SET status_id = ? WHERE id = ?
)sql");

// The enquiry select, shared by every statement that returns enquiry rows:
// the enquiry's columns, the names joined to them and, in some, the contact
// person's details and the names of the state and country.
constexpr char kEnquiryColumns[] = R"sql(SELECT
  e.id,
  e.created,
  e.submitted,
  e.title,
  e.user_id,
  e.customer_id,
  e.contact_id,
  e.contact_user_id,
  e.state_id,
  e.country_id,
  e.principle_id,
  e.status_id,
  e.comments,
  e.principle_code,
  e.gst,
  e.billing_address_id,
  e.shipping_address_id,
  e.posted,
  e.email_count,
  e.invoice_count,
  e.job_count,
  e.quote_count,
  e.archived,
  u.first_name AS user_first_name,
  u.last_name AS user_last_name,
  c.name AS customer_name,
  contact.first_name AS contact_first_name,
  contact.last_name AS contact_last_name,
)sql";

// Goes straight after kEnquiryColumns, whose text ends in a comma. This piece ends in one as well,
// so it can be left out without breaking the select list, but can't be the last piece of it.
constexpr char kContactDetails[] = R"sql(  contact.email AS contact_email,
  contact.mobile AS contact_mobile,
  contact.direct_phone AS contact_direct_phone,
  contact.phone AS contact_phone,
  contact.phone_extension AS contact_phone_extension,
)sql";

// Closes the select list of the plain lists, hence no comma at its end: one there would put a
// comma right before FROM.
constexpr char kStatusAndPrincipleNames[] = R"sql(  s.name AS status_name,
  p.name AS principle_name,
  p.short_name AS principle_short_name)sql";

// Starts with the comma that kStatusAndPrincipleNames leaves off, so it can only extend a list
// that piece has closed. Its `st` and `co` aliases exist only where kStateAndCountryJoins is
// joined in as well.
constexpr char kStateAndCountryNames[] = R"sql(,
  st.name AS state_name,
  st.shortform AS state_shortform,
  co.name AS country_name)sql";

// Every join is a LEFT JOIN: an enquiry naming a missing row is still read.
constexpr char kEnquiryJoins[] = R"sql(
FROM enquiries e
LEFT JOIN users u ON e.user_id = u.id
LEFT JOIN customers c ON e.customer_id = c.id
LEFT JOIN users contact ON e.contact_user_id = contact.id
LEFT JOIN statuses s ON e.status_id = s.id
LEFT JOIN principles p ON e.principle_id = p.id
)sql";

// Follows kEnquiryJoins, which ends in a line break, and must come before WHERE. Use it together
// with kStateAndCountryNames.
constexpr char kStateAndCountryJoins[] = R"sql(LEFT JOIN states st ON e.state_id = st.id
LEFT JOIN countries co ON e.country_id = co.id
)sql";

// Newest means highest id; `created` plays no part. Both placeholders close the statement, so
// limit and offset come last in each list's parameters. Page three at 20 rows a page is limit 20,
// offset 40. An enquiry added between two reads shifts the rest down by one, so the last row of
// one page can reappear on the next.
constexpr char kNewestFirstPage[] = R"sql(ORDER BY e.id DESC
LIMIT ? OFFSET ?
)sql";

// The pieces are joined at compile time into a named constant, so the text behind view() lasts as
// long as the program. Their order gives the column order of GetEnquiryRow. No test of `archived`
// is made, so an archived enquiry can still be opened by id.
constexpr auto kGetEnquiryText = mysql::JoinText(
    "-- name: GetEnquiry :one\n", kEnquiryColumns, kContactDetails, kStatusAndPrincipleNames,
    kStateAndCountryNames, kEnquiryJoins, kStateAndCountryJoins, "WHERE e.id = ?\n");
constexpr mysql::OneStmt<GetEnquiryRow, std::int32_t> kGetEnquiry(kGetEnquiryText.view());

// The contact details sit between the contact's name and the status name, where ListEnquiriesRow
// has its matching fields; moving the piece means moving those fields and keys.
constexpr auto kListEnquiriesText = mysql::JoinText(
    "-- name: ListEnquiries :many\n", kEnquiryColumns, kContactDetails, kStatusAndPrincipleNames,
    kEnquiryJoins, "WHERE e.archived = 0\n", kNewestFirstPage);
constexpr mysql::ManyStmt<ListEnquiriesRow, ListEnquiriesParams> kListEnquiries(
    kListEnquiriesText.view());

// Leaves out kContactDetails, so its rows have the shared EnquiryListRow shape rather than that of
// ListEnquiriesRow.
constexpr auto kListArchivedEnquiriesText = mysql::JoinText(
    "-- name: ListArchivedEnquiries :many\n", kEnquiryColumns, kStatusAndPrincipleNames,
    kEnquiryJoins, "WHERE e.archived = 1\n", kNewestFirstPage);
constexpr mysql::ManyStmt<ListArchivedEnquiriesRow, ListArchivedEnquiriesParams>
    kListArchivedEnquiries(kListArchivedEnquiriesText.view());

// The customer placeholder stands in WHERE, ahead of the page's two, which gives the order
// customer, limit, offset.
constexpr auto kGetEnquiriesByCustomerText = mysql::JoinText(
    "-- name: GetEnquiriesByCustomer :many\n", kEnquiryColumns, kStatusAndPrincipleNames,
    kEnquiryJoins, "WHERE e.customer_id = ? AND e.archived = 0\n", kNewestFirstPage);
constexpr mysql::ManyStmt<GetEnquiriesByCustomerRow, GetEnquiriesByCustomerParams>
    kGetEnquiriesByCustomer(kGetEnquiriesByCustomerText.view());

// Matches the enquiry's owner, `user_id`; enquiries where the user is merely the contact person,
// `contact_user_id`, aren't listed.
constexpr auto kGetEnquiriesByUserText = mysql::JoinText(
    "-- name: GetEnquiriesByUser :many\n", kEnquiryColumns, kStatusAndPrincipleNames, kEnquiryJoins,
    "WHERE e.user_id = ? AND e.archived = 0\n", kNewestFirstPage);
constexpr mysql::ManyStmt<GetEnquiriesByUserRow, GetEnquiriesByUserParams> kGetEnquiriesByUser(
    kGetEnquiriesByUserText.view());

// Any of three patterns: the title, the customer's name, the contact's full
// name (NULL, and so matching nothing, when the contact is missing).
constexpr auto kSearchEnquiriesText = mysql::JoinText(
    "-- name: SearchEnquiries :many\n", kEnquiryColumns, kStatusAndPrincipleNames, kEnquiryJoins,
    R"sql(WHERE e.archived = 0
  AND (
    e.title LIKE CONCAT('%', ?, '%')
    OR c.name LIKE CONCAT('%', ?, '%')
    OR CONCAT(contact.first_name, ' ', contact.last_name) LIKE CONCAT('%', ?, '%')
  )
)sql",
    kNewestFirstPage);
// Five placeholders: three search texts, then limit and offset. The parentheses around the OR
// group matter, since AND binds tighter and archived enquiries would otherwise match by customer
// or contact name.
constexpr mysql::ManyStmt<SearchEnquiriesRow, SearchEnquiriesParams> kSearchEnquiries(
    kSearchEnquiriesText.view());

}  // namespace

// Each method here hands its statement the shared `*db_`, the caller's context and the arguments,
// and returns what Run gives, so failures reach the caller through the Result.
base::Result<void> Queries::ArchiveEnquiry(const base::Context& ctx, std::int32_t id) const {
  return kArchiveEnquiry.Run(*db_, ctx, id);
}

base::Result<void> Queries::UnarchiveEnquiry(const base::Context& ctx, std::int32_t id) const {
  return kUnarchiveEnquiry.Run(*db_, ctx, id);
}

base::Result<std::int64_t> Queries::CountEnquiries(const base::Context& ctx) const {
  return kCountEnquiries.Run(*db_, ctx);
}

base::Result<std::int64_t> Queries::CountEnquiriesByPrinciple(const base::Context& ctx,
                                                              std::int32_t principleCode) const {
  return kCountEnquiriesByPrinciple.Run(*db_, ctx, principleCode);
}

base::Result<std::int64_t> Queries::CountEnquiriesByPrincipleAndState(
    const base::Context& ctx, const CountEnquiriesByPrincipleAndStateParams& arg) const {
  return kCountEnquiriesByPrincipleAndState.Run(*db_, ctx, arg);
}

base::Result<std::int64_t> Queries::CountEnquiriesByStatus(const base::Context& ctx,
                                                           std::int32_t statusID) const {
  return kCountEnquiriesByStatus.Run(*db_, ctx, statusID);
}

// The one write that returns an ExecResult instead of a void result, matching the `:execresult`
// kind of its statement.
base::Result<mysql::ExecResult> Queries::CreateEnquiry(const base::Context& ctx,
                                                       const CreateEnquiryParams& arg) const {
  return kCreateEnquiry.Run(*db_, ctx, arg);
}

// To change a single value, start from the enquiry's current values, as GetEnquiry reads them, and
// fill in every field of `arg`.
base::Result<void> Queries::UpdateEnquiry(const base::Context& ctx,
                                          const UpdateEnquiryParams& arg) const {
  return kUpdateEnquiry.Run(*db_, ctx, arg);
}

base::Result<void> Queries::MarkEnquirySubmitted(const base::Context& ctx,
                                                 const MarkEnquirySubmittedParams& arg) const {
  return kMarkEnquirySubmitted.Run(*db_, ctx, arg);
}

base::Result<void> Queries::UpdateEnquiryStatus(const base::Context& ctx,
                                                const UpdateEnquiryStatusParams& arg) const {
  return kUpdateEnquiryStatus.Run(*db_, ctx, arg);
}

base::Result<GetEnquiryRow> Queries::GetEnquiry(const base::Context& ctx, std::int32_t id) const {
  return kGetEnquiry.Run(*db_, ctx, id);
}

// With 45 active enquiries, limit 20 and offset 40 return the 5 oldest, and offset 60 returns
// none. CountEnquiries applies the same filter, so it gives the total for paging.
base::Result<std::vector<ListEnquiriesRow>> Queries::ListEnquiries(
    const base::Context& ctx, const ListEnquiriesParams& arg) const {
  return kListEnquiries.Run(*db_, ctx, arg);
}

base::Result<std::vector<ListArchivedEnquiriesRow>> Queries::ListArchivedEnquiries(
    const base::Context& ctx, const ListArchivedEnquiriesParams& arg) const {
  return kListArchivedEnquiries.Run(*db_, ctx, arg);
}

base::Result<std::vector<GetEnquiriesByCustomerRow>> Queries::GetEnquiriesByCustomer(
    const base::Context& ctx, const GetEnquiriesByCustomerParams& arg) const {
  return kGetEnquiriesByCustomer.Run(*db_, ctx, arg);
}

base::Result<std::vector<GetEnquiriesByUserRow>> Queries::GetEnquiriesByUser(
    const base::Context& ctx, const GetEnquiriesByUserParams& arg) const {
  return kGetEnquiriesByUser.Run(*db_, ctx, arg);
}

// Pages like the other lists, but no count here applies the search filter, so the total number of
// matches isn't available from these methods.
base::Result<std::vector<SearchEnquiriesRow>> Queries::SearchEnquiries(
    const base::Context& ctx, const SearchEnquiriesParams& arg) const {
  return kSearchEnquiries.Run(*db_, ctx, arg);
}

// Appends the texts of all 16 statements above and leaves what `texts` already holds. The list is
// kept by hand: a new statement must be added here or its text won't be among them. The views
// point at constants, so they stay valid after the call.
void internal::EnquiriesStatementTexts(std::vector<std::string_view>& texts) {
  texts.insert(texts.end(), {
                                kArchiveEnquiry.text(),
                                kUnarchiveEnquiry.text(),
                                kCountEnquiries.text(),
                                kCountEnquiriesByPrinciple.text(),
                                kCountEnquiriesByPrincipleAndState.text(),
                                kCountEnquiriesByStatus.text(),
                                kCreateEnquiry.text(),
                                kUpdateEnquiry.text(),
                                kMarkEnquirySubmitted.text(),
                                kUpdateEnquiryStatus.text(),
                                kGetEnquiry.text(),
                                kListEnquiries.text(),
                                kListArchivedEnquiries.text(),
                                kGetEnquiriesByCustomer.text(),
                                kGetEnquiriesByUser.text(),
                                kSearchEnquiries.text(),
                            });
}

}  // namespace ruk::db
