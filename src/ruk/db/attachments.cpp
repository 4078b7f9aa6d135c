// The attachment statements. An attachment is never removed: deleting one
// archives it. Its `created` and `modified` times come from the database's
// clock, and lists put the newest `created` first.

#include "mysql/statement_kinds.hpp"
#include "ruk/db/db.hpp"
#include "ruk/db/statement_texts.hpp"

namespace ruk::db {
namespace {

// Runs the attachment queries behind thin Queries methods: each statement constant fixes its SQL
// and types, and the method of the same name forwards its arguments to Run on `*db_`. The
// `archived` flag drives the life of a row: it is inserted as 0, DeleteAttachment sets it to 1,
// and the lists filter on it, while lookup and update by id ignore it. The insert calls NOW()
// twice, but MySQL keeps its value fixed within a statement, so a new row has equal `created` and
// `modified`.
constexpr mysql::ExecResultStmt<CreateAttachmentParams> kCreateAttachment(
    R"sql(-- name: CreateAttachment :execresult
INSERT INTO attachments (
  principle_id, created, modified, name, filename, file, type, size, description, archived
) VALUES (?, NOW(), NOW(), ?, ?, ?, ?, ?, ?, 0)
)sql");

// Only the name and description can change; the file, its type and size, and the principle stay as
// inserted. Without a test on `archived`, an archived attachment can be edited too.
constexpr mysql::ExecStmt<UpdateAttachmentParams> kUpdateAttachment(
    R"sql(-- name: UpdateAttachment :exec
UPDATE attachments SET
  modified = NOW(),
  name = ?,
  description = ?
WHERE id = ?
)sql");

// Moves the row from the unarchived lists to the archived one. Doing it again leaves `archived` at
// 1. No statement here sets it back to 0.
constexpr mysql::ExecStmt<std::int32_t> kDeleteAttachment(R"sql(-- name: DeleteAttachment :exec
UPDATE attachments SET archived = 1, modified = NOW() WHERE id = ?
)sql");

// Finds archived rows as well, so a caller that wants live attachments only has to look at
// `Archived` in the result.
constexpr mysql::OneStmt<Attachment, std::int32_t> kGetAttachment(R"sql(-- name: GetAttachment :one
SELECT id, principle_id, created, modified, name, filename, file, type, size, description, archived
FROM attachments
WHERE id = ?
LIMIT 1
)sql");

// With {10, 2} the two newest unarchived rows are skipped and up to ten older ones returned.
constexpr mysql::ManyStmt<Attachment, ListAttachmentsParams> kListAttachments(
    R"sql(-- name: ListAttachments :many
SELECT id, principle_id, created, modified, name, filename, file, type, size, description, archived
FROM attachments
WHERE archived = 0
ORDER BY created DESC
LIMIT ? OFFSET ?
)sql");

constexpr mysql::ManyStmt<Attachment, ListArchivedAttachmentsParams> kListArchivedAttachments(
    R"sql(-- name: ListArchivedAttachments :many
SELECT id, principle_id, created, modified, name, filename, file, type, size, description, archived
FROM attachments
WHERE archived = 1
ORDER BY created DESC
LIMIT ? OFFSET ?
)sql");

// Returns the principle's whole unarchived set, as it has no LIMIT.
constexpr mysql::ManyStmt<Attachment, std::int32_t> kListAttachmentsByPrinciple(
    R"sql(-- name: ListAttachmentsByPrinciple :many
SELECT id, principle_id, created, modified, name, filename, file, type, size, description, archived
FROM attachments
WHERE principle_id = ? AND archived = 0
ORDER BY created DESC
)sql");

}  // namespace

base::Result<mysql::ExecResult> Queries::CreateAttachment(const base::Context& ctx,
                                                          const CreateAttachmentParams& arg) const {
  return kCreateAttachment.Run(*db_, ctx, arg);
}

base::Result<void> Queries::UpdateAttachment(const base::Context& ctx,
                                             const UpdateAttachmentParams& arg) const {
  return kUpdateAttachment.Run(*db_, ctx, arg);
}

base::Result<void> Queries::DeleteAttachment(const base::Context& ctx, std::int32_t id) const {
  return kDeleteAttachment.Run(*db_, ctx, id);
}

base::Result<Attachment> Queries::GetAttachment(const base::Context& ctx, std::int32_t id) const {
  return kGetAttachment.Run(*db_, ctx, id);
}

base::Result<std::vector<Attachment>> Queries::ListAttachments(
    const base::Context& ctx, const ListAttachmentsParams& arg) const {
  return kListAttachments.Run(*db_, ctx, arg);
}

base::Result<std::vector<Attachment>> Queries::ListArchivedAttachments(
    const base::Context& ctx, const ListArchivedAttachmentsParams& arg) const {
  return kListArchivedAttachments.Run(*db_, ctx, arg);
}

base::Result<std::vector<Attachment>> Queries::ListAttachmentsByPrinciple(
    const base::Context& ctx, std::int32_t principleID) const {
  return kListAttachmentsByPrinciple.Run(*db_, ctx, principleID);
}

// Lists every statement constant above; one added there has to be added here by hand.
void internal::AttachmentsStatementTexts(std::vector<std::string_view>& texts) {
  texts.insert(texts.end(), {
                                kCreateAttachment.text(),
                                kUpdateAttachment.text(),
                                kDeleteAttachment.text(),
                                kGetAttachment.text(),
                                kListAttachments.text(),
                                kListArchivedAttachments.text(),
                                kListAttachmentsByPrinciple.text(),
                            });
}

}  // namespace ruk::db
