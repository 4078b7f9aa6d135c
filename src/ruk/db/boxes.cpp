// The box statements: the boxes of a shipment, deleted for good. The full list
// shows the newest box first, a shipment's list its boxes in packing order.

#include "mysql/statement_kinds.hpp"
#include "ruk/db/db.hpp"
#include "ruk/db/statement_texts.hpp"

namespace ruk::db {
namespace {

// Stores and reads the boxes of shipments: each constant holds one query with its parameter and
// row types, and the Queries method of the same name runs it on `*db_` and returns the outcome as
// it is. Both lists sort by id, but in opposite directions. BoxesStatementTexts collects the six
// texts and has to grow with any new statement.
constexpr mysql::ExecResultStmt<CreateBoxParams> kCreateBox(R"sql(-- name: CreateBox :execresult
INSERT INTO boxes (shipment_id, length, width, height, weight) VALUES (?, ?, ?, ?, ?)
)sql");

// Leaves shipment_id alone, so a box can't be moved to another shipment this way. All four
// measures are written, so unchanged ones have to be passed again.
constexpr mysql::ExecStmt<UpdateBoxParams> kUpdateBox(R"sql(-- name: UpdateBox :exec
UPDATE boxes SET length = ?, width = ?, height = ?, weight = ? WHERE id = ?
)sql");

constexpr mysql::ExecStmt<std::int32_t> kDeleteBox(R"sql(-- name: DeleteBox :exec
DELETE FROM boxes WHERE id = ?
)sql");

constexpr mysql::OneStmt<Box, std::int32_t> kGetBox(R"sql(-- name: GetBox :one
SELECT id, shipment_id, length, width, height, weight FROM boxes WHERE id = ? LIMIT 1
)sql");

// Ids are unique, so the sort has no ties and a page boundary is well defined: {10, 10} gives the
// eleventh to twentieth highest ids.
constexpr mysql::ManyStmt<Box, ListBoxesParams> kListBoxes(R"sql(-- name: ListBoxes :many
SELECT id, shipment_id, length, width, height, weight
FROM boxes
ORDER BY id DESC
LIMIT ? OFFSET ?
)sql");

// Ascending, the reverse of kListBoxes, and without a LIMIT: the caller gets all boxes of the
// shipment at once.
constexpr mysql::ManyStmt<Box, std::int32_t> kListBoxesByShipment(
    R"sql(-- name: ListBoxesByShipment :many
SELECT id, shipment_id, length, width, height, weight
FROM boxes
WHERE shipment_id = ?
ORDER BY id
)sql");

}  // namespace

base::Result<mysql::ExecResult> Queries::CreateBox(const base::Context& ctx,
                                                   const CreateBoxParams& arg) const {
  return kCreateBox.Run(*db_, ctx, arg);
}

base::Result<void> Queries::UpdateBox(const base::Context& ctx, const UpdateBoxParams& arg) const {
  return kUpdateBox.Run(*db_, ctx, arg);
}

base::Result<void> Queries::DeleteBox(const base::Context& ctx, std::int32_t id) const {
  return kDeleteBox.Run(*db_, ctx, id);
}

base::Result<Box> Queries::GetBox(const base::Context& ctx, std::int32_t id) const {
  return kGetBox.Run(*db_, ctx, id);
}

base::Result<std::vector<Box>> Queries::ListBoxes(const base::Context& ctx,
                                                  const ListBoxesParams& arg) const {
  return kListBoxes.Run(*db_, ctx, arg);
}

base::Result<std::vector<Box>> Queries::ListBoxesByShipment(const base::Context& ctx,
                                                            std::int32_t shipmentID) const {
  return kListBoxesByShipment.Run(*db_, ctx, shipmentID);
}

// Adds to the caller's list without clearing it, so the texts of several statement groups can
// share one vector.
void internal::BoxesStatementTexts(std::vector<std::string_view>& texts) {
  texts.insert(texts.end(), {
                                kCreateBox.text(),
                                kUpdateBox.text(),
                                kDeleteBox.text(),
                                kGetBox.text(),
                                kListBoxes.text(),
                                kListBoxesByShipment.text(),
                            });
}

}  // namespace ruk::db
