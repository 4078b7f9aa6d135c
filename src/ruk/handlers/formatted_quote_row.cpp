/*
 * Turns a quote row into its display record and lets templates and callers read that record by
 * key. One constexpr table ties each key to a member of the record: Get searches it at run time,
 * and the template getters are generated from it at compile time. The formatQuoteRow overloads
 * feed one another, from the clock to a given now to a calendar day, and the last builds the
 * record. Text made on the way is copied into the caller's arena, while text that needs no change
 * stays a view of the row.
 */
#include "ruk/handlers/formatted_quote_row.hpp"

#include <algorithm>
#include <boost/pfr/core.hpp>
#include <string>
#include <type_traits>
#include <utility>

#include "ruk/handlers/expiry_info.hpp"
#include "ruk/handlers/format_date.hpp"
#include "ruk/handlers/quote_reminder_type.hpp"
#include "ruk/handlers/unicode_text.hpp"

namespace ruk::handlers {
namespace {

using Row = FormattedQuoteRow;
using FieldPointer =
    std::variant<std::int32_t Row::*, std::int64_t Row::*, std::string_view Row::*>;

// The variant's active alternative tells the member's type, which both Get and FieldValue use to
// choose how to read it.
struct KeyedField {
  std::string_view key;
  FieldPointer field;
};

// A new field needs an entry here, a member in the record and a key at the same position in kKeys;
// the asserts below stop the build otherwise.
constexpr std::array<KeyedField, 13> kFields = {{
    {"ID", &Row::ID},
    {"Username", &Row::Username},
    {"EnquiryID", &Row::EnquiryID},
    {"EnquiryRef", &Row::EnquiryRef},
    {"CustomerName", &Row::CustomerName},
    {"CustomerEmail", &Row::CustomerEmail},
    {"DateIssued", &Row::DateIssued},
    {"ValidUntil", &Row::ValidUntil},
    {"ValidUntilRelative", &Row::ValidUntilRelative},
    {"DaysUntilExpiry", &Row::DaysUntilExpiry},
    {"DaysSinceExpiry", &Row::DaysSinceExpiry},
    {"LatestReminderSent", &Row::LatestReminderSent},
    {"LatestReminderType", &Row::LatestReminderType},
}};

// Every field is reachable by exactly the keys templates are told about.
static_assert(boost::pfr::tuple_size_v<Row> == kFields.size());
// This compares the keys in order, so reordering one list alone fails too.
static_assert(std::ranges::equal(kFields, Row::kKeys, {}, &KeyedField::key));

html::Value TemplateValue(std::int32_t number) {
  return html::Value(number);
}
html::Value TemplateValue(std::int64_t number) {
  return html::Value(number);
}
// Borrowed text is not copied, which is why the row must outlive the value.
html::Value TemplateValue(std::string_view text) {
  return html::Value::Borrowed(text);
}

// The getter of field I of kFields, resolved at compile time.
template <std::size_t I>
html::Value FieldValue(const Row& row) {
  // It must be constexpr because its index is a template argument of std::get. For I = 9 the key
  // is DaysUntilExpiry, the index is 1 and the 64-bit overload is chosen.
  constexpr FieldPointer field = kFields[I].field;
  return TemplateValue(row.*std::get<field.index()>(field));
}

// Built from kFields, so that templates see the same names and values
// through a record as through Get.
template <std::size_t... I>
html::FieldTable<Row> MakeFieldTable(std::index_sequence<I...>) {
  return html::FieldTable<Row>("FormattedQuoteRow",
                               {{std::string(kFields[I].key), &FieldValue<I>}...});
}

const html::FieldTable<Row>& TemplateFields() {
  // Built on the first call and kept until the program ends, so records can refer to it without
  // owning it.
  static const html::FieldTable<Row> table =
      MakeFieldTable(std::make_index_sequence<kFields.size()>());
  return table;
}

}  // namespace

html::Value TemplateRecord(const FormattedQuoteRow& row) {
  return html::RecordRef(row, TemplateFields());
}

html::Value TemplateRecords(std::span<const FormattedQuoteRow> rows) {
  return html::RecordRefs(rows, TemplateFields());
}

std::optional<FormattedQuoteRow::Value> FormattedQuoteRow::Get(std::string_view key) const {
  // The match is exact, including case.
  const auto* found = std::ranges::find(kFields, key, &KeyedField::key);
  if (found == kFields.end()) return std::nullopt;
  return std::visit(
      [this](auto field) -> Value {
        // Value holds strings, not views, and a string is made from a view only explicitly, hence
        // the separate branch. The copy lets the result outlive the row's text.
        if constexpr (std::is_same_v<decltype(field), std::string_view Row::*>) {
          return std::string(this->*field);
        } else {
          return this->*field;
        }
      },
      found->field);
}

FormattedQuoteRow formatQuoteRow(const QuoteRow& row, const base::DateTime& now,
                                 base::TextArena& text) {
  return formatQuoteRow(row, CalendarDay(now), text);
}

FormattedQuoteRow formatQuoteRow(const QuoteRow& row, std::chrono::sys_days today,
                                 base::TextArena& text) {
  // The wording and both day fields come from this one count, so they agree. A quote valid until
  // the 14th, seen on the 15th, gives -1 here and 1 day since expiry.
  const std::int64_t days_until = DaysUntil(row.GetValidUntil(), today);
  WordingBuffer wording;
  // These buffers end with the call, so the views formatDate returns into them are copied to the
  // arena below.
  DateBuffer issued;
  DateBuffer valid_until;
  DateBuffer reminder_sent;
  const std::string username = TitleCaseWords(row.GetUsername());
  return FormattedQuoteRow{
      .ID = row.GetID(),
      .Username = text.Copy(username),
      .EnquiryID = row.GetEnquiryID(),
      .EnquiryRef = row.GetEnquiryRef(),
      .CustomerName = TrimWhiteSpace(row.GetCustomerName()),
      .CustomerEmail = row.GetCustomerEmail(),
      .DateIssued = text.Copy(formatDate(row.GetDateIssued(), issued)),
      .ValidUntil = text.Copy(formatDate(row.GetValidUntil(), valid_until)),
      .ValidUntilRelative = text.Copy(ExpiryWording(days_until, wording)),
      .DaysUntilExpiry = days_until,
      .DaysSinceExpiry = -days_until,
      .LatestReminderSent = text.Copy(formatDate(row.GetReminderSent(), reminder_sent)),
      .LatestReminderType = reminderTypeString(row.GetReminderType()),
  };
}

FormattedQuoteRow formatQuoteRow(const QuoteRow& row, base::TextArena& text) {
  // The clock is read on each call, so rows formatted this way on either side of midnight can
  // count from different days.
  return formatQuoteRow(row, base::DateTime::Now(base::LocalZone()), text);
}

}  // namespace ruk::handlers
