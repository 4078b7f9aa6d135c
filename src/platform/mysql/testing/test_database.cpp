/*
 * Gives tests throwaway databases and throwaway servers, the former by sending SQL over a direct
 * client connection, the latter by running the dev-db script through the shell. The SQL takes one
 * path: RunScript connects, sends the whole text at once, reads through the results and closes. A
 * TestDatabase keeps two database names, its own and the one it connects to when it drops its own.
 * A DedicatedServer gets its settings from the state file in its temporary directory, so that
 * directory has to last until the server has been told to stop.
 */
#include "mysql/testing/test_database.hpp"

#include <fmt/format.h>
#include <mysql.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace mysql::testing {
namespace {

std::string Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as unset: DB_PORT="" still gives 3306.
  return value != nullptr && *value != '\0' ? value : fallback;
}

base::Result<MYSQL*> ConnectTo(const Config& config, const Endpoint& server);

// A direct connection that may send several statements at once, which the
// pool's connections never do; with several servers, to the first that
// answers (what it writes reaches the others as the cluster replicates it).
base::Result<MYSQL*> ConnectForScripts(const Config& config) {
  const auto servers = ParseEndpoints(config.host, config.port);
  if (!servers) return base::Fail(servers.error());
  // Starts as a failure so that an empty server list is reported as an error. Each attempt
  // overwrites it, so when no server answers the caller gets the last one's error.
  base::Result<MYSQL*> connected = base::Fail("no database server");
  for (const Endpoint& server : *servers) {
    connected = ConnectTo(config, server);
    if (connected) break;
  }
  return connected;
}

base::Result<MYSQL*> ConnectTo(const Config& config, const Endpoint& server) {
  MYSQL* mysql = mysql_init(nullptr);
  if (mysql == nullptr) return base::Fail("out of memory");
  // Without this the client library takes "localhost" to mean the Unix socket and ignores the
  // port.
  const unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (mysql_real_connect(mysql, server.host.c_str(), config.user.c_str(), config.password.c_str(),
                         config.database.c_str(), server.port, nullptr,
                         CLIENT_MULTI_STATEMENTS) == nullptr) {
    // The error has to be taken from the handle before mysql_close frees it.
    base::Error error = ClientError(mysql);
    mysql_close(mysql);
    return base::Fail(std::move(error));
  }
  return mysql;
}

// Stops at the first statement that fails; nothing here undoes the ones before it.
base::Result<void> RunScript(const Config& config, const std::string& sql) {
  auto mysql = ConnectForScripts(config);
  if (!mysql) return base::Fail(mysql.error());
  base::Result<void> result;
  int status = mysql_real_query(*mysql, sql.data(), sql.size());
  // mysql_real_query reports on the first statement only; the outcome of each later one comes from
  // mysql_next_result. For "A; B; C" with a faulty B, the query returns 0, the next call returns a
  // positive status, and the top of the loop turns that into the error; C is not run.
  for (;;) {
    if (status != 0) {
      result = base::Fail(ClientError(*mysql));
      break;
    }
    // A result set must be fetched before the connection can move on, or the client reports
    // commands out of sync. Statements such as CREATE have none and give null.
    if (MYSQL_RES* rows = mysql_store_result(*mysql)) mysql_free_result(rows);
    status = mysql_next_result(*mysql);
    if (status == -1) break;  // no more results
    if (status > 0) status = 1;
  }
  mysql_close(*mysql);
  return result;
}

}  // namespace

Config TestConfig() {
  return Config{.user = Env("DB_USER", "ruk"),
                .password = Env("DB_PASSWORD", ""),
                .host = Env("DB_HOST", "127.0.0.1"),
                .port = Env("DB_PORT", "3306"),
                .database = Env("DB_NAME", "ruk")};
}

// The file goes to the server as one query, so it must fit the server's packet limit and cannot
// use commands of the mysql shell such as DELIMITER. Errors carry the path.
base::Result<void> RunSqlFile(const Config& config, const std::string& path) {
  std::ifstream file(path);
  if (!file) return base::Fail(fmt::format("cannot read {}", path));
  std::ostringstream text;
  text << file.rdbuf();
  auto ran = RunScript(config, text.str());
  if (!ran) return base::Fail(base::Error::Wrap(path, ran.error()));
  return {};
}

base::Result<std::unique_ptr<TestDatabase>> TestDatabase::Create(
    std::span<const std::string> sql_files) {
  return CreateOn(TestConfig(), sql_files);
}

base::Result<std::unique_ptr<TestDatabase>> TestDatabase::CreateOn(
    const Config& server, std::span<const std::string> sql_files) {
  static std::atomic<int> counter = 0;
  Config config = server;
  // The pid separates test processes and the counter separates databases within one: process 4711
  // gets ruk_test_4711_0, then ruk_test_4711_1.
  config.database = fmt::format("ruk_test_{}_{}", ::getpid(), counter++);
  // Runs with the caller's settings, since the new database cannot be connected to before it
  // exists. The drop comes first because a killed run leaves its database behind and pids are
  // reused.
  auto created = RunScript(
      server, fmt::format("DROP DATABASE IF EXISTS `{0}`; CREATE DATABASE `{0}` CHARACTER SET "
                          "utf8mb4 COLLATE utf8mb4_general_ci",
                          config.database));
  if (!created) return base::Fail(created.error());
  // Owned from here on, so a failing SQL file drops the half-filled database on return.
  std::unique_ptr<TestDatabase> database(new TestDatabase(config, server.database));
  for (const std::string& path : sql_files) {
    if (auto ran = RunSqlFile(config, path); !ran) return base::Fail(ran.error());
  }
  return database;
}

TestDatabase::~TestDatabase() {
  Config server = config_;
  server.database = server_database_;
  (void)RunScript(server, fmt::format("DROP DATABASE IF EXISTS `{}`", config_.database));
}

// Returns null when the pool cannot be opened, and the reason is lost; callers check before use.
std::shared_ptr<Pool> TestDatabase::OpenPool() const {
  auto pool = Pool::Open(config_);
  return pool ? *pool : nullptr;
}

namespace {

// The verb stands outside the quotes so that it can carry arguments of its own, as Start's options
// do. Only standard output is silenced; the script's error messages still show.
std::string DevDbCommand(const std::string& dir, std::string_view verb) {
  return fmt::format("RUK_DEV_DB_STATE='{}/db.env' TMPDIR='{}' '{}/scripts/dev-db' {} >/dev/null",
                     dir, dir, RUK_SOURCE_DIR, verb);
}

// The value of `export NAME=value` or `NAME=value` in the dev-db state file.
std::string StateValue(const std::string& state, std::string_view name) {
  std::istringstream lines(state);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("export ")) line.erase(0, 7);
    // The "=" must follow the name directly, so DB_USER does not match DB_USERNAME=x. "export
    // DB_PORT=3307" loses its first 7 characters, then yields what follows position 7, "3307".
    if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == '=') {
      return line.substr(name.size() + 1);
    }
  }
  return "";
}

}  // namespace

base::Result<std::unique_ptr<DedicatedServer>> DedicatedServer::Start(
    const std::vector<std::string>& options) {
  // A writable array, because mkdtemp replaces the X's in place.
  char dir_template[] = "/tmp/ruk-dedicated-db.XXXXXX";
  if (::mkdtemp(dir_template) == nullptr) return base::Fail("mkdtemp failed");
  const std::string dir = dir_template;
  std::string start = "start";
  for (const std::string& option : options) start += fmt::format(" '{}'", option);
  // No object owns the directory yet, so this path removes it by hand.
  if (std::system(DevDbCommand(dir, start).c_str()) != 0) {
    (void)std::system(fmt::format("rm -rf '{}'", dir).c_str());
    return base::Fail("scripts/dev-db start failed");
  }
  std::ifstream file(dir + "/db.env");
  std::ostringstream text;
  text << file.rdbuf();
  const std::string state = text.str();
  Config config{.user = StateValue(state, "DB_USER"),
                .password = StateValue(state, "DB_PASSWORD"),
                .host = StateValue(state, "DB_HOST"),
                .port = StateValue(state, "DB_PORT"),
                .database = StateValue(state, "DB_NAME")};
  const int pid = std::atoi(StateValue(state, "RUK_DEV_DB_PID").c_str());
  // Built before the state is checked, so that a failed check still stops the server and deletes
  // the directory through the destructor. A pid of 0 or less must not get through: kill would take
  // it for a process group, 0 being the test's own.
  std::unique_ptr<DedicatedServer> server(new DedicatedServer(dir, std::move(config), pid));
  if (pid <= 0 || server->config_.port.empty()) return base::Fail("no dev-db state in " + dir);
  return server;
}

// The order matters: a stopped process cannot act on a request to shut down, so it is resumed
// first, and the directory holding the state file goes last.
DedicatedServer::~DedicatedServer() {
  Thaw();
  (void)std::system(DevDbCommand(dir_, "stop").c_str());
  (void)std::system(fmt::format("rm -rf '{}'", dir_).c_str());
}

// The flag changes only when the signal was sent, so a repeated Freeze, or a Thaw without a
// Freeze, sends nothing.
void DedicatedServer::Freeze() {
  if (!frozen_ && ::kill(pid_, SIGSTOP) == 0) frozen_ = true;
}

void DedicatedServer::Thaw() {
  if (frozen_ && ::kill(pid_, SIGCONT) == 0) frozen_ = false;
}

}  // namespace mysql::testing
