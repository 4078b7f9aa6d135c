/*
 * Plain structs that the reference-data statements fill from rows or take as parameters. Each one
 * lists its fields in the order of the statement's columns or markers, and its kKeys names them in
 * that same order, so fields, keys and SQL have to change together. Columns that can be NULL use
 * NullString, which keeps a missing text apart from an empty one.
 */
#pragma once

// Records of the reference-data statements (reference.cpp): countries,
// principles (the suppliers whose products the office sells), states and
// the statuses of enquiries.

#include <cstdint>
#include <string>
#include <string_view>

#include "mysql/value.hpp"

namespace ruk::db {

struct Country {
  std::int32_t ID = 0;
  std::string Name;

  // Being static, this is not a field of the aggregate, so code that walks the fields sees only ID
  // and Name.
  static constexpr std::string_view kKeys[] = {"id", "name"};
};

struct Principle {
  std::int32_t ID = 0;
  std::string Name;
  mysql::NullString ShortName;
  std::int32_t Code = 0;

  static constexpr std::string_view kKeys[] = {"id", "name", "short_name", "code"};
};

struct State {
  std::int32_t ID = 0;
  std::string Name;
  mysql::NullString Shortform;
  mysql::NullString Enqform;

  static constexpr std::string_view kKeys[] = {"id", "name", "shortform", "enqform"};
};

struct Status {
  std::int32_t ID = 0;
  std::string Name;
  mysql::NullString Color;

  static constexpr std::string_view kKeys[] = {"id", "name", "color"};
};

// A status without its colour.
struct GetAllStatusesRow {
  std::int32_t ID = 0;
  std::string Name;

  static constexpr std::string_view kKeys[] = {"id", "name"};
};

// ID comes last, unlike in Country, because its marker is in the WHERE clause, after those of the
// SET list.
struct UpdateCountryParams {
  std::string Name;
  std::int32_t ID = 0;

  static constexpr std::string_view kKeys[] = {"name", "id"};
};

// Offset counts rows, not pages: the third page of 20 is Limit 20, Offset 40. A Limit left at 0
// selects nothing.
struct ListCountriesParams {
  std::int32_t Limit = 0;
  std::int32_t Offset = 0;

  static constexpr std::string_view kKeys[] = {"limit", "offset"};
};

// Has no ID, since the INSERT leaves that column out.
struct CreatePrincipleParams {
  std::string Name;
  mysql::NullString ShortName;
  std::int32_t Code = 0;

  static constexpr std::string_view kKeys[] = {"name", "short_name", "code"};
};

struct UpdatePrincipleParams {
  std::string Name;
  mysql::NullString ShortName;
  std::int32_t Code = 0;
  std::int32_t ID = 0;

  static constexpr std::string_view kKeys[] = {"name", "short_name", "code", "id"};
};

struct ListPrinciplesParams {
  std::int32_t Limit = 0;
  std::int32_t Offset = 0;

  static constexpr std::string_view kKeys[] = {"limit", "offset"};
};

struct CreateStateParams {
  std::string Name;
  mysql::NullString Shortform;
  mysql::NullString Enqform;

  static constexpr std::string_view kKeys[] = {"name", "shortform", "enqform"};
};

// A nullable text left at its default is written as NULL, so fill in all fields, not just the
// changed ones.
struct UpdateStateParams {
  std::string Name;
  mysql::NullString Shortform;
  mysql::NullString Enqform;
  std::int32_t ID = 0;

  static constexpr std::string_view kKeys[] = {"name", "shortform", "enqform", "id"};
};

struct ListStatesParams {
  std::int32_t Limit = 0;
  std::int32_t Offset = 0;

  static constexpr std::string_view kKeys[] = {"limit", "offset"};
};

struct CreateStatusParams {
  std::string Name;
  mysql::NullString Color;

  static constexpr std::string_view kKeys[] = {"name", "color"};
};

struct UpdateStatusParams {
  std::string Name;
  mysql::NullString Color;
  std::int32_t ID = 0;

  static constexpr std::string_view kKeys[] = {"name", "color", "id"};
};

struct ListStatusesParams {
  std::int32_t Limit = 0;
  std::int32_t Offset = 0;

  static constexpr std::string_view kKeys[] = {"limit", "offset"};
};

}  // namespace ruk::db
