#pragma once

// The sales database's table-row records and enumerated texts: plain values,
// one field per column in the table's column order, named after the column
// (`state_id` is `StateID`), whose serialised key is the column name.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/datetime.hpp"
#include "base/error.hpp"
#include "mysql/value.hpp"

namespace ruk::db {

// The kind of a document (`documents.type`). Any text the column holds is
// carried unchanged; the five constants below are the kinds statements rely
// on.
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

struct Address {
  std::int32_t ID = 0;
  std::string Name;
  std::string Address;
  std::string City;
  std::int32_t StateID = 0;
  std::int32_t CountryID = 0;
  std::int32_t CustomerID = 0;
  std::string Type;
  std::string Postcode;
};

struct Attachment {
  std::int32_t ID = 0;
  std::int32_t PrincipleID = 0;
  base::DateTime Created;
  base::DateTime Modified;
  std::string Name;
  std::string Filename;
  std::string File;
  std::string Type;
  std::int32_t Size = 0;
  std::string Description;
  bool Archived = false;
};

struct Box {
  std::int32_t ID = 0;
  std::int32_t ShipmentID = 0;
  std::string Length;
  std::string Width;
  std::string Height;
  std::string Weight;
};

struct Country {
  std::int32_t ID = 0;
  std::string Name;
};

struct Customer {
  std::int32_t ID = 0;
  std::string Name;
  std::string TradingName;
  mysql::NullString Abn;
  base::DateTime Created;
  std::string Notes;
  std::string DiscountPricingPolicies;
  std::string PaymentTerms;
  std::int32_t CustomerCategoryID = 0;
  std::string Url;
  std::int32_t CountryID = 0;
};

struct Document {
  std::int32_t ID = 0;
  DocumentsType Type;
  base::DateTime Created;
  std::int32_t UserID = 0;
  std::int32_t DocPageCount = 0;
  std::string RukReference;
  std::string PdfFilename;
  base::DateTime PdfCreatedAt;
  std::int32_t PdfCreatedByUserID = 0;
  mysql::NullString ShippingDetails;
  std::int32_t Revision = 0;
  mysql::NullString BillTo;
  mysql::NullString ShipTo;
  base::DateTime EmailSentAt;
  std::int32_t EmailSentByUserID = 0;
};

struct LineItem {
  std::int32_t ID = 0;
  std::string ItemNumber;
  bool Option = false;
  std::string Quantity;
  std::string Title;
  std::string Description;
  std::int32_t DocumentID = 0;
  mysql::NullInt32 ProductID;
  bool HasTextPrices = false;
  std::int8_t HasPrice = 0;
  mysql::NullString UnitPriceString;
  mysql::NullString GrossPriceString;
  mysql::NullInt32 CostingID;
  mysql::NullString GrossUnitPrice;
  mysql::NullString NetUnitPrice;
  mysql::NullString DiscountPercent;
  mysql::NullString DiscountAmountUnit;
  mysql::NullString DiscountAmountTotal;
  mysql::NullString GrossPrice;
  mysql::NullString NetPrice;
};

struct Principle {
  std::int32_t ID = 0;
  std::string Name;
  mysql::NullString ShortName;
  std::int32_t Code = 0;
};

struct Product {
  std::int32_t ID = 0;
  std::int32_t PrincipleID = 0;
  std::int32_t ProductCategoryID = 0;
  std::string Title;
  std::string Description;
  mysql::NullString ModelNumber;
  mysql::NullString ModelNumberFormat;
  mysql::NullString Notes;
  bool Stock = false;
  std::string ItemCode;
  std::string ItemDescription;
};

struct PurchaseOrder {
  std::int32_t ID = 0;
  base::DateTime IssueDate;
  base::DateTime DispatchDate;
  base::DateTime DateArrived;
  std::string Title;
  std::int32_t PrincipleID = 0;
  std::string PrincipleReference;
  std::int32_t DocumentID = 0;
  mysql::NullInt32 CurrencyID;
  std::string OrderedFrom;
  std::string Description;
  std::string DispatchBy;
  std::string DeliverTo;
  std::string ShippingInstructions;
  std::string JobsText;
  std::string FreightForwarderText;
  std::int32_t ParentPurchaseOrderID = 0;
};

// One reminder e-mail sent for a quote; `QuoteID` is the quote's document id.
struct QuoteReminder {
  std::int32_t ID = 0;
  std::int32_t QuoteID = 0;
  std::int32_t ReminderType = 0;
  base::DateTime DateSent;
  mysql::NullString Username;
};

struct State {
  std::int32_t ID = 0;
  std::string Name;
  mysql::NullString Shortform;
  mysql::NullString Enqform;
};

struct Status {
  std::int32_t ID = 0;
  std::string Name;
  mysql::NullString Color;
};

}  // namespace ruk::db
