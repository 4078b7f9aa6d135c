#pragma once

// Records of the user statements (users.cpp): staff and customers' contact
// persons alike.

#include <cstdint>
#include <string>
#include <string_view>

#include "mysql/value.hpp"
#include "ruk/db/enum_texts.hpp"

namespace ruk::db {

// One user as the user statements select it. The statements share one
// select list, so their rows share this shape; each still has a row type of
// its own (the `Query` tag) so that a row cannot pass for another's.
template <typename Query>
struct UserRow {
  std::int32_t ID = 0;
  std::string Username;
  std::string FirstName;
  std::string LastName;
  std::string Email;
  UsersType Type;
  bool Enabled = false;
  mysql::NullBool Archived;  // null counts as neither active nor archived

  static constexpr std::string_view kKeys[] = {"id",    "username", "first_name", "last_name",
                                               "email", "type",     "enabled",    "archived"};
};

using GetAllUsersRow = UserRow<struct GetAllUsersQuery>;
using GetUserRow = UserRow<struct GetUserQuery>;
using GetUserByUsernameRow = UserRow<struct GetUserByUsernameQuery>;

// A new user, not archived; the contact details are the table's to fill.
struct CreateUserParams {
  std::string Username;
  std::string FirstName;
  std::string LastName;
  std::string Email;
  UsersType Type;
  bool Enabled = false;

  static constexpr std::string_view kKeys[] = {"username", "first_name", "last_name",
                                               "email",    "type",       "enabled"};
};

// Everything but `archived`, for the user `ID`.
struct UpdateUserParams {
  std::string Username;
  std::string FirstName;
  std::string LastName;
  std::string Email;
  UsersType Type;
  bool Enabled = false;
  std::int32_t ID = 0;

  static constexpr std::string_view kKeys[] = {"username", "first_name", "last_name", "email",
                                               "type",     "enabled",    "id"};
};

}  // namespace ruk::db
