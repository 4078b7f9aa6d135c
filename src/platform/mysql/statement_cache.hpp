#pragma once

// Internal to the statement layer: what a pooled connection keeps besides
// its client handle.

#include <mysql.h>

#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mysql::internal {

// The statements prepared on one connection, by their text, so that a
// statement run again on that connection goes out as one execution instead
// of prepare, execute and close. The least recently used one is closed when
// the cache is full; all are closed with the connection.
class StatementCache {
 public:
  static constexpr std::size_t kCapacity = 64;

  StatementCache() = default;
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  ~StatementCache() { Clear(); }

  // The statement prepared for `query`, or null.
  MYSQL_STMT* Find(std::string_view query);
  // Keeps `stmt`, prepared for `query`, closing the oldest one if full.
  void Insert(std::string_view query, MYSQL_STMT* stmt);
  // Closes and forgets the statement of `query`, e.g. one the server no
  // longer knows.
  void Drop(std::string_view query);
  void Clear();
  std::size_t size() const { return by_text_.size(); }

 private:
  struct Entry {
    std::string query;
    MYSQL_STMT* stmt;
  };
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> by_text_;
};

// One connection of the pool: the client handle, its statements, and which
// of the pool's servers it is to.
struct Connection {
  Connection(MYSQL* handle, std::size_t to_server = 0) : mysql(handle), server(to_server) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    statements.Clear();  // before the handle they belong to
    mysql_close(mysql);
  }

  MYSQL* const mysql;
  const std::size_t server;
  StatementCache statements;
};

}  // namespace mysql::internal
