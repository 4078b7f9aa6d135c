/*
 * Declares one function for each statement file, through which its SQL texts reach a common list.
 * UsersStatementTexts, for one, appends to the vector and leaves what is there alone, so one
 * vector can be passed from call to call; the statement constants themselves stay private to their
 * file.
 */
#pragma once

// Each statement file's texts, gathered by StatementTexts (db.hpp).

#include <string_view>
#include <vector>

namespace ruk::db::internal {

void AddressesStatementTexts(std::vector<std::string_view>& texts);
void AttachmentsStatementTexts(std::vector<std::string_view>& texts);
void BoxesStatementTexts(std::vector<std::string_view>& texts);
void CustomersStatementTexts(std::vector<std::string_view>& texts);
void DocumentsStatementTexts(std::vector<std::string_view>& texts);
void EnquiriesStatementTexts(std::vector<std::string_view>& texts);
void LineItemsStatementTexts(std::vector<std::string_view>& texts);
void ProductsStatementTexts(std::vector<std::string_view>& texts);
void PurchaseOrdersStatementTexts(std::vector<std::string_view>& texts);
void QuotesStatementTexts(std::vector<std::string_view>& texts);
void ReferenceStatementTexts(std::vector<std::string_view>& texts);
void UsersStatementTexts(std::vector<std::string_view>& texts);

}  // namespace ruk::db::internal
