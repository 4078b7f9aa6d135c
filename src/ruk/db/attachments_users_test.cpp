// The attachment and user statements against the test server: the tables
// whose rows are archived rather than deleted.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ruk/db/test_support.hpp"

namespace ruk::db {
namespace {

using testing::ExpectNoRows;
using testing::IDs;
using testing::InsertedID;
using testing::kBackground;
using testing::Ok;

using ArchivedRowsTest = testing::SalesDatabaseTest;

// Runs the attachment and user statements against real tables and follows rows from insert through
// update and archiving. Each test builds its own rows through `queries_`, uses direct SQL for
// states the statements can't produce, such as old times or a NULL flag, and then compares what
// lookups and lists return. The steps depend on each other: later expectations count on earlier
// inserts and archivings, so moving a step changes the ids a list should hold. Times are bounded
// by ServerNow readings taken around a call, as the values come from the server's NOW().
TEST_F(ArchivedRowsTest, AttachmentLifecycleOnTheDatabasesClock) {
  const Queries& q = *queries_;
  const base::DateTime before = ServerNow();
  const std::int32_t brochure = InsertedID(
      q.CreateAttachment(kBackground, {4, "Brochure", "brochure.pdf", "files/brochure.pdf",
                                       "application/pdf", 12345, "Product brochure"}),
      "CreateAttachment");
  // Read before the next inserts, so the upper bound stays close to the brochure's own insert.
  const base::DateTime after = ServerNow();
  // Older and elsewhere: a row written directly, an attachment of another
  // principle.
  Exec(
      "INSERT INTO attachments VALUES (100, 4, '2020-01-01 00:00:00', '2020-01-01 00:00:00', "
      "'Old', 'old.pdf', 'files/old.pdf', 'application/pdf', 1, '', 0)");
  const std::int32_t other =
      InsertedID(q.CreateAttachment(
                     kBackground, {5, "Manual", "m.pdf", "files/m.pdf", "application/pdf", 9, ""}),
                 "CreateAttachment");

  const Attachment created = Ok(q.GetAttachment(kBackground, brochure), "GetAttachment");
  ExpectColumnsAreKeysOf<Attachment>("GetAttachment");
  EXPECT_EQ(created.PrincipleID, 4);
  EXPECT_EQ(created.Name, "Brochure");
  EXPECT_EQ(created.Filename, "brochure.pdf");
  EXPECT_EQ(created.File, "files/brochure.pdf");
  EXPECT_EQ(created.Type, "application/pdf");
  EXPECT_EQ(created.Size, 12345);
  EXPECT_EQ(created.Description, "Product brochure");
  EXPECT_FALSE(created.Archived);
  EXPECT_GE(created.Created, before) << "the database's clock";
  EXPECT_LE(created.Created, after);
  // Both columns are filled by NOW() in one INSERT, so they have to be equal, not just close.
  EXPECT_EQ(created.Modified, created.Created);

  // The directly written row dates from 2020 and so follows the brochure. The manual belongs to
  // principle 5 and must not appear.
  EXPECT_EQ(IDs(Ok(q.ListAttachmentsByPrinciple(kBackground, 4), "by principle")),
            (std::vector{brochure, 100}));
  ExpectColumnsAreKeysOf<Attachment>("ListAttachmentsByPrinciple");
  // Only the last id is checked. The brochure and the manual may be created within the same
  // second, and `created DESC` doesn't settle the order of such a tie.
  EXPECT_EQ(IDs(Ok(q.ListAttachments(kBackground, {10, 0}), "ListAttachments")).back(), 100)
      << "oldest last";
  ExpectColumnsAreKeysOf<Attachment>("ListAttachments");
  // Three rows are unarchived, so skipping two leaves the oldest, whichever way the two newer ones
  // fall.
  EXPECT_EQ(IDs(Ok(q.ListAttachments(kBackground, {10, 2}), "ListAttachments")), std::vector{100});

  // Updating and deleting both move `modified` to the database's clock.
  Exec("UPDATE attachments SET modified = '2021-01-01 00:00:00' WHERE id = " +
       std::to_string(brochure));
  // `modified` was just set back to 2021, so the comparison below can pass only if the update
  // itself writes the column.
  const base::DateTime before_update = ServerNow();
  Ok(q.UpdateAttachment(kBackground, {"Brochure 2024", "New edition", brochure}),
     "UpdateAttachment");
  const Attachment updated = Ok(q.GetAttachment(kBackground, brochure), "GetAttachment");
  EXPECT_EQ(updated.Name, "Brochure 2024");
  EXPECT_EQ(updated.Description, "New edition");
  EXPECT_EQ(updated.Created, created.Created);
  EXPECT_GE(updated.Modified, before_update);

  Exec("UPDATE attachments SET modified = '2021-01-01 00:00:00' WHERE id = " +
       std::to_string(brochure));
  // Backdated again for the same reason: otherwise the time left by the update could pass for the
  // one the delete should write.
  const base::DateTime before_delete = ServerNow();
  Ok(q.DeleteAttachment(kBackground, brochure), "DeleteAttachment");
  const Attachment deleted = Ok(q.GetAttachment(kBackground, brochure), "GetAttachment");
  EXPECT_TRUE(deleted.Archived) << "the row stays, archived";
  EXPECT_GE(deleted.Modified, before_delete);
  EXPECT_EQ(deleted.Name, "Brochure 2024");

  // The brochure is gone from the list, and the two rows left are years apart, so their order can
  // be checked in full.
  EXPECT_EQ(IDs(Ok(q.ListAttachments(kBackground, {10, 0}), "ListAttachments")),
            (std::vector{other, 100}));
  EXPECT_EQ(IDs(Ok(q.ListAttachmentsByPrinciple(kBackground, 4), "by principle")),
            std::vector{100});
  EXPECT_EQ(IDs(Ok(q.ListArchivedAttachments(kBackground, {10, 0}), "ListArchivedAttachments")),
            std::vector{brochure});
  ExpectColumnsAreKeysOf<Attachment>("ListArchivedAttachments");
  // One archived row exists, so the empty result comes from the limit and not from a lack of rows.
  EXPECT_TRUE(Ok(q.ListArchivedAttachments(kBackground, {0, 0}), "limit 0").empty());
  ExpectNoRows(q.GetAttachment(kBackground, 999), "GetAttachment of none");
  ExpectRan({"CreateAttachment", "UpdateAttachment", "DeleteAttachment", "GetAttachment",
             "ListAttachments", "ListArchivedAttachments", "ListAttachmentsByPrinciple"});
}

// Follows four users through lookup, archiving, update and unarchiving. Two share a user name and
// one has a NULL archived flag, which shows how each read treats duplicates and a flag that is
// neither 0 nor 1.
TEST_F(ArchivedRowsTest, UserLifecycleAndUsersNeitherActiveNorArchived) {
  const Queries& q = *queries_;
  const auto user = [&](std::string username, std::string first, std::string last) {
    return InsertedID(q.CreateUser(kBackground, {username, first, last, username + "@example.com",
                                                 UsersType("user"), true}),
                      "CreateUser");
  };
  const std::int32_t zoe = user("zoe", "Zoe", "Adams");
  const std::int32_t ann_b = user("ann", "Ann", "Brown");
  const std::int32_t ann_a = user("ann", "Ann", "Abbot");  // shares the user name
  const std::int32_t limbo = user("limbo", "Al", "Limbo");
  // CreateUser stores a non-NULL flag, as checked below for zoe, so the NULL has to be written
  // directly.
  Exec("UPDATE users SET archived = NULL WHERE username = 'limbo'");

  const GetUserRow got = Ok(q.GetUser(kBackground, zoe), "GetUser");
  ExpectColumnsAreKeysOf<GetUserRow>("GetUser");
  EXPECT_EQ(got.ID, zoe);
  EXPECT_EQ(got.Username, "zoe");
  EXPECT_EQ(got.FirstName, "Zoe");
  EXPECT_EQ(got.LastName, "Adams");
  EXPECT_EQ(got.Email, "zoe@example.com");
  EXPECT_EQ(got.Type, UsersType("user"));
  EXPECT_TRUE(got.Enabled);
  EXPECT_EQ(got.Archived, (mysql::NullBool{false, true})) << "created active";

  // NULL is neither 0 nor 1: only the lookup by id sees such a user.
  EXPECT_EQ(Ok(q.GetUser(kBackground, limbo), "GetUser").Archived, mysql::NullBool{});
  ExpectNoRows(q.GetUserByUsername(kBackground, "limbo"), "GetUserByUsername of a NULL");
  // Ann Abbot comes before Ann Brown although she was inserted later. Al Limbo would lead the list
  // by first name, but his NULL flag keeps him out.
  EXPECT_EQ(IDs(Ok(q.GetAllUsers(kBackground), "GetAllUsers")), (std::vector{ann_a, ann_b, zoe}))
      << "by first name, then last name";
  ExpectColumnsAreKeysOf<GetAllUsersRow>("GetAllUsers");

  // Both Anns are active here. The one expected is Brown, who was inserted first, not Abbot, who
  // sorts first by last name.
  EXPECT_EQ(Ok(q.GetUserByUsername(kBackground, "ann"), "GetUserByUsername").ID, ann_b)
      << "the first of two";
  ExpectColumnsAreKeysOf<GetUserByUsernameRow>("GetUserByUsername");

  Ok(q.ArchiveUser(kBackground, ann_b), "ArchiveUser");
  EXPECT_EQ(Ok(q.GetUserByUsername(kBackground, "ann"), "GetUserByUsername").ID, ann_a)
      << "archived users are not looked up by name";
  EXPECT_EQ(Ok(q.GetUser(kBackground, ann_b), "GetUser").Archived, (mysql::NullBool{true, true}));
  // Updates a user who is archived at this point, to show that the update neither needs an active
  // user nor changes the flag.
  Ok(q.UpdateUser(kBackground,
                  {"annb", "Anne", "Brown", "anne@example.com", UsersType("admin"), false, ann_b}),
     "UpdateUser");
  const GetUserRow updated = Ok(q.GetUser(kBackground, ann_b), "GetUser");
  EXPECT_EQ(updated.Username, "annb");
  EXPECT_EQ(updated.FirstName, "Anne");
  EXPECT_EQ(updated.Email, "anne@example.com");
  EXPECT_EQ(updated.Type, UsersType("admin"));
  EXPECT_FALSE(updated.Enabled);
  EXPECT_EQ(updated.Archived, (mysql::NullBool{true, true})) << "archived stays";
  Ok(q.UnarchiveUser(kBackground, ann_b), "UnarchiveUser");
  Ok(q.UnarchiveUser(kBackground, limbo), "UnarchiveUser");
  // Unarchiving works from NULL as well as from 1, so limbo now appears. By first name the order
  // is Al, Ann, Anne, Zoe; ann_b was renamed to Anne above.
  EXPECT_EQ(IDs(Ok(q.GetAllUsers(kBackground), "GetAllUsers")),
            (std::vector{limbo, ann_a, ann_b, zoe}));
  ExpectNoRows(q.GetUser(kBackground, 999), "GetUser of nobody");
  ExpectRan({"CreateUser", "UpdateUser", "ArchiveUser", "UnarchiveUser", "GetUser",
             "GetUserByUsername", "GetAllUsers"});
}

}  // namespace
}  // namespace ruk::db
