/*
 * Carries customer data between callers and the statements: Customer is a row read back, and the
 * Params structs hold the values for the placeholders. In each struct the kKeys names follow the
 * order of the fields, and that order is also the order of the columns or placeholders in the SQL.
 * A field therefore has to be added or moved in three places together: the member, kKeys and the
 * statement.
 */
#pragma once

// Records of the customer statements (customers.cpp).

#include <cstdint>
#include <string>
#include <string_view>

#include "base/datetime.hpp"
#include "mysql/value.hpp"

namespace ruk::db {

struct Customer {
  std::int32_t ID = 0;
  std::string Name;
  std::string TradingName;
  // Null when the customer has no number, which is different from an empty text.
  mysql::NullString Abn;   // the business number, looked up by value
  base::DateTime Created;  // the database's clock when the row was inserted
  std::string Notes;
  std::string DiscountPricingPolicies;
  std::string PaymentTerms;
  std::int32_t CustomerCategoryID = 0;
  std::string Url;
  std::int32_t CountryID = 0;

  static constexpr std::string_view kKeys[] = {"id",
                                               "name",
                                               "trading_name",
                                               "abn",
                                               "created",
                                               "notes",
                                               "discount_pricing_policies",
                                               "payment_terms",
                                               "customer_category_id",
                                               "url",
                                               "country_id"};
};

// A new customer; `created` is the database's to fill.
struct CreateCustomerParams {
  std::string Name;
  std::string TradingName;
  mysql::NullString Abn;
  std::string Notes;
  std::string DiscountPricingPolicies;
  std::string PaymentTerms;
  std::int32_t CustomerCategoryID = 0;
  std::string Url;
  std::int32_t CountryID = 0;

  // Has neither "id" nor "created": the INSERT doesn't list the first and fills the second with
  // NOW().
  static constexpr std::string_view kKeys[] = {
      "name",          "trading_name",         "abn", "notes",     "discount_pricing_policies",
      "payment_terms", "customer_category_id", "url", "country_id"};
};

// Replaces the whole customer except `created`. A field left at its default is written as such, an
// empty text or 0, so start from the current values when changing only one.
struct UpdateCustomerParams {
  std::string Name;
  std::string TradingName;
  mysql::NullString Abn;
  std::string Notes;
  std::string DiscountPricingPolicies;
  std::string PaymentTerms;
  std::int32_t CustomerCategoryID = 0;
  std::string Url;
  std::int32_t CountryID = 0;
  // Comes last because `WHERE id = ?` is the last placeholder of the UPDATE.
  std::int32_t ID = 0;

  static constexpr std::string_view kKeys[] = {
      "name",          "trading_name",         "abn", "notes",      "discount_pricing_policies",
      "payment_terms", "customer_category_id", "url", "country_id", "id"};
};

// With the defaults the limit is 0 and the page is empty, so a caller has to set Limit.
struct ListCustomersParams {
  std::int32_t Limit = 0;
  std::int32_t Offset = 0;

  static constexpr std::string_view kKeys[] = {"limit", "offset"};
};

// One text searched in the name (`CONCAT`) and the trading name
// (`CONCAT_2`); pass it twice to search both.
struct SearchCustomersByNameParams {
  // The SQL has a separate placeholder for each side of its OR. With "Zenith" here and "zzz" in
  // the second field, a customer known as Zenith only by trading name is not found.
  mysql::Value CONCAT;
  mysql::Value CONCAT_2;
  std::int32_t Limit = 0;
  std::int32_t Offset = 0;

  static constexpr std::string_view kKeys[] = {"CONCAT", "CONCAT_2", "limit", "offset"};
};

}  // namespace ruk::db
