#include "ruk/handlers/reminder_locks.hpp"

#include <fmt/format.h>

#include "mysql/named_lock.hpp"

namespace ruk::handlers {

class LocalReminderLocks::Held final : public Lock {
 public:
  Held(const LocalReminderLocks& locks, std::pair<std::int32_t, std::int64_t> key)
      : locks_(locks), key_(key) {}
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
  if (!held_.emplace(quote_id, kind).second) return nullptr;
  return std::make_unique<Held>(*this, std::pair(quote_id, kind));
}

namespace {

class DatabaseLock final : public ReminderLocks::Lock {
 public:
  explicit DatabaseLock(mysql::NamedLock lock) : lock_(std::move(lock)) {}

 private:
  mysql::NamedLock lock_;
};

}  // namespace

base::Result<std::unique_ptr<ReminderLocks::Lock>> DatabaseReminderLocks::TryLock(
    const base::Context& ctx, std::int32_t quote_id, std::int64_t kind) const {
  auto lock =
      mysql::NamedLock::TryAcquire(pool_, ctx, fmt::format("quote_reminder:{}:{}", quote_id, kind));
  if (!lock) return base::Fail(std::move(lock.error()));
  if (!lock->has_value()) return nullptr;
  return std::make_unique<DatabaseLock>(std::move(**lock));
}

}  // namespace ruk::handlers
