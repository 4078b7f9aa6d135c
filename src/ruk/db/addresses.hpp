#pragma once

// Records of the address statements (addresses.cpp): a customer's postal
// addresses, each naming its state and country by id.

#include <cstdint>
#include <string>
#include <string_view>

#include "mysql/value.hpp"

namespace ruk::db {

struct Address {
  std::int32_t ID = 0;
  std::string Name;
  std::string Address;
  std::string City;
  std::int32_t StateID = 0;
  std::int32_t CountryID = 0;
  std::int32_t CustomerID = 0;  // the customer the address belongs to
  std::string Type;             // free text to the system
  std::string Postcode;

  static constexpr std::string_view kKeys[] = {
      "id", "name", "address", "city", "state_id", "country_id", "customer_id", "type", "postcode"};
};

// An address with the names of its state and country; both are null when
// the address names a state or country that does not exist.
struct GetCustomerAddressesRow {
  std::int32_t ID = 0;
  std::string Name;
  std::string Address;
  std::string City;
  std::int32_t StateID = 0;
  std::int32_t CountryID = 0;
  std::int32_t CustomerID = 0;
  std::string Type;
  std::string Postcode;
  mysql::NullString StateName;
  mysql::NullString StateShortform;
  mysql::NullString CountryName;

  static constexpr std::string_view kKeys[] = {
      "id",          "name", "address",  "city",       "state_id",        "country_id",
      "customer_id", "type", "postcode", "state_name", "state_shortform", "country_name"};
};

struct CreateAddressParams {
  std::string Name;
  std::string Address;
  std::string City;
  std::int32_t StateID = 0;
  std::int32_t CountryID = 0;
  std::int32_t CustomerID = 0;
  std::string Type;
  std::string Postcode;

  static constexpr std::string_view kKeys[] = {"name",       "address",     "city", "state_id",
                                               "country_id", "customer_id", "type", "postcode"};
};

struct UpdateAddressParams {
  std::string Name;
  std::string Address;
  std::string City;
  std::int32_t StateID = 0;
  std::int32_t CountryID = 0;
  std::int32_t CustomerID = 0;
  std::string Type;
  std::string Postcode;
  std::int32_t ID = 0;

  static constexpr std::string_view kKeys[] = {
      "name", "address", "city", "state_id", "country_id", "customer_id", "type", "postcode", "id"};
};

struct ListAddressesParams {
  std::int32_t Limit = 0;
  std::int32_t Offset = 0;

  static constexpr std::string_view kKeys[] = {"limit", "offset"};
};

}  // namespace ruk::db
