/*
 * Carries product rows out of the database and statement arguments into it, as plain aggregates
 * without behaviour. Within each record kKeys names the members in declaration order, and that
 * order is also the one of the columns or placeholders in the SQL. Adding, dropping or moving a
 * member therefore means changing its key list and the statement texts together.
 */
#pragma once

// Records of the product statements (products.cpp).

#include <cstdint>
#include <string>
#include <string_view>

#include "mysql/value.hpp"

namespace ruk::db {

// A product of a principle.
struct Product {
  std::int32_t ID = 0;
  std::int32_t PrincipleID = 0;
  std::int32_t ProductCategoryID = 0;
  std::string Title;
  std::string Description;
  // This and the next two may be NULL: a text with a flag that is true when there is a value, as
  // in {"PG-100", true}.
  mysql::NullString ModelNumber;
  mysql::NullString ModelNumberFormat;
  mysql::NullString Notes;
  bool Stock = false;
  std::string ItemCode;
  std::string ItemDescription;

  static constexpr std::string_view kKeys[] = {
      "id",          "principle_id", "product_category_id", "title",
      "description", "model_number", "model_number_format", "notes",
      "stock",       "item_code",    "item_description"};
};

struct CreateProductParams {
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

  static constexpr std::string_view kKeys[] = {
      "principle_id", "product_category_id", "title", "description",
      "model_number", "model_number_format", "notes", "stock",
      "item_code",    "item_description"};
};

struct UpdateProductParams {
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
  // Last, unlike in Product, because the UPDATE binds it in its closing WHERE.
  std::int32_t ID = 0;

  static constexpr std::string_view kKeys[] = {
      "principle_id", "product_category_id", "title", "description",
      "model_number", "model_number_format", "notes", "stock",
      "item_code",    "item_description",    "id"};
};

struct ListProductsParams {
  std::int32_t Limit = 0;
  // Counts rows, not pages: the third page of ten is Limit 10, Offset 20.
  std::int32_t Offset = 0;

  static constexpr std::string_view kKeys[] = {"limit", "offset"};
};

struct GetProductsByCategoryParams {
  std::int32_t ProductCategoryID = 0;
  std::int32_t Limit = 0;
  std::int32_t Offset = 0;

  static constexpr std::string_view kKeys[] = {"product_category_id", "limit", "offset"};
};

// A text searched anywhere in the title; `%` and `_` in it are wildcards.
struct SearchProductsByTitleParams {
  // The bare text, without surrounding wildcards, since the statement adds them.
  mysql::Value CONCAT;
  std::int32_t Limit = 0;
  std::int32_t Offset = 0;

  static constexpr std::string_view kKeys[] = {"CONCAT", "limit", "offset"};
};

}  // namespace ruk::db
