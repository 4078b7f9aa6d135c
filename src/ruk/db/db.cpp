/*
 * Binds the statement set to a pool or transaction handle, and joins the groups' statement texts
 * into one list that the check below prepares one by one.
 */
#include "ruk/db/db.hpp"

#include "mysql/tx.hpp"
#include "ruk/db/statement_texts.hpp"

namespace ruk::db {

Queries Queries::WithTx(mysql::Tx& tx) const {
  return Queries(tx);
}

Queries New(DBTX& db) {
  return Queries(db);
}

std::vector<std::string_view> StatementTexts() {
  std::vector<std::string_view> texts;
  internal::AddressesStatementTexts(texts);
  internal::AttachmentsStatementTexts(texts);
  internal::BoxesStatementTexts(texts);
  internal::CustomersStatementTexts(texts);
  internal::DocumentsStatementTexts(texts);
  internal::EnquiriesStatementTexts(texts);
  internal::LineItemsStatementTexts(texts);
  internal::ProductsStatementTexts(texts);
  internal::PurchaseOrdersStatementTexts(texts);
  internal::QuotesStatementTexts(texts);
  internal::ReferenceStatementTexts(texts);
  internal::UsersStatementTexts(texts);
  return texts;
}

std::vector<StatementFault> UnpreparedStatements(DBTX& db, const base::Context& ctx) {
  std::vector<StatementFault> faults;
  for (const std::string_view text : StatementTexts()) {
    // Any prepare error counts as a fault, whatever its cause, and the loop goes on to the next
    // text.
    if (auto prepared = db.PrepareContext(ctx, text); !prepared) {
      // Every text starts "-- name: Name :kind".
      constexpr std::string_view kHead = "-- name: ";
      const std::string_view rest = text.substr(kHead.size());
      // From "-- name: GetQuote :one", nine characters are gone and the blank at index 8 ends
      // "GetQuote". The name views the text's own characters, not the temporary list.
      faults.push_back({rest.substr(0, rest.find(' ')), prepared.error()});
    }
  }
  return faults;
}

}  // namespace ruk::db
