#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "base/context.hpp"
#include "base/error.hpp"
#include "ruk/db/reminder_claims.hpp"

namespace ruk::handlers {

// Who may send one kind of reminder for one quote right now. A run holds the
// lock for the quote and kind from checking for an earlier reminder until it
// has sent and recorded its own, so no two runs can both find none and both
// send. A run that finds the lock taken skips the quote: the holder records
// the reminder, and the next run checks again.
class ReminderLocks {
 public:
  // Held until destroyed.
  class Lock {
   public:
    virtual ~Lock() = default;
  };

  virtual ~ReminderLocks() = default;
  // The lock, or null when another run holds it; never waits for it.
  virtual base::Result<std::unique_ptr<Lock>> TryLock(const base::Context& ctx,
                                                      std::int32_t quote_id,
                                                      std::int64_t kind) const = 0;
};

// Locks among the runs of this process.
class LocalReminderLocks final : public ReminderLocks {
 public:
  base::Result<std::unique_ptr<Lock>> TryLock(const base::Context& ctx, std::int32_t quote_id,
                                              std::int64_t kind) const override;

 private:
  class Held;
  mutable std::mutex mutex_;
  mutable std::set<std::pair<std::int32_t, std::int64_t>> held_;
};

// Claims in the database (reminder_claims), so that replicas of the service
// over one database, or over the servers of a cluster, send each reminder
// once. A claim is released once its reminder is recorded or its sending
// failed; one left by a process that died is taken over after the table's
// time-out, so a crash delays a reminder but never loses it.
class DatabaseReminderClaims final : public ReminderLocks {
 public:
  explicit DatabaseReminderClaims(const db::ReminderClaimTable& claims) : claims_(claims) {}
  base::Result<std::unique_ptr<Lock>> TryLock(const base::Context& ctx, std::int32_t quote_id,
                                              std::int64_t kind) const override;

 private:
  class Held;
  const db::ReminderClaimTable& claims_;
};

}  // namespace ruk::handlers
