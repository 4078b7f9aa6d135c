#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "mysql/pool.hpp"

namespace mysql::testing {

// The test server started by scripts/dev-db, reached through DB_HOST,
// DB_PORT, DB_USER, DB_PASSWORD and DB_NAME.
Config TestConfig();

// Runs a file of SQL statements separated by semicolons (a schema, demo data)
// in the database of `config`.
base::Result<void> RunSqlFile(const Config& config, const std::string& path);

// A database of its own on the test server ("ruk_test_<pid>_<n>"), so tests
// that write cannot meet each other's rows. Dropped when it goes away.
class TestDatabase {
 public:
  // Creates the database and runs `sql_files` in it, in order.
  static base::Result<std::unique_ptr<TestDatabase>> Create(
      std::span<const std::string> sql_files = {});
  // The same on the server (or cluster) of `server`, whose user may create
  // databases named ruk_test...
  static base::Result<std::unique_ptr<TestDatabase>> CreateOn(
      const Config& server, std::span<const std::string> sql_files = {});
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;
  ~TestDatabase();

  const std::string& name() const { return config_.database; }
  // The test server's settings with this database as the default one.
  const Config& config() const { return config_; }
  // A new pool on this database.
  std::shared_ptr<Pool> OpenPool() const;

 private:
  TestDatabase(Config config, std::string server_database)
      : config_(std::move(config)), server_database_(std::move(server_database)) {}
  Config config_;
  std::string server_database_;  // where to stand while dropping it
};

// A MariaDB server of the test's own, started by scripts/dev-db, for tests
// that stop and resume the server. Resumed, stopped and deleted when it goes
// away.
class DedicatedServer {
 public:
  // `options` are scripts/dev-db start's own (--tls DIR, --require-tls, ...).
  static base::Result<std::unique_ptr<DedicatedServer>> Start(
      const std::vector<std::string>& options = {});
  DedicatedServer(const DedicatedServer&) = delete;
  DedicatedServer& operator=(const DedicatedServer&) = delete;
  ~DedicatedServer();

  // Its settings, with the database `ruk` (holding db/schema.sql).
  const Config& config() const { return config_; }
  int pid() const { return pid_; }

  // Stops the server process as if it hung (SIGSTOP): connections stay
  // open, nothing is answered. Thaw resumes it.
  void Freeze();
  void Thaw();

 private:
  DedicatedServer(std::string dir, Config config, int pid)
      : dir_(std::move(dir)), config_(std::move(config)), pid_(pid) {}
  std::string dir_;  // holds the state file
  Config config_;
  int pid_;
  bool frozen_ = false;
};

}  // namespace mysql::testing
