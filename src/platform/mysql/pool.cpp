/*
 * Lends database connections and takes them back, opening new ones on the first server that
 * answers. Acquire gives out a Lease on an idle connection that still looks open, or on one from
 * Connect; the lease's destructor returns it through Release, which keeps or closes it. Calls made
 * through a lease pass through RunCall, which ties the blocking call to its context and decides
 * whether the connection may be reused. The mutex guards the idle list; the current server and the
 * counters are atomics. A lease shares ownership of the pool, so the pool outlives the connections
 * it has lent.
 */
#include "mysql/pool.hpp"

#include <errmsg.h>
#include <fmt/format.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <charconv>
#include <mutex>
#include <utility>

#include "base/log.hpp"
#include "mysql/connect.hpp"
#include "mysql/error_kinds.hpp"
#include "mysql/exec.hpp"
#include "mysql/query_killer.hpp"
#include "mysql/statement_cache.hpp"
#include "mysql/tx.hpp"

namespace mysql {
namespace {

// mysql_library_init is not thread-safe, so pools opened at the same time by several threads must
// not each run it.
void InitLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// The second column of the first row `query` gives, or nothing.
base::Result<std::optional<std::string>> ShowValue(MYSQL* mysql, std::string_view query) {
  // SHOW ... LIKE answers with name and value, hence the second column. No matching row is a
  // success without a value, which ClusterReady tells apart from a failed query.
  if (mysql_real_query(mysql, query.data(), query.size()) != 0) {
    return base::Fail(ClientError(mysql));
  }
  MYSQL_RES* result = mysql_store_result(mysql);
  if (result == nullptr) return base::Fail(ClientError(mysql));
  std::optional<std::string> value;
  if (const MYSQL_ROW row = mysql_fetch_row(result); row != nullptr && row[1] != nullptr) {
    value = row[1];
  }
  mysql_free_result(result);
  return value;
}

// An idle connection the server has closed (timeout, restart) shows up as a
// readable socket; such a connection must not be handed out.
bool LooksAlive(MYSQL* mysql) {
  // With a timeout of 0 poll only looks and never waits. Between statements the server owes no
  // data, so only a result of 0, nothing to read and no hang-up, counts as alive; an error of poll
  // itself counts as dead.
  pollfd fd{.fd = static_cast<int>(mysql_get_socket(mysql)), .events = POLLIN, .revents = 0};
  return ::poll(&fd, 1, 0) == 0;
}

}  // namespace

const base::ErrorCode kDuplicateKey{"duplicate key"};
const base::ErrorCode kWriteConflict{"write conflict"};
const base::ErrorCode kServerNotReady{"server not ready"};

namespace {

// Sorts server errors into the codes callers can test with Is(), keeping number and state in the
// text, as in "Error 1062 (23000): ...". Deadlock, lock wait timeout and a failed commit share one
// code. kServerNotReady also steers RunCall, which then moves the pool to another server.
base::Error ServerError(unsigned number, const char* state, const char* message) {
  std::string text = fmt::format("Error {} ({}): {}", number, state, message);
  switch (number) {
    case ER_DUP_ENTRY:
      return base::Error(kDuplicateKey, std::move(text));
    case ER_LOCK_DEADLOCK:
    case ER_LOCK_WAIT_TIMEOUT:
    case ER_ERROR_DURING_COMMIT:
      return base::Error(kWriteConflict, std::move(text));
    case ER_UNKNOWN_COM_ERROR:  // what a cluster server not yet synced answers
      return base::Error(kServerNotReady, std::move(text));
    default:
      return base::Error(std::move(text));
  }
}

}  // namespace

base::Error ClientError(MYSQL* mysql) {
  return ServerError(mysql_errno(mysql), mysql_sqlstate(mysql), mysql_error(mysql));
}

base::Error StatementError(MYSQL_STMT* stmt) {
  return ServerError(mysql_stmt_errno(stmt), mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt));
}

base::Result<void> ClusterReady(MYSQL* mysql) {
  const auto node = ShowValue(mysql, "SHOW GLOBAL VARIABLES LIKE 'wsrep_on'");
  if (!node) return base::Fail(node.error());
  // A server that does not know wsrep_on gives no value, which also differs from "ON", so a server
  // outside any cluster counts as ready.
  if (*node != "ON") return {};
  const auto ready = ShowValue(mysql, "SHOW GLOBAL STATUS LIKE 'wsrep_ready'");
  if (!ready) return base::Fail(ready.error());
  if (*ready != "ON") {
    return base::Fail(base::Error(
        kServerNotReady, "the server is not part of the working cluster (wsrep_ready OFF)"));
  }
  return {};
}

// ---- Pool ----

base::Result<std::shared_ptr<Pool>> Pool::Open(Config config) {
  InitLibraryOnce();
  if (config.host.empty()) return base::Fail("missing database host");
  if (config.user.empty()) return base::Fail("missing database user");
  auto servers = ParseEndpoints(config.host, config.port);
  if (!servers) return base::Fail(servers.error());
  auto security = internal::Security::Load(config);
  if (!security) return base::Fail(std::move(security.error()));
  return std::make_shared<Pool>(PrivateTag{}, std::move(config), std::move(*servers),
                                std::move(*security));
}

// The killer is built from the members, not from the parameters, which have been moved from by
// then.
Pool::Pool(PrivateTag, Config config, std::vector<Endpoint> servers,
           std::shared_ptr<const internal::Security> security)
    : config_(std::move(config)),
      servers_(std::move(servers)),
      security_(std::move(security)),
      killer_(std::make_unique<QueryKiller>(config_, servers_, security_)) {
}

Pool::~Pool() {
  for (auto& connection : idle_) Close(std::move(connection));
}

void Pool::KillQuery(std::size_t server, unsigned long thread_id) {
  killer_->Kill(server, thread_id);
}

std::string Pool::CurrentServer() const {
  return servers_[current_.load()].Name();
}

// The exchange succeeds only while the current server is still `from`. When several threads see
// the same server fail, one of them moves the pool, counts the failover and logs it; the others
// change nothing, so they cannot push the pool past a server just chosen.
void Pool::MoveTo(std::size_t from, std::size_t server, const base::Error& why) {
  std::size_t expected = from;
  if (from == server || !current_.compare_exchange_strong(expected, server)) return;
  ++failovers_;
  base::Logf(base::Priority::kWarning, "Database server {} failed ({}); now using {}",
             servers_[from].Name(), why.message(), servers_[server].Name());
}

void Pool::NotReady(std::size_t server, const base::Error& why) {
  // The next server in the list, wrapping around: with three servers, 2 is followed by 0. Whether
  // that one is ready is found out when Connect tries it.
  if (servers_.size() > 1) MoveTo(server, (server + 1) % servers_.size(), why);
}

std::size_t Pool::IdleCount() const {
  const std::lock_guard lock(mutex_);
  return idle_.size();
}

// Tries each server once, starting with the current one: with three servers and 1 current, the
// order is 1, 2, 0. Connections already open to other servers are left alone.
base::Result<std::unique_ptr<internal::Connection>> Pool::Connect(const base::Context& ctx) {
  const std::size_t first = current_.load();
  std::string failures;  // of every server tried, when there are several
  std::optional<base::Error> first_failure;
  for (std::size_t tried = 0; tried < servers_.size(); ++tried) {
    const std::size_t server = (first + tried) % servers_.size();
    auto mysql = internal::ConnectContext(ctx, config_, servers_[server], *security_);
    if (mysql && servers_.size() > 1) {
      // Asked only when there is another server to turn to; a single server is used whatever its
      // cluster state.
      if (auto ready = ClusterReady(*mysql); !ready) {
        // The handle is still a raw pointer here, so it must be closed before the error replaces
        // it.
        mysql_close(*mysql);
        mysql = base::Fail(std::move(ready.error()));
      }
    }
    if (!mysql) {
      // Once the context has ended, the remaining servers would fail for the same reason, so its
      // error is returned at once.
      if (servers_.size() == 1 || ctx.Err()) return base::Fail(std::move(mysql.error()));
      failures += fmt::format("{}{}: {}", failures.empty() ? "" : "; ", servers_[server].Name(),
                              mysql.error().message());
      if (!first_failure) first_failure = mysql.error();
      continue;
    }
    // Later calls then start at the server that answered instead of first waiting for the failed
    // one.
    if (first_failure) MoveTo(first, server, *first_failure);
    // Balanced by the decrement in Close, through which each connection counted here must go.
    ++open_;
    ++opened_;
    return std::make_unique<internal::Connection>(*mysql, server);
  }
  return base::Fail(fmt::format("no database server answered: {}", failures));
}

// Never waits for another lease to end: without a usable idle connection it opens a new one.
base::Result<Lease> Pool::Acquire(const base::Context& ctx) {
  if (auto err = ctx.Err()) return base::Fail(*err);
  for (;;) {
    std::unique_ptr<internal::Connection> connection;
    {
      const std::lock_guard lock(mutex_);
      if (idle_.empty()) break;
      // The connection returned last is taken first, so the others stay idle longer. The lock
      // covers only the list; checking and closing happen outside it.
      connection = std::move(idle_.back());
      idle_.pop_back();
    }
    if (LooksAlive(connection->mysql)) return Lease(shared_from_this(), std::move(connection));
    Close(std::move(connection));
  }
  auto connection = Connect(ctx);
  if (!connection) return base::Fail(connection.error());
  return Lease(shared_from_this(), std::move(*connection));
}

base::Result<void> Pool::Ping(const base::Context& ctx) {
  auto lease = Acquire(ctx);
  if (!lease) return base::Fail(lease.error());
  return lease->Run(ctx, [](MYSQL* mysql) { return mysql_ping(mysql) == 0; });
}

// Keeps a reusable connection unless max_idle are idle already: with max_idle 2 and two idle, a
// third is closed. That one does not count as discarded, only those not fit for reuse do. The lock
// is released before Close, so closing does not hold up other threads.
void Pool::Release(std::unique_ptr<internal::Connection> connection, bool reusable) {
  if (!reusable) ++discarded_;
  if (reusable) {
    const std::lock_guard lock(mutex_);
    if (idle_.size() < config_.max_idle) {
      idle_.push_back(std::move(connection));
      return;
    }
  }
  Close(std::move(connection));
}

void Pool::Close(std::unique_ptr<internal::Connection> connection) {
  connection.reset();
  --open_;
}

base::Result<std::unique_ptr<Tx>> Pool::BeginTx(const base::Context& ctx) {
  auto lease = Acquire(ctx);
  if (!lease) return base::Fail(lease.error());
  // If this fails, the lease goes out of scope and returns or discards the connection as RunCall
  // decided.
  if (auto begun = lease->Execute(ctx, "START TRANSACTION"); !begun) {
    return base::Fail(begun.error());
  }
  return std::make_unique<Tx>(std::move(*lease));
}

namespace {

// `result`, counted in `failures` when it is an error.
template <typename T>
base::Result<T> Counted(base::Result<T> result, std::atomic<std::uint64_t>& failures) {
  if (!result) failures.fetch_add(1, std::memory_order_relaxed);
  return result;
}

}  // namespace

base::Result<ExecResult> Pool::ExecContext(const base::Context& ctx, std::string_view query,
                                           std::span<const Value> args) {
  auto lease = Acquire(ctx);
  if (!lease) return Counted<ExecResult>(base::Fail(lease.error()), failed_exec_);
  return Counted(internal::Exec(ctx, *lease, query, args), failed_exec_);
}

base::Result<Stmt> Pool::PrepareContext(const base::Context& ctx, std::string_view query) {
  auto lease = Acquire(ctx);
  if (!lease) return Counted<Stmt>(base::Fail(lease.error()), failed_prepare_);
  return Counted(internal::Prepare(ctx, internal::ConnRef(std::move(*lease)), query),
                 failed_prepare_);
}

// The lease moves into the rows, so the connection stays out of the pool until they let go of it.
base::Result<Rows> Pool::QueryContext(const base::Context& ctx, std::string_view query,
                                      std::span<const Value> args) {
  auto lease = Acquire(ctx);
  if (!lease) return Counted<Rows>(base::Fail(lease.error()), failed_query_);
  return Counted(internal::Query(ctx, internal::ConnRef(std::move(*lease)), query, args),
                 failed_query_);
}

// The counters are read one after another, so under load the values need not belong to the same
// moment.
Pool::Stats Pool::GetStats() const {
  Stats stats;
  stats.open = open_.load();
  stats.idle = IdleCount();
  stats.opened = opened_.load();
  stats.discarded = discarded_.load();
  stats.failed_exec = failed_exec_.load();
  stats.failed_query = failed_query_.load();
  stats.failed_prepare = failed_prepare_.load();
  stats.kills_sent = killer_->Sent();
  stats.kills_given_up = killer_->GivenUp();
  stats.failovers = failovers_.load();
  return stats;
}

Row Pool::QueryRowContext(const base::Context& ctx, std::string_view query,
                          std::span<const Value> args) {
  // A failed query is not reported here; Row receives the result, error included.
  return Row(QueryContext(ctx, query, args));
}

// ---- Lease ----

Lease::Lease(std::shared_ptr<Pool> pool, std::unique_ptr<internal::Connection> connection)
    : pool_(std::move(pool)), connection_(std::move(connection)), mysql_(connection_->mysql) {
}

// Leaves `other` without a connection, so its destructor returns nothing to the pool, and with a
// null handle, by which NamedLock recognises a moved-from lease.
Lease::Lease(Lease&& other) noexcept
    : pool_(std::move(other.pool_)),
      connection_(std::move(other.connection_)),
      mysql_(std::exchange(other.mysql_, nullptr)),
      discarded_(other.discarded_) {
}

Lease::~Lease() {
  if (connection_) pool_->Release(std::move(connection_), !discarded_);
}

internal::StatementCache& Lease::Statements() {
  return connection_->statements;
}

base::Result<void> Lease::Run(const base::Context& ctx, const std::function<bool(MYSQL*)>& call) {
  return RunCall(
      ctx, [&] { return call(mysql_); },
      [this] { return std::pair(mysql_errno(mysql_), ClientError(mysql_)); });
}

base::Result<void> Lease::RunStatement(const base::Context& ctx, MYSQL_STMT* stmt,
                                       const std::function<bool()>& call) {
  return RunCall(ctx, call,
                 [stmt] { return std::pair(mysql_stmt_errno(stmt), StatementError(stmt)); });
}

// Runs a blocking `call` so that the end of `ctx` can interrupt it. `failure` is asked only after
// a failed call that was not interrupted, and reads the error from the connection or the
// statement, whichever the call used.
base::Result<void> Lease::RunCall(
    const base::Context& ctx, const std::function<bool()>& call,
    const std::function<std::pair<unsigned, base::Error>()>& failure) {
  if (auto err = ctx.Err()) return base::Fail(*err);
  const int socket = static_cast<int>(mysql_get_socket(mysql_));
  std::atomic<bool> interrupted = false;
  bool ok = false;
  {
    // Shutting the socket down wakes a call blocked on it, while the descriptor stays open for the
    // client library to close. If the stop comes before registration is complete, the callback
    // runs right here and the call fails on the dead socket.
    const std::stop_callback on_stop(ctx.StopToken(), [&] {
      interrupted = true;
      ::shutdown(socket, SHUT_RDWR);
    });
    ok = call();
  }
  // The callback's destructor has waited for a callback running in another thread, so
  // `interrupted` is final here.
  if (!interrupted) {
    if (ok) return {};
    auto [number, error] = failure();
    if (internal::BreaksConnection(number)) discarded_ = true;
    if (error.Is(kServerNotReady)) {
      // The server left the cluster: this connection is of no more use, and
      // new ones go elsewhere.
      discarded_ = true;
      pool_->NotReady(connection_->server, error);
    }
    return base::Fail(std::move(error));
  }
  // The socket is shut down even if the call succeeded, so the connection cannot be reused. The
  // server may still be working on the statement, hence the kill. A call that finished before the
  // stop took effect still reports success.
  discarded_ = true;
  pool_->KillQuery(connection_->server, mysql_thread_id(mysql_));
  if (ok) return {};
  return base::Fail(*ctx.Err());
}

base::Result<void> Lease::Execute(const base::Context& ctx, std::string_view sql) {
  return Run(ctx, [sql](MYSQL* mysql) {
    if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) return false;
    if (MYSQL_RES* result = mysql_store_result(mysql)) mysql_free_result(result);
    // A null result means either a statement without rows or a failed read; the error number tells
    // which.
    return mysql_errno(mysql) == 0;
  });
}

base::Result<std::vector<TextRow>> Lease::QueryText(const base::Context& ctx,
                                                    std::string_view sql) {
  std::vector<TextRow> rows;
  auto run = Run(ctx, [&](MYSQL* mysql) {
    if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) return false;
    MYSQL_RES* result = mysql_store_result(mysql);
    if (result == nullptr) return mysql_errno(mysql) == 0;
    const unsigned columns = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
      const unsigned long* lengths = mysql_fetch_lengths(result);
      TextRow& out = rows.emplace_back();
      for (unsigned i = 0; i < columns; ++i) {
        if (row[i] == nullptr) {
          out.emplace_back();
        } else {
          // The length is passed because a value may contain zero bytes. SQL NULL becomes an empty
          // optional, distinct from an empty string.
          out.emplace_back(std::string(row[i], lengths[i]));
        }
      }
    }
    mysql_free_result(result);
    return true;
  });
  if (!run) return base::Fail(run.error());
  return rows;
}

}  // namespace mysql
