#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"

typedef struct st_mysql MYSQL;

namespace mysql {

// Where and as whom to connect. The connection always goes over TCP to
// host:port, also for "localhost".
struct Config {
  std::string user;
  std::string password;
  std::string host;
  std::string port;
  std::string database;
};

class Pool;

// One text row of a query result; a NULL column is an empty optional.
using TextRow = std::vector<std::optional<std::string>>;

// A connection borrowed from the pool for the length of one call (or one
// transaction). It goes back to the pool when the lease ends, unless it was
// discarded because it can no longer be trusted.
class Lease {
 public:
  Lease(Lease&& other) noexcept;
  Lease& operator=(Lease&&) = delete;
  ~Lease();

  MYSQL* Handle() const { return mysql_; }
  // The connection is closed instead of being reused.
  void Discard() { discarded_ = true; }

  // Runs `call`, a blocking client call on this connection, under `ctx`: when
  // ctx ends meanwhile, the connection's socket is shut down so the call
  // returns at once, the connection is discarded and the query still running
  // on the server is killed. `call` reports failure by returning false; the
  // result is then ctx's error if ctx ended, else the client's error.
  base::Result<void> Run(const base::Context& ctx, const std::function<bool(MYSQL*)>& call);

  // Plain text-protocol helpers for administrative statements and checks.
  base::Result<void> Execute(const base::Context& ctx, std::string_view sql);
  base::Result<std::vector<TextRow>> QueryText(const base::Context& ctx, std::string_view sql);

 private:
  friend class Pool;
  Lease(std::shared_ptr<Pool> pool, MYSQL* mysql) : pool_(std::move(pool)), mysql_(mysql) {}

  std::shared_ptr<Pool> pool_;
  MYSQL* mysql_;
  bool discarded_ = false;
};

// A pool of connections, safe for concurrent use. Every call takes a
// connection of its own, opening a new one when none is idle; there is no cap
// on open connections, at most two idle ones are kept, and a connection lives
// as long as it stays healthy.
class Pool : public std::enable_shared_from_this<Pool> {
 public:
  static constexpr std::size_t kMaxIdle = 2;

  // Checks the settings; does not connect.
  static base::Result<std::shared_ptr<Pool>> Open(Config config);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  base::Result<Lease> Acquire(const base::Context& ctx);
  base::Result<void> Ping(const base::Context& ctx);

  std::size_t IdleCount() const;

 private:
  friend class Lease;
  struct PrivateTag {};

 public:
  Pool(PrivateTag, Config config, unsigned port);

 private:
  base::Result<MYSQL*> Connect(const base::Context& ctx) const;
  void Release(MYSQL* mysql, bool reusable);
  // Stops what an interrupted call left running on the server.
  void KillQuery(unsigned long thread_id);

  const Config config_;
  const unsigned port_;
  mutable std::mutex mutex_;
  std::vector<MYSQL*> idle_;
};

// The client's error on `mysql`, as "Error <number> (<state>): <message>".
base::Error ClientError(MYSQL* mysql);

}  // namespace mysql
