// The product statements. Products are deleted for good and listed by title.

#include "mysql/statement_kinds.hpp"
#include "ruk/db/db.hpp"
#include "ruk/db/statement_texts.hpp"

namespace ruk::db {
namespace {

// The ten placeholders are positional and follow the member order of CreateProductParams, so a
// column moved here must move there too. The id is left to the database, and the caller reads it
// from the ExecResult.
constexpr mysql::ExecResultStmt<CreateProductParams> kCreateProduct(
    R"sql(-- name: CreateProduct :execresult
INSERT INTO products (
  principle_id, product_category_id, title, description, model_number, model_number_format,
  notes, stock, item_code, item_description
) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
)sql");

// Overwrites every column but the id, so a caller who wants to change one field must pass the
// current values of the others. The id is bound last because WHERE comes last.
constexpr mysql::ExecStmt<UpdateProductParams> kUpdateProduct(R"sql(-- name: UpdateProduct :exec
UPDATE products SET
  principle_id = ?,
  product_category_id = ?,
  title = ?,
  description = ?,
  model_number = ?,
  model_number_format = ?,
  notes = ?,
  stock = ?,
  item_code = ?,
  item_description = ?
WHERE id = ?
)sql");

// In MySQL a DELETE that matches no row is no error, and the void result carries no row count to
// tell the difference.
constexpr mysql::ExecStmt<std::int32_t> kDeleteProduct(R"sql(-- name: DeleteProduct :exec
DELETE FROM products WHERE id = ?
)sql");

// The columns stand in the member order of Product, as in the other SELECTs below.
constexpr mysql::OneStmt<Product, std::int32_t> kGetProduct(R"sql(-- name: GetProduct :one
SELECT
  id, principle_id, product_category_id, title, description, model_number, model_number_format,
  notes, stock, item_code, item_description
FROM products
WHERE id = ?
LIMIT 1
)sql");

// Several products may share an item code; LIMIT 1 keeps the answer to a single row.
constexpr mysql::OneStmt<Product, std::string> kGetProductByItemCode(
    R"sql(-- name: GetProductByItemCode :one
SELECT
  id, principle_id, product_category_id, title, description, model_number, model_number_format,
  notes, stock, item_code, item_description
FROM products
WHERE item_code = ?
LIMIT 1
)sql");

// The limit is bound before the offset: {2, 4} skips four titles and gives the next two.
constexpr mysql::ManyStmt<Product, ListProductsParams> kListProducts(
    R"sql(-- name: ListProducts :many
SELECT
  id, principle_id, product_category_id, title, description, model_number, model_number_format,
  notes, stock, item_code, item_description
FROM products
ORDER BY title
LIMIT ? OFFSET ?
)sql");

// The category takes the first placeholder, so the limit and offset move to second and third.
constexpr mysql::ManyStmt<Product, GetProductsByCategoryParams> kGetProductsByCategory(
    R"sql(-- name: GetProductsByCategory :many
SELECT
  id, principle_id, product_category_id, title, description, model_number, model_number_format,
  notes, stock, item_code, item_description
FROM products
WHERE product_category_id = ?
ORDER BY title
LIMIT ? OFFSET ?
)sql");

// The server puts the wildcards around the bound text: "gauge" becomes '%gauge%'. An empty text
// gives '%%', which matches every title that is not NULL; a NULL makes the whole pattern NULL and
// matches nothing.
constexpr mysql::ManyStmt<Product, SearchProductsByTitleParams> kSearchProductsByTitle(
    R"sql(-- name: SearchProductsByTitle :many
SELECT
  id, principle_id, product_category_id, title, description, model_number, model_number_format,
  notes, stock, item_code, item_description
FROM products
WHERE title LIKE CONCAT('%', ?, '%')
ORDER BY title
LIMIT ? OFFSET ?
)sql");

}  // namespace

base::Result<mysql::ExecResult> Queries::CreateProduct(const base::Context& ctx,
                                                       const CreateProductParams& arg) const {
  return kCreateProduct.Run(*db_, ctx, arg);
}

base::Result<void> Queries::UpdateProduct(const base::Context& ctx,
                                          const UpdateProductParams& arg) const {
  return kUpdateProduct.Run(*db_, ctx, arg);
}

base::Result<void> Queries::DeleteProduct(const base::Context& ctx, std::int32_t id) const {
  return kDeleteProduct.Run(*db_, ctx, id);
}

// An id without a row comes back as a failure, not as an empty Product.
base::Result<Product> Queries::GetProduct(const base::Context& ctx, std::int32_t id) const {
  return kGetProduct.Run(*db_, ctx, id);
}

base::Result<Product> Queries::GetProductByItemCode(const base::Context& ctx,
                                                    const std::string& itemCode) const {
  return kGetProductByItemCode.Run(*db_, ctx, itemCode);
}

base::Result<std::vector<Product>> Queries::ListProducts(const base::Context& ctx,
                                                         const ListProductsParams& arg) const {
  return kListProducts.Run(*db_, ctx, arg);
}

base::Result<std::vector<Product>> Queries::GetProductsByCategory(
    const base::Context& ctx, const GetProductsByCategoryParams& arg) const {
  return kGetProductsByCategory.Run(*db_, ctx, arg);
}

// A page past the last match is an empty vector, not a failure.
base::Result<std::vector<Product>> Queries::SearchProductsByTitle(
    const base::Context& ctx, const SearchProductsByTitleParams& arg) const {
  return kSearchProductsByTitle.Run(*db_, ctx, arg);
}

// Appends to whatever the vector already holds. A statement added above must be listed here as
// well, or its text will be absent from the collected ones.
void internal::ProductsStatementTexts(std::vector<std::string_view>& texts) {
  texts.insert(texts.end(), {
                                kCreateProduct.text(),
                                kUpdateProduct.text(),
                                kDeleteProduct.text(),
                                kGetProduct.text(),
                                kGetProductByItemCode.text(),
                                kListProducts.text(),
                                kGetProductsByCategory.text(),
                                kSearchProductsByTitle.text(),
                            });
}

}  // namespace ruk::db
