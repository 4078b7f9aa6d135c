#include "ruk/db/db.hpp"

#include "mysql/tx.hpp"

namespace ruk::db {

Queries Queries::WithTx(mysql::Tx& tx) const {
  return Queries(tx);
}

Queries New(DBTX& db) {
  return Queries(db);
}

}  // namespace ruk::db
