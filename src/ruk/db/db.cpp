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

}  // namespace ruk::db
