#pragma once

// The two enumerated texts of the sales database: `documents.type` and
// `users.type`. Neither checks a value against a list: the database owns the
// set of values, and any text a column holds is carried unchanged.

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "mysql/value.hpp"

namespace ruk::db {

// The kind of a document (`documents.type`). The five constants below are
// the kinds statements rely on.
class DocumentsType {
 public:
  DocumentsType() = default;
  explicit DocumentsType(std::string_view text) : text_(text) {}

  const std::string& str() const { return text_; }

  // Takes a text or a byte string; anything else, NULL included, fails with
  // "unsupported scan type for DocumentsType: <type>".
  base::Result<void> Scan(const mysql::Value& src);
  mysql::Value ToValue() const { return text_; }

  friend bool operator==(const DocumentsType&, const DocumentsType&) = default;

 private:
  std::string text_;
};

inline const DocumentsType kDocumentsTypeQuote{"quote"};
inline const DocumentsType kDocumentsTypeInvoice{"invoice"};
inline const DocumentsType kDocumentsTypePurchaseOrder{"purchaseOrder"};
inline const DocumentsType kDocumentsTypeOrderAck{"orderAck"};
inline const DocumentsType kDocumentsTypePackingList{"packingList"};

// The kind of a user (`users.type`); the system fixes no values.
class UsersType {
 public:
  UsersType() = default;
  explicit UsersType(std::string_view text) : text_(text) {}

  const std::string& str() const { return text_; }

  // As DocumentsType::Scan, naming UsersType in its error.
  base::Result<void> Scan(const mysql::Value& src);
  mysql::Value ToValue() const { return text_; }

  friend bool operator==(const UsersType&, const UsersType&) = default;

 private:
  std::string text_;
};

}  // namespace ruk::db
