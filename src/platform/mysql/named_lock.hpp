#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "mysql/pool.hpp"

namespace mysql {

// A lock that the database server keeps for all its clients (GET_LOCK), so
// that processes sharing one server, not just threads of one process, take
// turns. It is held on a connection of the pool for as long as this object
// lives; the server releases it when that connection ends for any reason, so
// a process that dies cannot leave it held. Locks are named within the
// connection's database: the same name in another database is another lock.
// Only servers that share their lock table share these locks (one server, or
// the one primary of a cluster).
class NamedLock {
 public:
  // Hex digits of the database name's digest that begin the server's name
  // of a lock, and the longest name accepted after them, so that the whole
  // stays within the server's 64 characters.
  static constexpr std::size_t kDigestLength = 20;
  static constexpr std::size_t kMaxName = 40;

  // The lock, or nothing when another connection holds it; never waits for
  // it.
  static base::Result<std::optional<NamedLock>> TryAcquire(Pool& pool, const base::Context& ctx,
                                                           std::string_view name);

  NamedLock(NamedLock&& other) noexcept = default;
  NamedLock& operator=(NamedLock&&) = delete;
  // Releases the lock; when the server cannot be told in time, the
  // connection is closed instead, which releases it as well.
  ~NamedLock();

 private:
  NamedLock(Lease lease, std::string expression)
      : lease_(std::move(lease)), expression_(std::move(expression)) {}
  Lease lease_;
  std::string expression_;  // the lock's name as an SQL expression
};

}  // namespace mysql
