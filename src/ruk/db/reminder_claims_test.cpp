// Claims on reminders against the test server: one holder at a time, a
// stale claim taken over once, only the holder's release counts.

#include "ruk/db/reminder_claims.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "mysql/pool.hpp"
#include "mysql/testing/test_database.hpp"

namespace ruk::db {
namespace {

using namespace std::chrono_literals;
const base::Context kBackground = base::Context::Background();

// Each test builds a database of its own, so claims left by one test are not there for the next,
// and the same quote ids can be used again.
class ReminderClaimsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto database = mysql::testing::TestDatabase::Create(std::vector<std::string>{RUK_SCHEMA_SQL});
    ASSERT_TRUE(database) << database.error().message();
    database_ = std::move(*database);
    pool_ = database_->OpenPool();
  }

  // Stands in for one process of the service: replicas share the pool and the 60 s time-out and
  // differ in the owner name alone. The table keeps a reference to `*pool_`, so it must not
  // outlive the fixture.
  ReminderClaimTable Replica(std::string name) const {
    return ReminderClaimTable(*pool_, std::move(name), 60s);
  }

  std::unique_ptr<mysql::testing::TestDatabase> database_;
  // Declared after `database_` so that it is destroyed first: the fixture drops its hold on the
  // pool before the database goes.
  std::shared_ptr<mysql::Pool> pool_;
};

TEST_F(ReminderClaimsTest, OneHolderAtATimeAndOnlyItsReleaseCounts) {
  const ReminderClaimTable a = Replica("a:1"), b = Replica("b:2");
  EXPECT_EQ(a.Claim(kBackground, 1101, 1), ClaimOutcome::kClaimed);
  EXPECT_EQ(b.Claim(kBackground, 1101, 1), ClaimOutcome::kHeldElsewhere);
  // A claim cannot be made again even by its own holder, so kHeldElsewhere may also mean that this
  // very owner still has it.
  EXPECT_EQ(a.Claim(kBackground, 1101, 1), ClaimOutcome::kHeldElsewhere) << "no claim twice";
  // Another kind, another quote: claims of their own.
  EXPECT_EQ(b.Claim(kBackground, 1101, 2), ClaimOutcome::kClaimed);
  EXPECT_EQ(b.Claim(kBackground, 1102, 1), ClaimOutcome::kClaimed);

  // Release reports success though it gave up nothing, so its result does not tell whether the
  // caller held the claim.
  ASSERT_TRUE(b.Release(kBackground, 1101, 1));  // not b's: nothing changes
  EXPECT_EQ(b.Claim(kBackground, 1101, 1), ClaimOutcome::kHeldElsewhere);
  ASSERT_TRUE(a.Release(kBackground, 1101, 1));
  EXPECT_EQ(b.Claim(kBackground, 1101, 1), ClaimOutcome::kClaimed);
}

// A claim whose run died is taken over once it is older than the time-out,
// by one run only; the dead run's release, should it come, changes nothing.
TEST_F(ReminderClaimsTest, AStaleClaimIsTakenOverOnce) {
  const ReminderClaimTable dead = Replica("a:1");
  ASSERT_EQ(dead.Claim(kBackground, 1101, 1), ClaimOutcome::kClaimed);
  // Ages the claim in the table instead of waiting. At 59 s it is still under the 60 s time-out,
  // which leaves about a second for the next claim to run; the 2 s added after that make it 61 s.
  ASSERT_TRUE(pool_->ExecContext(
      kBackground, "UPDATE reminder_claims SET claimed_at = claimed_at - INTERVAL 59 SECOND", {}));
  EXPECT_EQ(Replica("b:2").Claim(kBackground, 1101, 1), ClaimOutcome::kHeldElsewhere)
      << "younger than the time-out";
  ASSERT_TRUE(pool_->ExecContext(
      kBackground, "UPDATE reminder_claims SET claimed_at = claimed_at - INTERVAL 2 SECOND", {}));

  std::atomic<int> taken = 0, refused = 0;
  std::vector<std::thread> runs;
  for (int i = 0; i < 6; ++i) {
    // `i` is captured by value because the loop changes it while the threads run; the atomic
    // counters are shared by reference and read after every thread is joined.
    runs.emplace_back([&, i] {
      const auto outcome = Replica("r:" + std::to_string(i)).Claim(kBackground, 1101, 1);
      // A failed ASSERT leaves this lambda only, not the test. That run then adds to neither
      // counter, so the totals of 1 and 5 no longer come out.
      ASSERT_TRUE(outcome) << outcome.error().message();
      (*outcome == ClaimOutcome::kTakenOver ? taken : refused)++;
    });
  }
  for (std::thread& run : runs) run.join();
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(refused, 5);
  ASSERT_TRUE(dead.Release(kBackground, 1101, 1));
  // This one answer shows two things: had the dead run's release removed the row, it would be
  // kClaimed, and had the takeover left the old time in place, it would be kTakenOver.
  EXPECT_EQ(Replica("c:3").Claim(kBackground, 1101, 1), ClaimOutcome::kHeldElsewhere);
}

// No claim on quote 1105 exists beforehand, so the winner reports kClaimed, not kTakenOver as in
// the race for a stale claim.
TEST_F(ReminderClaimsTest, ManyRunsAtOnceOneClaimsTheRestAreToldSo) {
  std::atomic<int> claimed = 0, refused = 0;
  std::vector<std::thread> runs;
  for (int i = 0; i < 8; ++i) {
    runs.emplace_back([&, i] {
      const auto outcome = Replica("r:" + std::to_string(i)).Claim(kBackground, 1105, 2);
      ASSERT_TRUE(outcome) << outcome.error().message();
      (*outcome == ClaimOutcome::kClaimed ? claimed : refused)++;
    });
  }
  for (std::thread& run : runs) run.join();
  EXPECT_EQ(claimed, 1);
  EXPECT_EQ(refused, 7);
}

TEST_F(ReminderClaimsTest, WithoutTheTableTheCheckAndEveryClaimFail) {
  ASSERT_TRUE(pool_->ExecContext(kBackground, "DROP TABLE reminder_claims", {}));
  const ReminderClaimTable a = Replica("a:1");
  const auto checked = a.Check(kBackground);
  ASSERT_FALSE(checked);
  // The message has to name the table, so that a check failing for some unrelated reason does not
  // pass here.
  EXPECT_NE(checked.error().message().find("reminder_claims"), std::string::npos);
  EXPECT_FALSE(a.Claim(kBackground, 1101, 1));
}

}  // namespace
}  // namespace ruk::db
