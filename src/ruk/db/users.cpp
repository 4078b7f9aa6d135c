// The user statements. A user is never removed, only archived; a user whose
// `archived` is NULL counts as neither active nor archived, so only the
// lookup by id finds it.

#include "mysql/statement_kinds.hpp"
#include "ruk/db/db.hpp"
#include "ruk/db/statement_texts.hpp"

namespace ruk::db {
namespace {

// The six placeholders stand in the order of the fields of CreateUserParams. `archived` is written
// as 0, not left out, so the new user is found at once by the lookups that ask for `archived = 0`.
constexpr mysql::ExecResultStmt<CreateUserParams> kCreateUser(R"sql(-- name: CreateUser :execresult
INSERT INTO users (username, first_name, last_name, email, type, enabled, archived)
VALUES (?, ?, ?, ?, ?, ?, 0)
)sql");

// The id comes last, as it does in UpdateUserParams, because its placeholder is in the WHERE
// clause. An id that matches no row is no error in SQL, and the void result does not tell the
// caller.
constexpr mysql::ExecStmt<UpdateUserParams> kUpdateUser(R"sql(-- name: UpdateUser :exec
UPDATE users SET
  username = ?,
  first_name = ?,
  last_name = ?,
  email = ?,
  type = ?,
  enabled = ?
WHERE id = ?
)sql");

constexpr mysql::ExecStmt<std::int32_t> kArchiveUser(R"sql(-- name: ArchiveUser :exec
UPDATE users SET archived = 1 WHERE id = ?
)sql");

// Also turns a NULL `archived` into 0, which makes such a user active.
constexpr mysql::ExecStmt<std::int32_t> kUnarchiveUser(R"sql(-- name: UnarchiveUser :exec
UPDATE users SET archived = 0 WHERE id = ?
)sql");

// Returns archived users too, so a caller that wants only active ones must look at `Archived` in
// the row.
constexpr mysql::OneStmt<GetUserRow, std::int32_t> kGetUser(R"sql(-- name: GetUser :one
SELECT id, username, first_name, last_name, email, type, enabled, archived
FROM users
WHERE id = ?
)sql");

// `archived = 0` is not true for NULL, so such a user is passed over just as an archived one is.
constexpr mysql::OneStmt<GetUserByUsernameRow, std::string> kGetUserByUsername(
    R"sql(-- name: GetUserByUsername :one
SELECT id, username, first_name, last_name, email, type, enabled, archived
FROM users
WHERE username = ? AND archived = 0
)sql");

// Users who share both first and last name come in no fixed order, as nothing further breaks the
// tie.
constexpr mysql::ManyStmt<GetAllUsersRow> kGetAllUsers(R"sql(-- name: GetAllUsers :many
SELECT id, username, first_name, last_name, email, type, enabled, archived
FROM users
WHERE archived = 0
ORDER BY first_name, last_name
)sql");

}  // namespace

// The statements are constants without a connection of their own; each method lends them `*db_`
// for the call, so they run on whatever handle this Queries was made with.
base::Result<mysql::ExecResult> Queries::CreateUser(const base::Context& ctx,
                                                    const CreateUserParams& arg) const {
  return kCreateUser.Run(*db_, ctx, arg);
}

base::Result<void> Queries::UpdateUser(const base::Context& ctx,
                                       const UpdateUserParams& arg) const {
  return kUpdateUser.Run(*db_, ctx, arg);
}

base::Result<void> Queries::ArchiveUser(const base::Context& ctx, std::int32_t id) const {
  return kArchiveUser.Run(*db_, ctx, id);
}

base::Result<void> Queries::UnarchiveUser(const base::Context& ctx, std::int32_t id) const {
  return kUnarchiveUser.Run(*db_, ctx, id);
}

base::Result<GetUserRow> Queries::GetUser(const base::Context& ctx, std::int32_t id) const {
  return kGetUser.Run(*db_, ctx, id);
}

base::Result<GetUserByUsernameRow> Queries::GetUserByUsername(const base::Context& ctx,
                                                              const std::string& username) const {
  return kGetUserByUsername.Run(*db_, ctx, username);
}

base::Result<std::vector<GetAllUsersRow>> Queries::GetAllUsers(const base::Context& ctx) const {
  return kGetAllUsers.Run(*db_, ctx);
}

// The list is kept by hand: a statement added above must be entered here as well, or its text is
// missing from what is gathered.
void internal::UsersStatementTexts(std::vector<std::string_view>& texts) {
  texts.insert(texts.end(), {
                                kCreateUser.text(),
                                kUpdateUser.text(),
                                kArchiveUser.text(),
                                kUnarchiveUser.text(),
                                kGetUser.text(),
                                kGetUserByUsername.text(),
                                kGetAllUsers.text(),
                            });
}

}  // namespace ruk::db
