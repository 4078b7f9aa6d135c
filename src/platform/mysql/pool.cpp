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

#include "base/port.hpp"
#include "mysql/connect.hpp"
#include "mysql/error_kinds.hpp"
#include "mysql/exec.hpp"
#include "mysql/query_killer.hpp"
#include "mysql/statement_cache.hpp"
#include "mysql/tx.hpp"

namespace mysql {
namespace {

void InitLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

base::Result<unsigned> ParsePort(std::string_view text) {
  const auto port = base::ParsePort(text);
  if (!port) return base::Fail(fmt::format("invalid port {:?} in database address", text));
  return *port;
}

// An idle connection the server has closed (timeout, restart) shows up as a
// readable socket; such a connection must not be handed out.
bool LooksAlive(MYSQL* mysql) {
  pollfd fd{.fd = static_cast<int>(mysql_get_socket(mysql)), .events = POLLIN, .revents = 0};
  return ::poll(&fd, 1, 0) == 0;
}

}  // namespace

base::Error ClientError(MYSQL* mysql) {
  return base::Error(fmt::format("Error {} ({}): {}", mysql_errno(mysql), mysql_sqlstate(mysql),
                                 mysql_error(mysql)));
}

base::Error StatementError(MYSQL_STMT* stmt) {
  return base::Error(fmt::format("Error {} ({}): {}", mysql_stmt_errno(stmt),
                                 mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt)));
}

// ---- Pool ----

base::Result<std::shared_ptr<Pool>> Pool::Open(Config config) {
  InitLibraryOnce();
  if (config.host.empty()) return base::Fail("missing database host");
  if (config.user.empty()) return base::Fail("missing database user");
  const auto port = ParsePort(config.port);
  if (!port) return base::Fail(port.error());
  auto security = internal::Security::Load(config);
  if (!security) return base::Fail(std::move(security.error()));
  return std::make_shared<Pool>(PrivateTag{}, std::move(config), *port, std::move(*security));
}

Pool::Pool(PrivateTag, Config config, unsigned port,
           std::shared_ptr<const internal::Security> security)
    : config_(std::move(config)),
      port_(port),
      security_(std::move(security)),
      killer_(std::make_unique<QueryKiller>(config_, port_, security_)) {
}

Pool::~Pool() {
  for (auto& connection : idle_) Close(std::move(connection));
}

void Pool::KillQuery(unsigned long thread_id) {
  killer_->Kill(thread_id);
}

std::size_t Pool::IdleCount() const {
  const std::lock_guard lock(mutex_);
  return idle_.size();
}

base::Result<std::unique_ptr<internal::Connection>> Pool::Connect(const base::Context& ctx) {
  auto mysql = internal::ConnectContext(ctx, config_, port_, *security_);
  if (!mysql) return base::Fail(std::move(mysql.error()));
  ++open_;
  ++opened_;
  return std::make_unique<internal::Connection>(*mysql);
}

base::Result<Lease> Pool::Acquire(const base::Context& ctx) {
  if (auto err = ctx.Err()) return base::Fail(*err);
  for (;;) {
    std::unique_ptr<internal::Connection> connection;
    {
      const std::lock_guard lock(mutex_);
      if (idle_.empty()) break;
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

base::Result<Rows> Pool::QueryContext(const base::Context& ctx, std::string_view query,
                                      std::span<const Value> args) {
  auto lease = Acquire(ctx);
  if (!lease) return Counted<Rows>(base::Fail(lease.error()), failed_query_);
  return Counted(internal::Query(ctx, internal::ConnRef(std::move(*lease)), query, args),
                 failed_query_);
}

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
  return stats;
}

Row Pool::QueryRowContext(const base::Context& ctx, std::string_view query,
                          std::span<const Value> args) {
  return Row(QueryContext(ctx, query, args));
}

// ---- Lease ----

Lease::Lease(std::shared_ptr<Pool> pool, std::unique_ptr<internal::Connection> connection)
    : pool_(std::move(pool)), connection_(std::move(connection)), mysql_(connection_->mysql) {
}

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

base::Result<void> Lease::RunCall(
    const base::Context& ctx, const std::function<bool()>& call,
    const std::function<std::pair<unsigned, base::Error>()>& failure) {
  if (auto err = ctx.Err()) return base::Fail(*err);
  const int socket = static_cast<int>(mysql_get_socket(mysql_));
  std::atomic<bool> interrupted = false;
  bool ok = false;
  {
    const std::stop_callback on_stop(ctx.StopToken(), [&] {
      interrupted = true;
      ::shutdown(socket, SHUT_RDWR);
    });
    ok = call();
  }
  if (!interrupted) {
    if (ok) return {};
    auto [number, error] = failure();
    if (internal::BreaksConnection(number)) discarded_ = true;
    return base::Fail(std::move(error));
  }
  discarded_ = true;
  pool_->KillQuery(mysql_thread_id(mysql_));
  if (ok) return {};
  return base::Fail(*ctx.Err());
}

base::Result<void> Lease::Execute(const base::Context& ctx, std::string_view sql) {
  return Run(ctx, [sql](MYSQL* mysql) {
    if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) return false;
    if (MYSQL_RES* result = mysql_store_result(mysql)) mysql_free_result(result);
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
