/*
 * Implements two ways for runs to take turns on a reminder: a set of keys within this process, and
 * claims in a database table. In both, TryLock gives a Held object whose destructor gives the turn
 * back, or null when another run has it; the database form can also fail. A Held refers back to
 * its lock object or claim table, which must outlive it.
 */
#include "ruk/handlers/reminder_locks.hpp"

#include <fmt/format.h>

#include "base/log.hpp"

namespace ruk::handlers {

class LocalReminderLocks::Held final : public Lock {
 public:
  Held(const LocalReminderLocks& locks, std::pair<std::int32_t, std::int64_t> key)
      : locks_(locks), key_(key) {}
  // Takes the mutex itself, so a Held must not be destroyed by a thread that already has mutex_.
  ~Held() override {
    const std::lock_guard lock(locks_.mutex_);
    locks_.held_.erase(key_);
  }

 private:
  const LocalReminderLocks& locks_;
  const std::pair<std::int32_t, std::int64_t> key_;
};

base::Result<std::unique_ptr<ReminderLocks::Lock>> LocalReminderLocks::TryLock(
    const base::Context&, std::int32_t quote_id, std::int64_t kind) const {
  const std::lock_guard lock(mutex_);
  // Inserting nothing when the pair is present makes the check and the taking one step under the
  // mutex.
  if (!held_.emplace(quote_id, kind).second) return nullptr;
  return std::make_unique<Held>(*this, std::pair(quote_id, kind));
}

// Released when the run is done with the reminder, within a few seconds of
// its own whatever the run's context: a claim left behind holds the
// reminder up until the time-out.
class DatabaseReminderClaims::Held final : public Lock {
 public:
  Held(const db::ReminderClaimTable& claims, std::int32_t quote_id, std::int64_t kind)
      : claims_(claims), quote_id_(quote_id), kind_(kind) {}
  ~Held() override {
    const auto [ctx, cancel] =
        base::Context::WithTimeout(base::Context::Background(), std::chrono::seconds(10));
    // A destructor has no result to give, so a failed release is only logged.
    if (auto released = claims_.Release(ctx, quote_id_, kind_); !released) {
      base::Logf(base::Priority::kWarning,
                 "Could not release the claim on reminder {} of quote {} ({}); it is taken "
                 "over once it times out",
                 kind_, quote_id_, released.error().message());
    }
  }

 private:
  const db::ReminderClaimTable& claims_;
  const std::int32_t quote_id_;
  const std::int64_t kind_;
};

base::Result<std::unique_ptr<ReminderLocks::Lock>> DatabaseReminderClaims::TryLock(
    const base::Context& ctx, std::int32_t quote_id, std::int64_t kind) const {
  const auto claimed = claims_.Claim(ctx, quote_id, kind);
  if (!claimed) return base::Fail(claimed.error());
  // Not an error: the null lets SendReminderWith report kHeldElsewhere, which a run does not count
  // as a failure, while a failed claim stays kFailed.
  if (*claimed == db::ClaimOutcome::kHeldElsewhere) return nullptr;
  if (*claimed == db::ClaimOutcome::kTakenOver) {
    base::Logf(base::Priority::kWarning,
               "Took over the stale claim on reminder {} of quote {}: the run that made it "
               "did not finish",
               kind, quote_id);
  }
  return std::make_unique<Held>(claims_, quote_id, kind);
}

}  // namespace ruk::handlers
