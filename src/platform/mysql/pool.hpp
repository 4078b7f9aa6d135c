#pragma once

#include <atomic>
#include <chrono>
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
#include "mysql/endpoints.hpp"
#include "mysql/querier.hpp"

typedef struct st_mysql MYSQL;
typedef struct st_mysql_stmt MYSQL_STMT;

namespace mysql {

// How connections use TLS. `kPreferred` uses it whenever the server offers
// it; the three stricter modes refuse a server that does not, and the last
// two also verify its certificate (its issuer; then also the host name).
enum class TlsMode { kOff, kPreferred, kRequired, kVerifyCa, kVerifyIdentity };

// The mode named by "off", "preferred", "required", "verify-ca" or
// "verify-identity".
base::Result<TlsMode> ParseTlsMode(std::string_view text);
std::string_view TlsModeName(TlsMode mode);

struct TlsConfig {
  TlsMode mode = TlsMode::kPreferred;
  // Trusted certificate authorities (a PEM file); the system's trust store
  // when empty.
  std::string ca;
  // A client certificate and its key (PEM files), when the server asks for one.
  std::string cert;
  std::string key;
};

// Where and as whom to connect. The connection always goes over TCP to
// host:port, also for "localhost".
struct Config {
  std::string user;
  std::string password;
  // One server, or several separated by commas, each with its port or
  // `port` ("db1:3306,db2:3306,db3"; see ParseEndpoints): the servers of a
  // cluster, the first preferred.
  std::string host;
  std::string port;
  std::string database;
  // Opening a connection, greeting and login included.
  std::chrono::seconds connect_timeout{10};
  // Each wait for the server to answer, or to take what is sent: longer than
  // the slowest statement, so that only a server that stopped answering
  // reaches it.
  std::chrono::seconds io_timeout{300};
  // Connections kept open while unused, for the calls that follow. Callers
  // beyond them each open and close a connection of their own.
  std::size_t max_idle = 2;
  TlsConfig tls{};
  // Without TLS a login that needs the password itself sends it encrypted
  // with the server's RSA key: the one in this PEM file, or, only when
  // `get_server_public_key` says so, the one the server sends. With neither,
  // such a login fails rather than trust an unchecked key.
  std::string server_public_key{};
  bool get_server_public_key = false;
};

class Pool;
class QueryKiller;
class Tx;

namespace internal {
struct Connection;
class Security;
class StatementCache;
}  // namespace internal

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
  // The statements prepared on this connection, kept for its next calls.
  internal::StatementCache& Statements();
  // The connection is closed instead of being reused.
  void Discard() { discarded_ = true; }
  bool Discarded() const { return discarded_; }

  // Runs `call`, a blocking client call on this connection, under `ctx`: when
  // ctx ends meanwhile, the connection's socket is shut down so the call
  // returns at once, the connection is discarded and the query still running
  // on the server is killed. `call` reports failure by returning false; the
  // result is then ctx's error if ctx ended, else the client's error.
  base::Result<void> Run(const base::Context& ctx, const std::function<bool(MYSQL*)>& call);
  // The same for a call on `stmt`, a statement of this connection, whose own
  // error then describes the failure.
  base::Result<void> RunStatement(const base::Context& ctx, MYSQL_STMT* stmt,
                                  const std::function<bool()>& call);

  // Plain text-protocol helpers for administrative statements and checks.
  base::Result<void> Execute(const base::Context& ctx, std::string_view sql);
  base::Result<std::vector<TextRow>> QueryText(const base::Context& ctx, std::string_view sql);

 private:
  friend class Pool;
  Lease(std::shared_ptr<Pool> pool, std::unique_ptr<internal::Connection> connection);
  // Runs `call`; on failure `failure` describes it (and says whether it was
  // the client's own error, which leaves the connection untrustworthy).
  base::Result<void> RunCall(const base::Context& ctx, const std::function<bool()>& call,
                             const std::function<std::pair<unsigned, base::Error>()>& failure);

  std::shared_ptr<Pool> pool_;
  std::unique_ptr<internal::Connection> connection_;  // null once moved from
  MYSQL* mysql_;
  bool discarded_ = false;
};

// A pool of connections, safe for concurrent use. With several servers it
// connects to the one in use (at first the first); when that one refuses,
// fails or, being a cluster server, is not part of the working cluster
// (wsrep_ready OFF, or error 1047), it moves on to the next that answers,
// and stays there. Connections already open to a server keep being used
// while they work. Every call takes a
// connection of its own, opening a new one when none is idle; there is no cap
// on open connections, at most `Config::max_idle` idle ones are kept, and a connection lives
// as long as it stays healthy. Opening a connection honours the call's
// context, and a connection whose server stops answering fails its call
// after the configured time (TCP keep-alive also finds a peer that is gone). Statements run on it
// directly (each on a connection of its own for the length of the call, or of its rows) or in a
// transaction begun on it.
class Pool final : public Querier, public std::enable_shared_from_this<Pool> {
 public:
  // Checks the settings and reads the files they name; does not connect.
  static base::Result<std::shared_ptr<Pool>> Open(Config config);
  ~Pool() override;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  base::Result<Lease> Acquire(const base::Context& ctx);
  base::Result<void> Ping(const base::Context& ctx);

  // Starts a transaction on a connection that it keeps until it ends.
  base::Result<std::unique_ptr<Tx>> BeginTx(const base::Context& ctx);

  base::Result<ExecResult> ExecContext(const base::Context& ctx, std::string_view query,
                                       std::span<const Value> args) override;
  base::Result<Stmt> PrepareContext(const base::Context& ctx, std::string_view query) override;
  base::Result<Rows> QueryContext(const base::Context& ctx, std::string_view query,
                                  std::span<const Value> args) override;
  Row QueryRowContext(const base::Context& ctx, std::string_view query,
                      std::span<const Value> args) override;

  std::size_t IdleCount() const;
  // Connections open right now, lent out or idle.
  std::size_t OpenCount() const { return open_.load(); }

  // What the pool has done since it opened, for monitoring.
  struct Stats {
    std::size_t open = 0;  // lent out or idle
    std::size_t idle = 0;
    std::uint64_t opened = 0;     // connections made
    std::uint64_t discarded = 0;  // closed as untrustworthy (broken, cancelled)
    // Calls that failed, by operation.
    std::uint64_t failed_exec = 0, failed_query = 0, failed_prepare = 0;
    // KILL QUERY for abandoned statements: sent, and dropped or not taken.
    std::uint64_t kills_sent = 0, kills_given_up = 0;
    // Moves from one server to another.
    std::uint64_t failovers = 0;
  };
  Stats GetStats() const;

  // The server new connections go to ("host:port").
  std::string CurrentServer() const;
  const std::vector<Endpoint>& Servers() const { return servers_; }

 private:
  friend class Lease;
  struct PrivateTag {};

 public:
  Pool(PrivateTag, Config config, std::vector<Endpoint> servers,
       std::shared_ptr<const internal::Security> security);

 private:
  base::Result<std::unique_ptr<internal::Connection>> Connect(const base::Context& ctx);
  void Release(std::unique_ptr<internal::Connection> connection, bool reusable);
  void Close(std::unique_ptr<internal::Connection> connection);
  // Has what an interrupted call left running on the server stopped, in the
  // background.
  void KillQuery(std::size_t server, unsigned long thread_id);
  // New connections go to `server` from now on, if they went to `from`.
  void MoveTo(std::size_t from, std::size_t server, const base::Error& why);
  // A cluster server that its own connection found out of the cluster.
  void NotReady(std::size_t server, const base::Error& why);

  const Config config_;
  const std::vector<Endpoint> servers_;
  std::atomic<std::size_t> current_ = 0;
  std::atomic<std::uint64_t> failovers_ = 0;
  const std::shared_ptr<const internal::Security> security_;
  std::unique_ptr<QueryKiller> killer_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<internal::Connection>> idle_;
  std::atomic<std::size_t> open_ = 0;
  std::atomic<std::uint64_t> opened_ = 0, discarded_ = 0;
  std::atomic<std::uint64_t> failed_exec_ = 0, failed_query_ = 0, failed_prepare_ = 0;
};

// Server errors that callers act on, carried by the errors below.
// A row with the same key is there already (1062).
extern const base::ErrorCode kDuplicateKey;
// The statement lost to another one writing the same rows: a deadlock, a
// lock wait that timed out, or, on a multi-primary cluster, a write that
// another server's commit beat at certification (1213, 1205, 1180).
extern const base::ErrorCode kWriteConflict;
// A cluster server that is not (or no longer) part of the working cluster
// takes no statements (1047).
extern const base::ErrorCode kServerNotReady;

// Whether the server of `mysql` takes statements: a cluster node (wsrep_on)
// that is not part of the working cluster, or not yet synced, says
// wsrep_ready OFF (kServerNotReady), and answers anything else with error
// 1047. A server that is no cluster's node has nothing to say.
base::Result<void> ClusterReady(MYSQL* mysql);

// The client's error on `mysql`, as "Error <number> (<state>): <message>",
// with one of the codes above where it is one of those.
base::Error ClientError(MYSQL* mysql);
// The same for a statement.
base::Error StatementError(MYSQL_STMT* stmt);

}  // namespace mysql
