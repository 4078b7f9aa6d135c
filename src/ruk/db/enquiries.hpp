/*
 * Plain value types that carry arguments into the enquiry statements and rows back out of them.
 * Parameter types keep their fields in the order of the statement's `?` placeholders, and row
 * types in the order of its select list. Each type also has a `kKeys` array naming its fields in
 * that same order, so a field and its key are tied by position alone. A column added, removed or
 * moved therefore has to change in the SQL text, the fields and the keys together. The types hold
 * no logic and check no values.
 */
#pragma once

// Records of the enquiry statements (enquiries.cpp). An enquiry row carries
// the enquiry's own columns, then the names of its owner, customer, contact
// person, status and principle; those come from LEFT JOINs and are null when
// the row they name is missing.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/datetime.hpp"
#include "mysql/value.hpp"

namespace ruk::db {

// One enquiry as the enquiry lists select it. The lists share one select
// list, so their rows share this shape; each list still has a row type of
// its own (the `Listing` tag) so that a row cannot pass for another list's.
template <typename Listing>
struct EnquiryListRow {
  // The lists sort on this, highest first, so it also decides the page a row falls on.
  std::int32_t ID = 0;
  base::DateTime Created;
  // Null while no submitted time is set, either because none was written or because a null was
  // written over it.
  mysql::NullTime Submitted;
  std::string Title;
  std::int32_t UserID = 0;
  std::int32_t CustomerID = 0;
  // Read as stored, but no join uses it: the contact's name is found through `ContactUserID`.
  std::int32_t ContactID = 0;
  // Points into the same `users` table as `UserID`, which is why the query joins that table twice,
  // under the aliases `u` and `contact`.
  std::int32_t ContactUserID = 0;
  // The lists give state and country as ids only; their names are joined for GetEnquiryRow alone.
  std::int32_t StateID = 0;
  std::int32_t CountryID = 0;
  // The id that the principle's name and short name are joined on. `PrincipleCode` is a separate
  // column and plays no part in that join.
  std::int32_t PrincipleID = 0;
  std::int32_t StatusID = 0;
  std::string Comments;
  // The value that CountEnquiriesByPrinciple and CountEnquiriesByPrincipleAndState filter on.
  std::int32_t PrincipleCode = 0;
  bool Gst = false;
  // Nullable, unlike the other ids here, so an enquiry without a billing address is told apart
  // from one that holds the id 0.
  mysql::NullInt32 BillingAddressID;
  mysql::NullInt32 ShippingAddressID;
  bool Posted = false;
  // This and the next three counters are read from the enquiry's own row, not counted by the
  // query. The insert and updates in enquiries.cpp don't write them.
  std::int32_t EmailCount = 0;
  std::int32_t InvoiceCount = 0;
  std::int32_t JobCount = 0;
  std::int32_t QuoteCount = 0;
  // A number rather than a bool: the lists test for exactly 0 or exactly 1, so a row holding 2
  // would be in neither the active nor the archived list.
  std::int8_t Archived = 0;
  // Null when `UserID` matches no user; the id itself is still filled, so the row can show which
  // user it named.
  mysql::NullString UserFirstName;
  mysql::NullString UserLastName;
  mysql::NullString CustomerName;
  // Comes from the user that `ContactUserID` names, not from the customer.
  mysql::NullString ContactFirstName;
  mysql::NullString ContactLastName;
  mysql::NullString StatusName;
  mysql::NullString PrincipleName;
  mysql::NullString PrincipleShortName;

  // 31 keys for 31 fields, matched by position: `kKeys[4]` is "user_id" for `UserID`, and
  // `kKeys[28]` is "status_name" for `StatusName`. Two swapped keys would still compile and would
  // label each value with the other's name.
  static constexpr std::string_view kKeys[] = {"id",
                                               "created",
                                               "submitted",
                                               "title",
                                               "user_id",
                                               "customer_id",
                                               "contact_id",
                                               "contact_user_id",
                                               "state_id",
                                               "country_id",
                                               "principle_id",
                                               "status_id",
                                               "comments",
                                               "principle_code",
                                               "gst",
                                               "billing_address_id",
                                               "shipping_address_id",
                                               "posted",
                                               "email_count",
                                               "invoice_count",
                                               "job_count",
                                               "quote_count",
                                               "archived",
                                               "user_first_name",
                                               "user_last_name",
                                               "customer_name",
                                               "contact_first_name",
                                               "contact_last_name",
                                               "status_name",
                                               "principle_name",
                                               "principle_short_name"};
};

using GetEnquiriesByCustomerRow = EnquiryListRow<struct GetEnquiriesByCustomerListing>;
using GetEnquiriesByUserRow = EnquiryListRow<struct GetEnquiriesByUserListing>;
using ListArchivedEnquiriesRow = EnquiryListRow<struct ListArchivedEnquiriesListing>;
using SearchEnquiriesRow = EnquiryListRow<struct SearchEnquiriesListing>;

// An enquiry list row with the contact person's e-mail address and phones.
struct ListEnquiriesRow {
  // The fields down to `ContactLastName` repeat EnquiryListRow, since both select the same leading
  // columns; a change to those columns has to be made in both types and in GetEnquiryRow.
  std::int32_t ID = 0;
  base::DateTime Created;
  mysql::NullTime Submitted;
  std::string Title;
  std::int32_t UserID = 0;
  std::int32_t CustomerID = 0;
  std::int32_t ContactID = 0;
  std::int32_t ContactUserID = 0;
  std::int32_t StateID = 0;
  std::int32_t CountryID = 0;
  std::int32_t PrincipleID = 0;
  std::int32_t StatusID = 0;
  std::string Comments;
  std::int32_t PrincipleCode = 0;
  bool Gst = false;
  mysql::NullInt32 BillingAddressID;
  mysql::NullInt32 ShippingAddressID;
  bool Posted = false;
  std::int32_t EmailCount = 0;
  std::int32_t InvoiceCount = 0;
  std::int32_t JobCount = 0;
  std::int32_t QuoteCount = 0;
  // 0 in each row ListEnquiries returns, because its query keeps only enquiries with that value.
  std::int8_t Archived = 0;
  mysql::NullString UserFirstName;
  mysql::NullString UserLastName;
  mysql::NullString CustomerName;
  mysql::NullString ContactFirstName;
  mysql::NullString ContactLastName;
  // The five contact details stand here, ahead of the status name, because the query selects them
  // there. That break in the middle is why this row can't simply be EnquiryListRow with fields
  // added at the end. They come from the joined user and are null when that user is missing.
  mysql::NullString ContactEmail;
  mysql::NullString ContactMobile;
  mysql::NullString ContactDirectPhone;
  mysql::NullString ContactPhone;
  mysql::NullString ContactPhoneExtension;
  mysql::NullString StatusName;
  mysql::NullString PrincipleName;
  mysql::NullString PrincipleShortName;

  // 36 keys. The five contact keys take places 28 to 32, so "status_name" is at 33 here and not at
  // 28 as in EnquiryListRow; don't carry a position over from one type to the other.
  static constexpr std::string_view kKeys[] = {"id",
                                               "created",
                                               "submitted",
                                               "title",
                                               "user_id",
                                               "customer_id",
                                               "contact_id",
                                               "contact_user_id",
                                               "state_id",
                                               "country_id",
                                               "principle_id",
                                               "status_id",
                                               "comments",
                                               "principle_code",
                                               "gst",
                                               "billing_address_id",
                                               "shipping_address_id",
                                               "posted",
                                               "email_count",
                                               "invoice_count",
                                               "job_count",
                                               "quote_count",
                                               "archived",
                                               "user_first_name",
                                               "user_last_name",
                                               "customer_name",
                                               "contact_first_name",
                                               "contact_last_name",
                                               "contact_email",
                                               "contact_mobile",
                                               "contact_direct_phone",
                                               "contact_phone",
                                               "contact_phone_extension",
                                               "status_name",
                                               "principle_name",
                                               "principle_short_name"};
};

// One enquiry with its contact details and the names of its state and country.
struct GetEnquiryRow {
  // The value the caller asked for, since the query selects on it; the id is the only condition.
  std::int32_t ID = 0;
  base::DateTime Created;
  mysql::NullTime Submitted;
  std::string Title;
  std::int32_t UserID = 0;
  std::int32_t CustomerID = 0;
  std::int32_t ContactID = 0;
  std::int32_t ContactUserID = 0;
  // Joined to `states` for this row, so a state id that matches nothing shows up as a null
  // `StateName` beside a filled id.
  std::int32_t StateID = 0;
  std::int32_t CountryID = 0;
  std::int32_t PrincipleID = 0;
  std::int32_t StatusID = 0;
  std::string Comments;
  std::int32_t PrincipleCode = 0;
  bool Gst = false;
  mysql::NullInt32 BillingAddressID;
  mysql::NullInt32 ShippingAddressID;
  bool Posted = false;
  std::int32_t EmailCount = 0;
  std::int32_t InvoiceCount = 0;
  std::int32_t JobCount = 0;
  std::int32_t QuoteCount = 0;
  // Can be 0 or 1 here, as GetEnquiry doesn't filter on it. A caller that wants active enquiries
  // only has to test this field.
  std::int8_t Archived = 0;
  mysql::NullString UserFirstName;
  mysql::NullString UserLastName;
  mysql::NullString CustomerName;
  mysql::NullString ContactFirstName;
  mysql::NullString ContactLastName;
  mysql::NullString ContactEmail;
  mysql::NullString ContactMobile;
  mysql::NullString ContactDirectPhone;
  mysql::NullString ContactPhone;
  mysql::NullString ContactPhoneExtension;
  mysql::NullString StatusName;
  mysql::NullString PrincipleName;
  mysql::NullString PrincipleShortName;
  // The state and country names close the row because their select piece is added after the
  // principle's short name. They are null when the id matches no row.
  mysql::NullString StateName;
  mysql::NullString StateShortform;
  mysql::NullString CountryName;

  // 39 keys: the 36 of ListEnquiriesRow in the same places, then the state's name, its short form
  // and the country's name at 36 to 38.
  static constexpr std::string_view kKeys[] = {"id",
                                               "created",
                                               "submitted",
                                               "title",
                                               "user_id",
                                               "customer_id",
                                               "contact_id",
                                               "contact_user_id",
                                               "state_id",
                                               "country_id",
                                               "principle_id",
                                               "status_id",
                                               "comments",
                                               "principle_code",
                                               "gst",
                                               "billing_address_id",
                                               "shipping_address_id",
                                               "posted",
                                               "email_count",
                                               "invoice_count",
                                               "job_count",
                                               "quote_count",
                                               "archived",
                                               "user_first_name",
                                               "user_last_name",
                                               "customer_name",
                                               "contact_first_name",
                                               "contact_last_name",
                                               "contact_email",
                                               "contact_mobile",
                                               "contact_direct_phone",
                                               "contact_phone",
                                               "contact_phone_extension",
                                               "status_name",
                                               "principle_name",
                                               "principle_short_name",
                                               "state_name",
                                               "state_shortform",
                                               "country_name"};
};

// A new enquiry; `submitted` and the four counters are the table's to fill.
struct CreateEnquiryParams {
  // Supplied by the caller: the insert writes this value as it stands and doesn't ask the database
  // for the current time.
  base::DateTime Created;
  std::string Title;
  std::int32_t UserID = 0;
  std::int32_t CustomerID = 0;
  // Stored next to `ContactUserID` and independent of it. The joined contact name depends on the
  // latter, so setting this field alone leaves the name null if the other matches no user.
  std::int32_t ContactID = 0;
  std::int32_t ContactUserID = 0;
  std::int32_t StateID = 0;
  std::int32_t CountryID = 0;
  // Set this and `PrincipleCode` to agree: the insert stores both as given, and while names follow
  // the id, the counts follow the code.
  std::int32_t PrincipleID = 0;
  std::int32_t StatusID = 0;
  std::string Comments;
  std::int32_t PrincipleCode = 0;
  bool Gst = false;
  // Left unset, the address is stored as NULL, not as 0.
  mysql::NullInt32 BillingAddressID;
  mysql::NullInt32 ShippingAddressID;
  bool Posted = false;
  // The default 0 makes the new enquiry active; with 1 it starts in the archived list and is left
  // out of the active ones.
  std::int8_t Archived = 0;

  // Same order as the INSERT's column list: "principle_id" is the ninth key, for the ninth column
  // and the ninth placeholder.
  static constexpr std::string_view kKeys[] = {"created",
                                               "title",
                                               "user_id",
                                               "customer_id",
                                               "contact_id",
                                               "contact_user_id",
                                               "state_id",
                                               "country_id",
                                               "principle_id",
                                               "status_id",
                                               "comments",
                                               "principle_code",
                                               "gst",
                                               "billing_address_id",
                                               "shipping_address_id",
                                               "posted",
                                               "archived"};
};

// Everything but `created`, `archived` and the counters, for the enquiry `ID`.
struct UpdateEnquiryParams {
  // Every field is written, so one left at its default replaces the stored value: an unset `Title`
  // blanks the title, and an unset `StatusID` stores 0.
  std::string Title;
  std::int32_t UserID = 0;
  std::int32_t CustomerID = 0;
  std::int32_t ContactID = 0;
  std::int32_t ContactUserID = 0;
  std::int32_t StateID = 0;
  std::int32_t CountryID = 0;
  std::int32_t PrincipleID = 0;
  std::int32_t StatusID = 0;
  std::string Comments;
  std::int32_t PrincipleCode = 0;
  bool Gst = false;
  mysql::NullInt32 BillingAddressID;
  mysql::NullInt32 ShippingAddressID;
  bool Posted = false;
  // Null here erases a submitted time that MarkEnquirySubmitted stored earlier, so pass the
  // current value back when it should stay.
  mysql::NullTime Submitted;
  // Last because `WHERE id = ?` is the last placeholder. It picks the enquiry and is never itself
  // changed.
  std::int32_t ID = 0;

  // 16 column keys in the order of the SET list, then "id" at place 16 for the WHERE clause.
  static constexpr std::string_view kKeys[] = {"title",
                                               "user_id",
                                               "customer_id",
                                               "contact_id",
                                               "contact_user_id",
                                               "state_id",
                                               "country_id",
                                               "principle_id",
                                               "status_id",
                                               "comments",
                                               "principle_code",
                                               "gst",
                                               "billing_address_id",
                                               "shipping_address_id",
                                               "posted",
                                               "submitted",
                                               "id"};
};

// A null `Submitted` clears the time.
struct MarkEnquirySubmittedParams {
  // The time comes from the caller; `Posted` is a separate column that this update leaves alone.
  mysql::NullTime Submitted;
  std::int32_t ID = 0;

  static constexpr std::string_view kKeys[] = {"submitted", "id"};
};

// Both fields are plain 32-bit numbers, so the compiler can't catch a swap: `{3, 17}` gives
// enquiry 17 the status 3, while `{17, 3}` gives enquiry 3 the status 17.
struct UpdateEnquiryStatusParams {
  std::int32_t StatusID = 0;
  std::int32_t ID = 0;

  static constexpr std::string_view kKeys[] = {"status_id", "id"};
};

// A row must match both values, so the result is at most what CountEnquiriesByPrinciple gives for
// the same code. For code 2 in state 5, pass `{2, 5}`.
struct CountEnquiriesByPrincipleAndStateParams {
  std::int32_t PrincipleCode = 0;
  std::int32_t StateID = 0;

  static constexpr std::string_view kKeys[] = {"principle_code", "state_id"};
};

// The default limit of 0 asks for no rows at all, so a caller has to set it. The offset counts
// rows, not pages.
struct ListEnquiriesParams {
  std::int32_t Limit = 0;
  std::int32_t Offset = 0;

  static constexpr std::string_view kKeys[] = {"limit", "offset"};
};

// The same fields as ListEnquiriesParams, yet a separate type, so arguments built for the active
// list can't be passed to the archived one by mistake.
struct ListArchivedEnquiriesParams {
  std::int32_t Limit = 0;
  std::int32_t Offset = 0;

  static constexpr std::string_view kKeys[] = {"limit", "offset"};
};

// The customer precedes the page fields, as its placeholder does in the text. The offset counts
// only that customer's active enquiries.
struct GetEnquiriesByCustomerParams {
  std::int32_t CustomerID = 0;
  std::int32_t Limit = 0;
  std::int32_t Offset = 0;

  static constexpr std::string_view kKeys[] = {"customer_id", "limit", "offset"};
};

// Holds the owner's id. Its shape equals that of GetEnquiriesByCustomerParams, but the distinct
// type keeps a user id from being sent where a customer is expected.
struct GetEnquiriesByUserParams {
  std::int32_t UserID = 0;
  std::int32_t Limit = 0;
  std::int32_t Offset = 0;

  static constexpr std::string_view kKeys[] = {"user_id", "limit", "offset"};
};

// One text searched in the title (`CONCAT`), the customer's name (`CONCAT_2`)
// and the contact's full name (`CONCAT_3`); pass it three times to search all.
struct SearchEnquiriesParams {
  // The query adds the `%` at both ends itself, so pass the bare text: "pump" becomes '%pump%' and
  // finds "New pump order". A null makes the whole pattern NULL, and that condition then matches
  // nothing.
  mysql::Value CONCAT;
  // Each condition has its own text because `?` placeholders are positional and one value can't
  // serve three of them. Different texts are joined by OR, so they widen the search.
  mysql::Value CONCAT_2;
  mysql::Value CONCAT_3;
  std::int32_t Limit = 0;
  std::int32_t Offset = 0;

  // The repeated names are told apart by a number, and the order is that of the five placeholders:
  // title, customer, contact, limit, offset.
  static constexpr std::string_view kKeys[] = {"CONCAT", "CONCAT_2", "CONCAT_3", "limit", "offset"};
};

}  // namespace ruk::db
