/*
 * Carries the rows and parameters of the document statements between callers and the Queries
 * methods. The records are plain aggregates without constructors, so callers can fill them by
 * position or by field name and whole rows can be compared field by field. In each record the
 * fields, the entries of `kKeys` and the columns or placeholders of the SQL stand in the same
 * order, so a change to one must be made in all three. Parameter records go in and row records
 * come out; neither checks its values. Nullable columns use mysql::NullString, whose `valid` flag
 * tells NULL from an empty text.
 */
#pragma once

// Records of the document statements (documents.cpp): quotes, invoices,
// purchase orders, order acknowledgements, packing lists and any other kind.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/datetime.hpp"
#include "mysql/value.hpp"
#include "ruk/db/enum_texts.hpp"

namespace ruk::db {

// One issued document of any kind. Its three date-times are plain times: a
// document without a PDF or e-mail yet holds the zero time (a zero date).
struct Document {
  std::int32_t ID = 0;
  // Not limited to the named kinds: a type such as "creditNote" is stored and read back as its
  // text.
  DocumentsType Type;
  // Set on insertion and left alone by UpdateDocument; the lists sort on it.
  base::DateTime Created;
  std::int32_t UserID = 0;  // the owner
  std::int32_t DocPageCount = 0;
  std::string RukReference;
  std::string PdfFilename;
  base::DateTime PdfCreatedAt;
  // Matched against users.id for the creator's name, but the user may be missing, so a value here
  // does not promise a user row.
  std::int32_t PdfCreatedByUserID = 0;
  // NULL when `valid` is false, which differs from a present but empty text; the same holds for
  // `BillTo` and `ShipTo`.
  mysql::NullString ShippingDetails;
  // Stored as the caller gives it; UpdateDocument does not raise it by itself.
  std::int32_t Revision = 0;
  mysql::NullString BillTo;
  mysql::NullString ShipTo;
  base::DateTime EmailSentAt;
  std::int32_t EmailSentByUserID = 0;

  // One key per field, in field order and spelled as the SELECT names its columns. The tests
  // compare these with the columns the server returns, so a renamed or moved column shows up
  // there.
  static constexpr std::string_view kKeys[] = {"id",
                                               "type",
                                               "created",
                                               "user_id",
                                               "doc_page_count",
                                               "ruk_reference",
                                               "pdf_filename",
                                               "pdf_created_at",
                                               "pdf_created_by_user_id",
                                               "shipping_details",
                                               "revision",
                                               "bill_to",
                                               "ship_to",
                                               "email_sent_at",
                                               "email_sent_by_user_id"};
};

// A document with its owner and its PDF's creator; their fields are null when
// the user is missing.
struct GetDocumentWithUserRow {
  // The first fifteen fields repeat Document in the same order; the eight joined user columns
  // follow.
  std::int32_t ID = 0;
  DocumentsType Type;
  base::DateTime Created;
  std::int32_t UserID = 0;  // the owner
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
  // These four come from the join on `UserID`. Without a matching user they are all null while
  // `UserID` still holds the stored number.
  mysql::NullString UserUsername;
  mysql::NullString UserFirstName;
  mysql::NullString UserLastName;
  mysql::NullString UserEmail;
  // These four come from the second join, on `PdfCreatedByUserID`, and can be null while the
  // owner's are present, or the reverse.
  mysql::NullString PdfCreatorUsername;
  mysql::NullString PdfCreatorFirstName;
  mysql::NullString PdfCreatorLastName;
  mysql::NullString PdfCreatorEmail;

  // The joined columns go by their SQL aliases, such as `user_email` and `pdf_creator_email`,
  // because both joins read the same `users` columns.
  static constexpr std::string_view kKeys[] = {"id",
                                               "type",
                                               "created",
                                               "user_id",
                                               "doc_page_count",
                                               "ruk_reference",
                                               "pdf_filename",
                                               "pdf_created_at",
                                               "pdf_created_by_user_id",
                                               "shipping_details",
                                               "revision",
                                               "bill_to",
                                               "ship_to",
                                               "email_sent_at",
                                               "email_sent_by_user_id",
                                               "user_username",
                                               "user_first_name",
                                               "user_last_name",
                                               "user_email",
                                               "pdf_creator_username",
                                               "pdf_creator_first_name",
                                               "pdf_creator_last_name",
                                               "pdf_creator_email"};
};

// A recent document with its owner's user name and a display name made of
// the kind's label and the reference.
struct GetRecentDocumentsRow {
  // A shorter row than Document: page count, addresses and the PDF and e-mail details are not
  // fetched, so showing them takes a GetDocument call with this ID.
  std::int32_t ID = 0;
  DocumentsType Type;
  base::DateTime Created;
  std::string RukReference;
  std::string PdfFilename;
  std::int32_t Revision = 0;
  // Null when `user_id` matches no user; the document is listed all the same.
  mysql::NullString CreatedByUsername;
  mysql::Value DisplayName;  // "Quote Q-1", ..., as the database delivers it

  // `display_name` is no table column but the alias of the CASE expression, so the alias and this
  // key must change together.
  static constexpr std::string_view kKeys[] = {"id",
                                               "type",
                                               "created",
                                               "ruk_reference",
                                               "pdf_filename",
                                               "revision",
                                               "created_by_username",
                                               "display_name"};
};

// There is no ID, since the database assigns it. A field left out is sent as its default: 0, an
// empty text, NULL or the zero time.
struct CreateDocumentParams {
  DocumentsType Type;
  base::DateTime Created;
  std::int32_t UserID = 0;
  std::int32_t DocPageCount = 0;
  std::string RukReference;
  std::string PdfFilename;
  // The zero time is accepted only where the server's sql_mode allows zero dates. MySQL 8's
  // default mode refuses it, and the whole insert fails with it. `EmailSentAt` behaves alike.
  base::DateTime PdfCreatedAt;
  std::int32_t PdfCreatedByUserID = 0;
  mysql::NullString ShippingDetails;
  std::int32_t Revision = 0;
  mysql::NullString BillTo;
  mysql::NullString ShipTo;
  base::DateTime EmailSentAt;
  std::int32_t EmailSentByUserID = 0;

  static constexpr std::string_view kKeys[] = {"type",
                                               "created",
                                               "user_id",
                                               "doc_page_count",
                                               "ruk_reference",
                                               "pdf_filename",
                                               "pdf_created_at",
                                               "pdf_created_by_user_id",
                                               "shipping_details",
                                               "revision",
                                               "bill_to",
                                               "ship_to",
                                               "email_sent_at",
                                               "email_sent_by_user_id"};
};

// Everything but `created`, for the document `ID`.
struct UpdateDocumentParams {
  // An update replaces every field here, so one left at its default wipes the stored value. To
  // change only the revision, read the document first and pass its other values back.
  DocumentsType Type;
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
  // Last, unlike in Document where it comes first, because the WHERE placeholder follows those of
  // the SET list.
  std::int32_t ID = 0;

  static constexpr std::string_view kKeys[] = {"type",
                                               "user_id",
                                               "doc_page_count",
                                               "ruk_reference",
                                               "pdf_filename",
                                               "pdf_created_at",
                                               "pdf_created_by_user_id",
                                               "shipping_details",
                                               "revision",
                                               "bill_to",
                                               "ship_to",
                                               "email_sent_at",
                                               "email_sent_by_user_id",
                                               "id"};
};

struct ListDocumentsParams {
  // The default 0 asks for no rows at all, so a caller must set it to get anything.
  std::int32_t Limit = 0;
  // Rows to skip, not a page number: with 20 to a page, the third page has offset 40.
  std::int32_t Offset = 0;

  static constexpr std::string_view kKeys[] = {"limit", "offset"};
};

// `Type` comes first because the WHERE placeholder precedes those of LIMIT and OFFSET.
struct ListDocumentsByTypeParams {
  DocumentsType Type;
  std::int32_t Limit = 0;
  // Counts documents of `Type` only, not of the whole table.
  std::int32_t Offset = 0;

  static constexpr std::string_view kKeys[] = {"type", "limit", "offset"};
};

}  // namespace ruk::db
