#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/text_arena.hpp"
#include "mysql/querier.hpp"
#include "mysql/rows.hpp"
#include "mysql/stmt.hpp"
#include "mysql/value.hpp"
#include "ruk/db/addresses.hpp"
#include "ruk/db/attachments.hpp"
#include "ruk/db/boxes.hpp"
#include "ruk/db/customers.hpp"
#include "ruk/db/documents.hpp"
#include "ruk/db/enquiries.hpp"
#include "ruk/db/enum_texts.hpp"
#include "ruk/db/line_items.hpp"
#include "ruk/db/products.hpp"
#include "ruk/db/purchase_orders.hpp"
#include "ruk/db/quotes.hpp"
#include "ruk/db/reference.hpp"
#include "ruk/db/users.hpp"

namespace mysql {
class Tx;
}

namespace ruk::db {

// The database handle every statement runs on: the connection pool, or a
// transaction begun on it.
using DBTX = mysql::Querier;

// What a one-row statement reports when nothing matched; test with
// `error.Is(kNoRows)`.
using mysql::kNoRows;

// The sales database's statements, one operation each, all running on one
// handle. Holds nothing but that handle and owns nothing: the pool belongs to
// start-up, a transaction to whoever began it. Safe to share when the handle
// is (the pool is; a transaction is used by one caller at a time).
//
// Operations are declared here, grouped by table, and defined with their
// statement texts in the group's source file (mysql/statement_kinds.hpp
// shows how); the group's header holds its records. Every operation takes
// the call context first: when it ends, the statement in flight is aborted
// and the call reports the context's error. Lists are never null: a
// statement matching nothing gives an empty list. A one-row lookup that
// matches nothing fails with kNoRows; one that matches several gives the
// first the database delivers. An update or delete matching no row is no
// error. Searches wrap their texts as CONCAT('%', ?, '%') without escaping,
// so `%` and `_` in a text are wildcards.
class Queries {
 public:
  explicit Queries(DBTX& db) : db_(&db) {}

  // A Queries whose operations run in `tx`. This one stays on its own handle.
  // Beginning, committing and rolling back are the caller's.
  Queries WithTx(mysql::Tx& tx) const;

  DBTX& db() const { return *db_; }

  // ---- Quotes and their reminders (quotes.cpp) ----
  //
  // The listings hold only quotes of enquiries with status 5 and compare
  // `valid_until` with the server's CURRENT_DATE moved by the day count, which
  // is handed to the client as given.

  // Last day from today through today + dateADD days, soonest first.
  base::Result<std::vector<GetExpiringSoonQuotesRow>> GetExpiringSoonQuotes(
      const base::Context& ctx, const mysql::Value& dateADD) const;
  // Last day exactly today + dateADD days.
  base::Result<std::vector<GetExpiringSoonQuotesOnDayRow>> GetExpiringSoonQuotesOnDay(
      const base::Context& ctx, const mysql::Value& dateADD) const;
  // Last day from today - dateSUB days through yesterday, most recent first.
  base::Result<std::vector<GetRecentlyExpiredQuotesRow>> GetRecentlyExpiredQuotes(
      const base::Context& ctx, const mysql::Value& dateSUB) const;
  // Last day exactly today - dateSUB days, and before today.
  base::Result<std::vector<GetRecentlyExpiredQuotesOnDayRow>> GetRecentlyExpiredQuotesOnDay(
      const base::Context& ctx, const mysql::Value& dateSUB) const;
  // The same four listings with rows that view their text, kept in `text`.
  base::Result<std::vector<GetExpiringSoonQuotesRowView>> GetExpiringSoonQuotes(
      const base::Context& ctx, const mysql::Value& dateADD, base::TextArena& text) const;
  base::Result<std::vector<GetExpiringSoonQuotesOnDayRowView>> GetExpiringSoonQuotesOnDay(
      const base::Context& ctx, const mysql::Value& dateADD, base::TextArena& text) const;
  base::Result<std::vector<GetRecentlyExpiredQuotesRowView>> GetRecentlyExpiredQuotes(
      const base::Context& ctx, const mysql::Value& dateSUB, base::TextArena& text) const;
  base::Result<std::vector<GetRecentlyExpiredQuotesOnDayRowView>> GetRecentlyExpiredQuotesOnDay(
      const base::Context& ctx, const mysql::Value& dateSUB, base::TextArena& text) const;
  // The reminders of one kind recorded for a quote, oldest first.
  base::Result<std::vector<QuoteReminder>> GetQuoteRemindersByType(
      const base::Context& ctx, const GetQuoteRemindersByTypeParams& arg) const;
  // Records a reminder; checks nothing, so the same kind may be stored twice.
  base::Result<mysql::ExecResult> InsertQuoteReminder(const base::Context& ctx,
                                                      const InsertQuoteReminderParams& arg) const;

  // ---- Enquiries (enquiries.cpp) ----
  base::Result<void> ArchiveEnquiry(const base::Context& ctx, std::int32_t id) const;
  base::Result<void> UnarchiveEnquiry(const base::Context& ctx, std::int32_t id) const;
  // Active enquiries.
  base::Result<std::int64_t> CountEnquiries(const base::Context& ctx) const;
  // Enquiries, archived ones included, by principle code (not principle id).
  base::Result<std::int64_t> CountEnquiriesByPrinciple(const base::Context& ctx,
                                                       std::int32_t principleCode) const;
  // As CountEnquiriesByPrinciple, within one state.
  base::Result<std::int64_t> CountEnquiriesByPrincipleAndState(
      const base::Context& ctx, const CountEnquiriesByPrincipleAndStateParams& arg) const;
  // Active enquiries of one status.
  base::Result<std::int64_t> CountEnquiriesByStatus(const base::Context& ctx,
                                                    std::int32_t statusID) const;
  // Stores `created` and `archived` as given; nothing comes from a clock.
  base::Result<mysql::ExecResult> CreateEnquiry(const base::Context& ctx,
                                                const CreateEnquiryParams& arg) const;
  base::Result<void> UpdateEnquiry(const base::Context& ctx, const UpdateEnquiryParams& arg) const;
  base::Result<void> MarkEnquirySubmitted(const base::Context& ctx,
                                          const MarkEnquirySubmittedParams& arg) const;
  base::Result<void> UpdateEnquiryStatus(const base::Context& ctx,
                                         const UpdateEnquiryStatusParams& arg) const;
  // Archived or not.
  base::Result<GetEnquiryRow> GetEnquiry(const base::Context& ctx, std::int32_t id) const;
  base::Result<std::vector<ListEnquiriesRow>> ListEnquiries(const base::Context& ctx,
                                                            const ListEnquiriesParams& arg) const;
  base::Result<std::vector<ListArchivedEnquiriesRow>> ListArchivedEnquiries(
      const base::Context& ctx, const ListArchivedEnquiriesParams& arg) const;
  base::Result<std::vector<GetEnquiriesByCustomerRow>> GetEnquiriesByCustomer(
      const base::Context& ctx, const GetEnquiriesByCustomerParams& arg) const;
  // The enquiries a user owns.
  base::Result<std::vector<GetEnquiriesByUserRow>> GetEnquiriesByUser(
      const base::Context& ctx, const GetEnquiriesByUserParams& arg) const;
  // A contact that does not exist has no name to match.
  base::Result<std::vector<SearchEnquiriesRow>> SearchEnquiries(
      const base::Context& ctx, const SearchEnquiriesParams& arg) const;

  // ---- Customers (customers.cpp) ----
  // `created` is the database's NOW().
  base::Result<mysql::ExecResult> CreateCustomer(const base::Context& ctx,
                                                 const CreateCustomerParams& arg) const;
  base::Result<void> UpdateCustomer(const base::Context& ctx,
                                    const UpdateCustomerParams& arg) const;
  base::Result<void> DeleteCustomer(const base::Context& ctx, std::int32_t id) const;
  base::Result<Customer> GetCustomer(const base::Context& ctx, std::int32_t id) const;
  // A null ABN matches no customer, not even those without one.
  base::Result<Customer> GetCustomerByABN(const base::Context& ctx,
                                          const mysql::NullString& abn) const;
  base::Result<std::vector<Customer>> ListCustomers(const base::Context& ctx,
                                                    const ListCustomersParams& arg) const;
  // A customer matching both ways is listed once.
  base::Result<std::vector<Customer>> SearchCustomersByName(
      const base::Context& ctx, const SearchCustomersByNameParams& arg) const;

  // ---- Addresses (addresses.cpp) ----
  base::Result<mysql::ExecResult> CreateAddress(const base::Context& ctx,
                                                const CreateAddressParams& arg) const;
  base::Result<void> UpdateAddress(const base::Context& ctx, const UpdateAddressParams& arg) const;
  base::Result<void> DeleteAddress(const base::Context& ctx, std::int32_t id) const;
  base::Result<Address> GetAddress(const base::Context& ctx, std::int32_t id) const;
  base::Result<std::vector<Address>> ListAddresses(const base::Context& ctx,
                                                   const ListAddressesParams& arg) const;
  base::Result<std::vector<Address>> ListAddressesByCustomer(const base::Context& ctx,
                                                             std::int32_t customerID) const;
  // With the names of their state and country, null where those are missing.
  base::Result<std::vector<GetCustomerAddressesRow>> GetCustomerAddresses(
      const base::Context& ctx, std::int32_t customerID) const;

  // ---- Reference data: countries, principles, states, statuses (reference.cpp) ----
  base::Result<std::vector<Country>> GetAllCountries(const base::Context& ctx) const;
  base::Result<mysql::ExecResult> CreateCountry(const base::Context& ctx,
                                                const std::string& name) const;
  base::Result<void> UpdateCountry(const base::Context& ctx, const UpdateCountryParams& arg) const;
  base::Result<void> DeleteCountry(const base::Context& ctx, std::int32_t id) const;
  base::Result<Country> GetCountry(const base::Context& ctx, std::int32_t id) const;
  base::Result<std::vector<Country>> ListCountries(const base::Context& ctx,
                                                   const ListCountriesParams& arg) const;
  // At most the first 10 by name; `%` and `_` in the text are wildcards.
  base::Result<std::vector<Country>> SearchCountriesByName(const base::Context& ctx,
                                                           const mysql::Value& concat) const;
  base::Result<std::vector<Principle>> GetAllPrinciples(const base::Context& ctx) const;
  base::Result<mysql::ExecResult> CreatePrinciple(const base::Context& ctx,
                                                  const CreatePrincipleParams& arg) const;
  base::Result<void> UpdatePrinciple(const base::Context& ctx,
                                     const UpdatePrincipleParams& arg) const;
  base::Result<Principle> GetPrinciple(const base::Context& ctx, std::int32_t id) const;
  base::Result<std::vector<Principle>> ListPrinciples(const base::Context& ctx,
                                                      const ListPrinciplesParams& arg) const;
  // A principle's products by title.
  base::Result<std::vector<Product>> GetPrincipleProducts(const base::Context& ctx,
                                                          std::int32_t principleID) const;
  base::Result<std::vector<State>> GetAllStates(const base::Context& ctx) const;
  base::Result<mysql::ExecResult> CreateState(const base::Context& ctx,
                                              const CreateStateParams& arg) const;
  base::Result<void> UpdateState(const base::Context& ctx, const UpdateStateParams& arg) const;
  base::Result<void> DeleteState(const base::Context& ctx, std::int32_t id) const;
  base::Result<State> GetState(const base::Context& ctx, std::int32_t id) const;
  base::Result<std::vector<State>> ListStates(const base::Context& ctx,
                                              const ListStatesParams& arg) const;
  // Without their colours.
  base::Result<std::vector<GetAllStatusesRow>> GetAllStatuses(const base::Context& ctx) const;
  base::Result<mysql::ExecResult> CreateStatus(const base::Context& ctx,
                                               const CreateStatusParams& arg) const;
  base::Result<void> UpdateStatus(const base::Context& ctx, const UpdateStatusParams& arg) const;
  base::Result<void> DeleteStatus(const base::Context& ctx, std::int32_t id) const;
  base::Result<Status> GetStatus(const base::Context& ctx, std::int32_t id) const;
  base::Result<std::vector<Status>> ListStatuses(const base::Context& ctx,
                                                 const ListStatusesParams& arg) const;

  // ---- Documents (documents.cpp) ----
  base::Result<std::int64_t> CountDocuments(const base::Context& ctx) const;
  base::Result<std::int64_t> CountDocumentsByType(const base::Context& ctx,
                                                  const DocumentsType& type_) const;
  // `created` comes from the caller.
  base::Result<mysql::ExecResult> CreateDocument(const base::Context& ctx,
                                                 const CreateDocumentParams& arg) const;
  base::Result<void> UpdateDocument(const base::Context& ctx,
                                    const UpdateDocumentParams& arg) const;
  // Leaves the document's line items in place.
  base::Result<void> DeleteDocument(const base::Context& ctx, std::int32_t id) const;
  base::Result<Document> GetDocument(const base::Context& ctx, std::int32_t id) const;
  // With its owner and its PDF's creator, null where those users are missing.
  base::Result<GetDocumentWithUserRow> GetDocumentWithUser(const base::Context& ctx,
                                                           std::int32_t id) const;
  // The newest `limit` documents, each with a display name such as
  // "Quote Q-1" (another kind shows its type text, a blank and the reference).
  base::Result<std::vector<GetRecentDocumentsRow>> GetRecentDocuments(const base::Context& ctx,
                                                                      std::int32_t limit) const;
  base::Result<std::vector<Document>> ListDocuments(const base::Context& ctx,
                                                    const ListDocumentsParams& arg) const;
  base::Result<std::vector<Document>> ListDocumentsByType(
      const base::Context& ctx, const ListDocumentsByTypeParams& arg) const;

  // ---- Line items (line_items.cpp) ----
  base::Result<mysql::ExecResult> CreateLineItem(const base::Context& ctx,
                                                 const CreateLineItemParams& arg) const;
  base::Result<void> UpdateLineItem(const base::Context& ctx,
                                    const UpdateLineItemParams& arg) const;
  base::Result<void> UpdateLineItemPrices(const base::Context& ctx,
                                          const UpdateLineItemPricesParams& arg) const;
  base::Result<void> DeleteLineItem(const base::Context& ctx, std::int32_t id) const;
  base::Result<LineItem> GetLineItem(const base::Context& ctx, std::int32_t id) const;
  base::Result<std::vector<LineItem>> ListLineItems(const base::Context& ctx,
                                                    const ListLineItemsParams& arg) const;
  base::Result<std::vector<LineItem>> ListLineItemsByDocument(const base::Context& ctx,
                                                              std::int32_t documentID) const;
  // A document's lines with their products' titles and model numbers.
  base::Result<std::vector<GetLineItemsTableRow>> GetLineItemsTable(const base::Context& ctx,
                                                                    std::int32_t documentID) const;
  // A null id matches no line, not even those without a product.
  base::Result<std::vector<LineItem>> GetLineItemsByProduct(
      const base::Context& ctx, const mysql::NullInt32& productID) const;
  // The document's highest item number as the database delivers it; 0 without
  // lines.
  base::Result<mysql::Value> GetMaxItemNumber(const base::Context& ctx,
                                              std::int32_t documentID) const;

  // ---- Products (products.cpp) ----
  base::Result<mysql::ExecResult> CreateProduct(const base::Context& ctx,
                                                const CreateProductParams& arg) const;
  base::Result<void> UpdateProduct(const base::Context& ctx, const UpdateProductParams& arg) const;
  base::Result<void> DeleteProduct(const base::Context& ctx, std::int32_t id) const;
  base::Result<Product> GetProduct(const base::Context& ctx, std::int32_t id) const;
  // The first match when several products share the code.
  base::Result<Product> GetProductByItemCode(const base::Context& ctx,
                                             const std::string& itemCode) const;
  base::Result<std::vector<Product>> ListProducts(const base::Context& ctx,
                                                  const ListProductsParams& arg) const;
  base::Result<std::vector<Product>> GetProductsByCategory(
      const base::Context& ctx, const GetProductsByCategoryParams& arg) const;
  base::Result<std::vector<Product>> SearchProductsByTitle(
      const base::Context& ctx, const SearchProductsByTitleParams& arg) const;

  // ---- Purchase orders (purchase_orders.cpp) ----
  base::Result<mysql::ExecResult> CreatePurchaseOrder(const base::Context& ctx,
                                                      const CreatePurchaseOrderParams& arg) const;
  base::Result<void> UpdatePurchaseOrder(const base::Context& ctx,
                                         const UpdatePurchaseOrderParams& arg) const;
  base::Result<void> DeletePurchaseOrder(const base::Context& ctx, std::int32_t id) const;
  base::Result<PurchaseOrder> GetPurchaseOrder(const base::Context& ctx, std::int32_t id) const;
  // The first match when several orders share the document.
  base::Result<PurchaseOrder> GetPurchaseOrderByDocumentID(const base::Context& ctx,
                                                           std::int32_t documentID) const;
  base::Result<std::vector<PurchaseOrder>> GetPurchaseOrderRevisions(
      const base::Context& ctx, std::int32_t parentPurchaseOrderID) const;
  base::Result<std::vector<PurchaseOrder>> ListPurchaseOrders(
      const base::Context& ctx, const ListPurchaseOrdersParams& arg) const;
  base::Result<std::vector<PurchaseOrder>> GetPurchaseOrdersByPrinciple(
      const base::Context& ctx, const GetPurchaseOrdersByPrincipleParams& arg) const;
  base::Result<std::vector<PurchaseOrder>> SearchPurchaseOrdersByTitle(
      const base::Context& ctx, const SearchPurchaseOrdersByTitleParams& arg) const;

  // ---- Attachments (attachments.cpp) ----
  base::Result<mysql::ExecResult> CreateAttachment(const base::Context& ctx,
                                                   const CreateAttachmentParams& arg) const;
  base::Result<void> UpdateAttachment(const base::Context& ctx,
                                      const UpdateAttachmentParams& arg) const;
  // Archives the attachment; the row stays.
  base::Result<void> DeleteAttachment(const base::Context& ctx, std::int32_t id) const;
  // Archived or not.
  base::Result<Attachment> GetAttachment(const base::Context& ctx, std::int32_t id) const;
  base::Result<std::vector<Attachment>> ListAttachments(const base::Context& ctx,
                                                        const ListAttachmentsParams& arg) const;
  base::Result<std::vector<Attachment>> ListArchivedAttachments(
      const base::Context& ctx, const ListArchivedAttachmentsParams& arg) const;
  base::Result<std::vector<Attachment>> ListAttachmentsByPrinciple(const base::Context& ctx,
                                                                   std::int32_t principleID) const;

  // ---- Boxes (boxes.cpp) ----
  base::Result<mysql::ExecResult> CreateBox(const base::Context& ctx,
                                            const CreateBoxParams& arg) const;
  base::Result<void> UpdateBox(const base::Context& ctx, const UpdateBoxParams& arg) const;
  base::Result<void> DeleteBox(const base::Context& ctx, std::int32_t id) const;
  base::Result<Box> GetBox(const base::Context& ctx, std::int32_t id) const;
  base::Result<std::vector<Box>> ListBoxes(const base::Context& ctx,
                                           const ListBoxesParams& arg) const;
  base::Result<std::vector<Box>> ListBoxesByShipment(const base::Context& ctx,
                                                     std::int32_t shipmentID) const;

  // ---- Users (users.cpp) ----
  base::Result<mysql::ExecResult> CreateUser(const base::Context& ctx,
                                             const CreateUserParams& arg) const;
  base::Result<void> UpdateUser(const base::Context& ctx, const UpdateUserParams& arg) const;
  base::Result<void> ArchiveUser(const base::Context& ctx, std::int32_t id) const;
  base::Result<void> UnarchiveUser(const base::Context& ctx, std::int32_t id) const;
  // Archived or not.
  base::Result<GetUserRow> GetUser(const base::Context& ctx, std::int32_t id) const;
  // An active user; the first the database delivers when several share the name.
  base::Result<GetUserByUsernameRow> GetUserByUsername(const base::Context& ctx,
                                                       const std::string& username) const;
  // Active users by name.
  base::Result<std::vector<GetAllUsersRow>> GetAllUsers(const base::Context& ctx) const;

 private:
  DBTX* db_;
};

Queries New(DBTX& db);

// The text of every statement of Queries (118), for checking them against a
// database without running them.
std::vector<std::string_view> StatementTexts();

// A statement of Queries that the database does not take, with its reason.
struct StatementFault {
  std::string_view name;  // as the statement names itself ("GetQuote")
  base::Error error;
};

// Prepares every statement of Queries on `db`, running none: the ones the
// live schema (a column dropped or renamed) or the user's grants do not
// allow.
std::vector<StatementFault> UnpreparedStatements(DBTX& db, const base::Context& ctx);

}  // namespace ruk::db
