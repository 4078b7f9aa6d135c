#pragma once

#include "mysql/querier.hpp"
#include "mysql/rows.hpp"
#include "ruk/db/models.hpp"

namespace mysql {
class Tx;
}

namespace ruk::db {

// The database handle every statement runs on: the connection pool, or a
// transaction begun on it.
using DBTX = mysql::Querier;

// What a one-row statement reports when nothing matched; test with
// `error.Is(kNoRows)`.
using mysql::kNoRows;

// The sales database's statements, one operation each, all running on one
// handle. Holds nothing but that handle and owns nothing: the pool belongs to
// start-up, a transaction to whoever began it. Safe to share when the handle
// is (the pool is; a transaction is used by one caller at a time).
//
// Operations are declared here, grouped by table, and defined with their
// statement texts in the group's source file (statement.hpp shows how).
class Queries {
 public:
  explicit Queries(DBTX& db) : db_(&db) {}

  // A Queries whose operations run in `tx`. This one stays on its own handle.
  // Beginning, committing and rolling back are the caller's.
  Queries WithTx(mysql::Tx& tx) const;

  DBTX& db() const { return *db_; }

 private:
  DBTX* db_;
};

Queries New(DBTX& db);

}  // namespace ruk::db
