#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <utility>

namespace ruk::handlers {

// Turns, per quote and reminder kind, for the work between checking for an
// earlier reminder and recording a new one. A second run reaching the same
// quote and kind waits, then finds the first run's record.
class ReminderClaims {
 public:
  class Claim {
   public:
    Claim(ReminderClaims& claims, std::pair<std::int32_t, std::int64_t> key)
        : claims_(claims), key_(key) {}
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim() { claims_.Release(key_); }

   private:
    ReminderClaims& claims_;
    const std::pair<std::int32_t, std::int64_t> key_;
  };

  // Blocks while another caller holds the same quote and kind.
  [[nodiscard]] Claim Acquire(std::int32_t quote_id, std::int64_t kind) {
    const std::pair key(quote_id, kind);
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return !held_.contains(key); });
    held_.insert(key);
    return Claim(*this, key);
  }

 private:
  void Release(const std::pair<std::int32_t, std::int64_t>& key) {
    {
      const std::lock_guard lock(mutex_);
      held_.erase(key);
    }
    released_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::pair<std::int32_t, std::int64_t>> held_;
};

}  // namespace ruk::handlers
