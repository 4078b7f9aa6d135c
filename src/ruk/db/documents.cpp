// The document statements. Documents are deleted for good, without their line
// items. Lists put the newest `created` first.

#include "mysql/statement_kinds.hpp"
#include "ruk/db/db.hpp"
#include "ruk/db/statement_texts.hpp"

namespace ruk::db {
namespace {

// COUNT(*) yields one row even when the table is empty, so a :one statement fits: no documents
// gives 0, not a missing row.
constexpr mysql::OneStmt<std::int64_t> kCountDocuments(R"sql(-- name: CountDocuments :one
SELECT COUNT(*) FROM documents
)sql");

// The type is compared as given, so a kind that no document has gives 0 and not an error.
constexpr mysql::OneStmt<std::int64_t, DocumentsType> kCountDocumentsByType(
    R"sql(-- name: CountDocumentsByType :one
SELECT COUNT(*) FROM documents WHERE type = ?
)sql");

// The fourteen placeholders are positional and stand in the field order of CreateDocumentParams. A
// column added, removed or moved here needs the same change in the record, or values land in the
// wrong columns. `id` is left out because the database assigns it.
constexpr mysql::ExecResultStmt<CreateDocumentParams> kCreateDocument(
    R"sql(-- name: CreateDocument :execresult
INSERT INTO documents (
  type, created, user_id, doc_page_count, ruk_reference, pdf_filename, pdf_created_at,
  pdf_created_by_user_id, shipping_details, revision, bill_to, ship_to, email_sent_at,
  email_sent_by_user_id
) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
)sql");

// Thirteen columns are set and the fourteenth placeholder picks the row, which is why `ID` is the
// last field of UpdateDocumentParams. Every listed column is overwritten, with NULL where the
// parameter is null. `created` is left out, so an edited document keeps its place in the lists.
constexpr mysql::ExecStmt<UpdateDocumentParams> kUpdateDocument(R"sql(-- name: UpdateDocument :exec
UPDATE documents SET
  type = ?,
  user_id = ?,
  doc_page_count = ?,
  ruk_reference = ?,
  pdf_filename = ?,
  pdf_created_at = ?,
  pdf_created_by_user_id = ?,
  shipping_details = ?,
  revision = ?,
  bill_to = ?,
  ship_to = ?,
  email_sent_at = ?,
  email_sent_by_user_id = ?
WHERE id = ?
)sql");

// An `id` that matches nothing deletes no rows, which MySQL does not report as an error, so a
// repeated delete succeeds too.
constexpr mysql::ExecStmt<std::int32_t> kDeleteDocument(R"sql(-- name: DeleteDocument :exec
DELETE FROM documents WHERE id = ?
)sql");

// The columns are spelled out, not taken with *, so that their order stays that of Document's
// fields even if the table gains or reorders columns.
constexpr mysql::OneStmt<Document, std::int32_t> kGetDocument(R"sql(-- name: GetDocument :one
SELECT
  id, type, created, user_id, doc_page_count, ruk_reference, pdf_filename, pdf_created_at,
  pdf_created_by_user_id, shipping_details, revision, bill_to, ship_to, email_sent_at,
  email_sent_by_user_id
FROM documents
WHERE id = ?
)sql");

// `users` is joined twice, as `u` for the owner and as `pu` for the PDF's creator, since the two
// may be different people. LEFT JOIN keeps the document when either user is gone; an inner join
// would drop it from the result. The aliases tell apart columns that both joins would otherwise
// call `username`, `email` and so on. The e-mail's sender is not joined and comes back as an ID
// only.
constexpr mysql::OneStmt<GetDocumentWithUserRow, std::int32_t> kGetDocumentWithUser(
    R"sql(-- name: GetDocumentWithUser :one
SELECT
  d.id,
  d.type,
  d.created,
  d.user_id,
  d.doc_page_count,
  d.ruk_reference,
  d.pdf_filename,
  d.pdf_created_at,
  d.pdf_created_by_user_id,
  d.shipping_details,
  d.revision,
  d.bill_to,
  d.ship_to,
  d.email_sent_at,
  d.email_sent_by_user_id,
  u.username AS user_username,
  u.first_name AS user_first_name,
  u.last_name AS user_last_name,
  u.email AS user_email,
  pu.username AS pdf_creator_username,
  pu.first_name AS pdf_creator_first_name,
  pu.last_name AS pdf_creator_last_name,
  pu.email AS pdf_creator_email
FROM documents d
LEFT JOIN users u ON d.user_id = u.id
LEFT JOIN users pu ON d.pdf_created_by_user_id = pu.id
WHERE d.id = ?
)sql");

// The label is chosen in SQL: type 'orderAck' with reference 'R-4' gives "Order Ack R-4", while a
// kind without a branch falls to ELSE and shows its raw type, so 'creditNote' with 'C-6' gives
// "creditNote C-6". A new kind therefore still lists, and needs a WHEN only for a nicer label.
constexpr mysql::ManyStmt<GetRecentDocumentsRow, std::int32_t> kGetRecentDocuments(
    R"sql(-- name: GetRecentDocuments :many
SELECT
  d.id,
  d.type,
  d.created,
  d.ruk_reference,
  d.pdf_filename,
  d.revision,
  u.username AS created_by_username,
  CASE d.type
    WHEN 'quote' THEN CONCAT('Quote ', d.ruk_reference)
    WHEN 'invoice' THEN CONCAT('Invoice ', d.ruk_reference)
    WHEN 'purchaseOrder' THEN CONCAT('Purchase Order ', d.ruk_reference)
    WHEN 'orderAck' THEN CONCAT('Order Ack ', d.ruk_reference)
    WHEN 'packingList' THEN CONCAT('Packing List ', d.ruk_reference)
    ELSE CONCAT(d.type, ' ', d.ruk_reference)
  END AS display_name
FROM documents d
LEFT JOIN users u ON d.user_id = u.id
ORDER BY d.created DESC
LIMIT ?
)sql");

// The limit's placeholder precedes the offset's, as in ListDocumentsParams. Limit 2 with offset 0
// gives the two newest documents, and offset 2 the next two.
constexpr mysql::ManyStmt<Document, ListDocumentsParams> kListDocuments(
    R"sql(-- name: ListDocuments :many
SELECT
  id, type, created, user_id, doc_page_count, ruk_reference, pdf_filename, pdf_created_at,
  pdf_created_by_user_id, shipping_details, revision, bill_to, ship_to, email_sent_at,
  email_sent_by_user_id
FROM documents
ORDER BY created DESC
LIMIT ? OFFSET ?
)sql");

// The filter applies before the offset, so the offset counts documents of this type only. With one
// order acknowledgement stored, offset 1 gives an empty list however many other documents exist.
constexpr mysql::ManyStmt<Document, ListDocumentsByTypeParams> kListDocumentsByType(
    R"sql(-- name: ListDocumentsByType :many
SELECT
  id, type, created, user_id, doc_page_count, ruk_reference, pdf_filename, pdf_created_at,
  pdf_created_by_user_id, shipping_details, revision, bill_to, ship_to, email_sent_at,
  email_sent_by_user_id
FROM documents
WHERE type = ?
ORDER BY created DESC
LIMIT ? OFFSET ?
)sql");

}  // namespace

// Like the other methods here, it hands its statement to `db_`, so the same code serves a pool or,
// after WithTx, a transaction.
base::Result<std::int64_t> Queries::CountDocuments(const base::Context& ctx) const {
  return kCountDocuments.Run(*db_, ctx);
}

base::Result<std::int64_t> Queries::CountDocumentsByType(const base::Context& ctx,
                                                         const DocumentsType& type_) const {
  return kCountDocumentsByType.Run(*db_, ctx, type_);
}

// The caller gets the execution result, not the document; the new row's ID is taken from it.
base::Result<mysql::ExecResult> Queries::CreateDocument(const base::Context& ctx,
                                                        const CreateDocumentParams& arg) const {
  return kCreateDocument.Run(*db_, ctx, arg);
}

// The void result tells only whether the statement ran. A caller that must know whether the
// document exists has to read it first.
base::Result<void> Queries::UpdateDocument(const base::Context& ctx,
                                           const UpdateDocumentParams& arg) const {
  return kUpdateDocument.Run(*db_, ctx, arg);
}

// The line items keep the deleted document's ID; a caller that wants them gone must delete them
// itself.
base::Result<void> Queries::DeleteDocument(const base::Context& ctx, std::int32_t id) const {
  return kDeleteDocument.Run(*db_, ctx, id);
}

// An unknown `id` comes back as the no-rows error, not as an empty Document.
base::Result<Document> Queries::GetDocument(const base::Context& ctx, std::int32_t id) const {
  return kGetDocument.Run(*db_, ctx, id);
}

// Only a missing document gives no row; missing users merely leave their fields null.
base::Result<GetDocumentWithUserRow> Queries::GetDocumentWithUser(const base::Context& ctx,
                                                                  std::int32_t id) const {
  return kGetDocumentWithUser.Run(*db_, ctx, id);
}

base::Result<std::vector<GetRecentDocumentsRow>> Queries::GetRecentDocuments(
    const base::Context& ctx, std::int32_t limit) const {
  return kGetRecentDocuments.Run(*db_, ctx, limit);
}

base::Result<std::vector<Document>> Queries::ListDocuments(const base::Context& ctx,
                                                           const ListDocumentsParams& arg) const {
  return kListDocuments.Run(*db_, ctx, arg);
}

base::Result<std::vector<Document>> Queries::ListDocumentsByType(
    const base::Context& ctx, const ListDocumentsByTypeParams& arg) const {
  return kListDocumentsByType.Run(*db_, ctx, arg);
}

// Appends to `texts` and keeps what it already holds. The list is kept by hand: a statement added
// above must be added here as well, or its text will not be among those collected.
void internal::DocumentsStatementTexts(std::vector<std::string_view>& texts) {
  texts.insert(texts.end(), {
                                kCountDocuments.text(),
                                kCountDocumentsByType.text(),
                                kCreateDocument.text(),
                                kUpdateDocument.text(),
                                kDeleteDocument.text(),
                                kGetDocument.text(),
                                kGetDocumentWithUser.text(),
                                kGetRecentDocuments.text(),
                                kListDocuments.text(),
                                kListDocumentsByType.text(),
                            });
}

}  // namespace ruk::db
