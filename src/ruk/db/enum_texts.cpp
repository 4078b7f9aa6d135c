#include "ruk/db/enum_texts.hpp"

#include <fmt/format.h>

#include <variant>

namespace ruk::db {
namespace {

// Both enumerated types accept whatever text the column holds and check it
// against no list: the database owns the set of values.
base::Result<void> ScanEnumText(std::string& out, const mysql::Value& src,
                                std::string_view type_name) {
  if (const auto* text = std::get_if<std::string>(&src)) {
    out = *text;
    return {};
  }
  if (const auto* bytes = std::get_if<mysql::Bytes>(&src)) {
    out = bytes->data;
    return {};
  }
  return base::Fail(
      fmt::format("unsupported scan type for {}: {}", type_name, mysql::TypeName(src)));
}

}  // namespace

base::Result<void> DocumentsType::Scan(const mysql::Value& src) {
  return ScanEnumText(text_, src, "DocumentsType");
}

base::Result<void> UsersType::Scan(const mysql::Value& src) {
  return ScanEnumText(text_, src, "UsersType");
}

}  // namespace ruk::db
