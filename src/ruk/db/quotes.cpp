// The quote follow-up's statements: the four outstanding-quote listings, the
// lookup of reminders already recorded and the insert that records one.
//
// The listings share everything but their window on `valid_until` and their
// order. Each attaches to a quote its latest reminder: the row of the highest
// kind, and among rows of that kind the one sent last, so a quote that got a
// follow-up and then, late, a first reminder still reports the follow-up.
// Reminders are keyed by the quote's document id; one stored under the
// `quotes` row's own id belongs to no listed quote.

#include "mysql/statement_kinds.hpp"
#include "ruk/db/db.hpp"
#include "ruk/db/statement_texts.hpp"

namespace ruk::db {
namespace {

// Lists quotes valid from today up to the given number of days ahead, both ends included: on the
// 10th, 7 covers the 10th to the 17th, and 0 covers today alone. ROW_NUMBER gives exactly one row
// per quote the number 1, even when two reminders tie on kind and time, so the join cannot list a
// quote twice. The LEFT JOIN keeps quotes without a reminder, which report kind 0 and the start of
// 1970 in place of NULL.
constexpr mysql::ManyStmt<GetExpiringSoonQuotesRow, mysql::Value> kGetExpiringSoonQuotes(
    R"sql(-- name: GetExpiringSoonQuotes :many
WITH ranked_reminders AS (
  SELECT
    id,
    quote_id,
    reminder_type,
    date_sent,
    username,
    ROW_NUMBER() OVER (
      PARTITION BY quote_id
      ORDER BY reminder_type DESC, date_sent DESC
    ) AS rn
  FROM quote_reminders
),
latest_quote_reminder AS (
  SELECT
    id,
    quote_id,
    reminder_type,
    date_sent,
    username
  FROM ranked_reminders
  WHERE rn = 1
)

SELECT 
  d.id AS document_id,
  u.username,
  e.id AS enquiry_id,
  e.title as enquiry_ref,
  uu.first_name as customer_name,
  uu.email as customer_email,
  q.date_issued,
  q.valid_until,
  COALESCE(lqr.reminder_type, 0) AS latest_reminder_type,
  COALESCE(lqr.date_sent, CAST('1970-01-01 00:00:00' AS DATETIME)) AS latest_reminder_sent_time

FROM quotes q
JOIN documents d ON d.id = q.document_id
JOIN users u ON u.id = d.user_id
JOIN enquiries e ON e.id = q.enquiry_id
JOIN users uu ON uu.id = e.contact_user_id

LEFT JOIN latest_quote_reminder lqr on d.id = lqr.quote_id

WHERE 
  q.valid_until >= CURRENT_DATE 
  AND q.valid_until <= DATE_ADD(CURRENT_DATE, INTERVAL ? DAY)
  AND e.status_id = 5

ORDER BY q.valid_until
)sql");

// The same listing narrowed to a single day: on the 10th, 7 finds only quotes valid until the
// 17th. The comparison with today still matters, since it makes a negative number find nothing
// instead of reaching into expired quotes.
constexpr mysql::ManyStmt<GetExpiringSoonQuotesOnDayRow, mysql::Value> kGetExpiringSoonQuotesOnDay(
    R"sql(-- name: GetExpiringSoonQuotesOnDay :many
WITH ranked_reminders AS (
  SELECT
    id,
    quote_id,
    reminder_type,
    date_sent,
    username,
    ROW_NUMBER() OVER (
      PARTITION BY quote_id
      ORDER BY reminder_type DESC, date_sent DESC
    ) AS rn
  FROM quote_reminders
),
latest_quote_reminder AS (
  SELECT
    id,
    quote_id,
    reminder_type,
    date_sent,
    username
  FROM ranked_reminders
  WHERE rn = 1
)

SELECT 
  d.id AS document_id,
  u.username,
  e.id AS enquiry_id,
  e.title as enquiry_ref,
  uu.first_name as customer_name,
  uu.email as customer_email,
  q.date_issued,
  q.valid_until,
  COALESCE(lqr.reminder_type, 0) AS latest_reminder_type,
  COALESCE(lqr.date_sent, CAST('1970-01-01 00:00:00' AS DATETIME)) AS latest_reminder_sent_time

FROM quotes q
JOIN documents d ON d.id = q.document_id
JOIN users u ON u.id = d.user_id
JOIN enquiries e ON e.id = q.enquiry_id
JOIN users uu ON uu.id = e.contact_user_id

LEFT JOIN latest_quote_reminder lqr on d.id = lqr.quote_id

WHERE 
  q.valid_until >= CURRENT_DATE 
  AND q.valid_until = DATE_ADD(CURRENT_DATE, INTERVAL ? DAY)
  AND e.status_id = 5

ORDER BY q.valid_until
)sql");

// Looks back from yesterday: on the 10th, 7 covers the 3rd to the 9th, and 0 finds nothing. A
// quote valid until today belongs to the expiring listings, so no quote is in both groups on the
// same day. The latest to expire come first. The bare `valid_until` works as long as no other
// joined table has a column of that name.
constexpr mysql::ManyStmt<GetRecentlyExpiredQuotesRow, mysql::Value> kGetRecentlyExpiredQuotes(
    R"sql(-- name: GetRecentlyExpiredQuotes :many
WITH ranked_reminders AS (
  SELECT
    id,
    quote_id,
    reminder_type,
    date_sent,
    username,
    ROW_NUMBER() OVER (
      PARTITION BY quote_id
      ORDER BY reminder_type DESC, date_sent DESC
    ) AS rn
  FROM quote_reminders
),
latest_quote_reminder AS (
  SELECT
    id,
    quote_id,
    reminder_type,
    date_sent,
    username
  FROM ranked_reminders
  WHERE rn = 1
)

SELECT 
  d.id AS document_id,
  u.username,
  e.id AS enquiry_id,
  e.title as enquiry_ref,
  uu.first_name as customer_name,
  uu.email as customer_email,
  q.date_issued,
  q.valid_until,
  COALESCE(lqr.reminder_type, 0) AS latest_reminder_type,
  COALESCE(lqr.date_sent, CAST('1970-01-01 00:00:00' AS DATETIME)) AS latest_reminder_sent_time

FROM quotes q
JOIN documents d ON d.id = q.document_id
JOIN users u ON u.id = d.user_id
JOIN enquiries e ON e.id = q.enquiry_id
JOIN users uu ON uu.id = e.contact_user_id

LEFT JOIN latest_quote_reminder lqr on d.id = lqr.quote_id

WHERE 
  q.valid_until < CURRENT_DATE 
  AND valid_until >= DATE_SUB(CURRENT_DATE, INTERVAL ? DAY)
  AND e.status_id = 5

ORDER BY q.valid_until DESC
)sql");

// One day of the look-back: on the 10th, 7 finds only quotes valid until the 3rd. The strict
// comparison with today means 0 finds nothing, though the expiring counterpart does answer for 0.
// As in the other listings, the inner joins drop a quote whose document, document user, enquiry or
// contact user is missing. `u` is the user of the document and `uu` the enquiry's contact, whose
// name and email are returned as the customer's.
constexpr mysql::ManyStmt<GetRecentlyExpiredQuotesOnDayRow, mysql::Value>
    kGetRecentlyExpiredQuotesOnDay(
        R"sql(-- name: GetRecentlyExpiredQuotesOnDay :many
WITH ranked_reminders AS (
  SELECT
    id,
    quote_id,
    reminder_type,
    date_sent,
    username,
    ROW_NUMBER() OVER (
      PARTITION BY quote_id
      ORDER BY reminder_type DESC, date_sent DESC
    ) AS rn
  FROM quote_reminders
),
latest_quote_reminder AS (
  SELECT
    id,
    quote_id,
    reminder_type,
    date_sent,
    username
  FROM ranked_reminders
  WHERE rn = 1
)

SELECT 
  d.id AS document_id,
  u.username,
  e.id AS enquiry_id,
  e.title as enquiry_ref,
  uu.first_name as customer_name,
  uu.email as customer_email,
  q.date_issued,
  q.valid_until,
  COALESCE(lqr.reminder_type, 0) AS latest_reminder_type,
  COALESCE(lqr.date_sent, CAST('1970-01-01 00:00:00' AS DATETIME)) AS latest_reminder_sent_time

FROM quotes q
JOIN documents d ON d.id = q.document_id
JOIN users u ON u.id = d.user_id
JOIN enquiries e ON e.id = q.enquiry_id
JOIN users uu ON uu.id = e.contact_user_id

LEFT JOIN latest_quote_reminder lqr on d.id = lqr.quote_id

WHERE 
  q.valid_until < CURRENT_DATE 
  AND valid_until = DATE_SUB(CURRENT_DATE, INTERVAL ? DAY)
  AND e.status_id = 5

ORDER BY q.valid_until DESC
)sql");

// Takes the document id as quote_id, like the listings. It returns all reminders of the kind,
// oldest first, because the same kind may have been recorded more than once.
constexpr mysql::ManyStmt<QuoteReminder, GetQuoteRemindersByTypeParams> kGetQuoteRemindersByType(
    R"sql(-- name: GetQuoteRemindersByType :many
SELECT id, quote_id, reminder_type, date_sent, username
FROM quote_reminders
WHERE quote_id = ? AND reminder_type = ?
ORDER BY date_sent
)sql");

// quote_id has to be the document id, or the listings go on reporting the quote as not reminded.
// The INSERT does not look for an earlier reminder of the same kind; kGetQuoteRemindersByType
// answers that beforehand. date_sent is bound from the caller and decides which of several
// reminders of one kind counts as the latest.
constexpr mysql::ExecResultStmt<InsertQuoteReminderParams> kInsertQuoteReminder(
    R"sql(-- name: InsertQuoteReminder :execresult
INSERT INTO quote_reminders (quote_id, reminder_type, date_sent, username)
VALUES (?, ?, ?, ?)
)sql");

// The listings again, for rows that view their text: the same statements.
constexpr mysql::ManyStmt<GetExpiringSoonQuotesRowView, mysql::Value> kGetExpiringSoonQuotesView(
    kGetExpiringSoonQuotes.text());
// Built from the other statement's text and not from a copy, so both forms run the same SQL. The
// statement it borrows from has to be defined above it for this to be a constant expression.
constexpr mysql::ManyStmt<GetExpiringSoonQuotesOnDayRowView, mysql::Value>
    kGetExpiringSoonQuotesOnDayView(kGetExpiringSoonQuotesOnDay.text());
constexpr mysql::ManyStmt<GetRecentlyExpiredQuotesRowView, mysql::Value>
    kGetRecentlyExpiredQuotesView(kGetRecentlyExpiredQuotes.text());
// The view forms carry the same `-- name:` line as their originals, which is why they are left out
// of QuotesStatementTexts: listing them would repeat names that the test requires to be unique.
constexpr mysql::ManyStmt<GetRecentlyExpiredQuotesOnDayRowView, mysql::Value>
    kGetRecentlyExpiredQuotesOnDayView(kGetRecentlyExpiredQuotesOnDay.text());

}  // namespace

// The overload for callers that supply an arena for the text. The rows view their text instead of
// owning it, so the arena has to outlive them.
base::Result<std::vector<GetExpiringSoonQuotesRowView>> Queries::GetExpiringSoonQuotes(
    const base::Context& ctx, const mysql::Value& dateADD, base::TextArena& text) const {
  return kGetExpiringSoonQuotesView.Run(*db_, ctx, dateADD, text);
}

// dateADD is a number of days and not a date, here and in the other expiring overloads; the
// statement adds it to the server's current date.
base::Result<std::vector<GetExpiringSoonQuotesOnDayRowView>> Queries::GetExpiringSoonQuotesOnDay(
    const base::Context& ctx, const mysql::Value& dateADD, base::TextArena& text) const {
  return kGetExpiringSoonQuotesOnDayView.Run(*db_, ctx, dateADD, text);
}

// dateSUB is likewise a number of days, given as a positive number, since the statement does the
// subtracting.
base::Result<std::vector<GetRecentlyExpiredQuotesRowView>> Queries::GetRecentlyExpiredQuotes(
    const base::Context& ctx, const mysql::Value& dateSUB, base::TextArena& text) const {
  return kGetRecentlyExpiredQuotesView.Run(*db_, ctx, dateSUB, text);
}

base::Result<std::vector<GetRecentlyExpiredQuotesOnDayRowView>>
Queries::GetRecentlyExpiredQuotesOnDay(const base::Context& ctx, const mysql::Value& dateSUB,
                                       base::TextArena& text) const {
  return kGetRecentlyExpiredQuotesOnDayView.Run(*db_, ctx, dateSUB, text);
}

// Without an arena the row type is the plain one and not the view. The presence of the third
// argument alone picks between the overloads, and the SQL is the same.
base::Result<std::vector<GetExpiringSoonQuotesRow>> Queries::GetExpiringSoonQuotes(
    const base::Context& ctx, const mysql::Value& dateADD) const {
  return kGetExpiringSoonQuotes.Run(*db_, ctx, dateADD);
}

base::Result<std::vector<GetExpiringSoonQuotesOnDayRow>> Queries::GetExpiringSoonQuotesOnDay(
    const base::Context& ctx, const mysql::Value& dateADD) const {
  return kGetExpiringSoonQuotesOnDay.Run(*db_, ctx, dateADD);
}

base::Result<std::vector<GetRecentlyExpiredQuotesRow>> Queries::GetRecentlyExpiredQuotes(
    const base::Context& ctx, const mysql::Value& dateSUB) const {
  return kGetRecentlyExpiredQuotes.Run(*db_, ctx, dateSUB);
}

base::Result<std::vector<GetRecentlyExpiredQuotesOnDayRow>> Queries::GetRecentlyExpiredQuotesOnDay(
    const base::Context& ctx, const mysql::Value& dateSUB) const {
  return kGetRecentlyExpiredQuotesOnDay.Run(*db_, ctx, dateSUB);
}

// An empty list means no reminder of that kind is recorded for the document, which is what to
// check before sending one.
base::Result<std::vector<QuoteReminder>> Queries::GetQuoteRemindersByType(
    const base::Context& ctx, const GetQuoteRemindersByTypeParams& arg) const {
  return kGetQuoteRemindersByType.Run(*db_, ctx, arg);
}

// Called on the object WithTx returns, the insert becomes visible to others only once that
// transaction commits.
base::Result<mysql::ExecResult> Queries::InsertQuoteReminder(
    const base::Context& ctx, const InsertQuoteReminderParams& arg) const {
  return kInsertQuoteReminder.Run(*db_, ctx, arg);
}

// Appends the six distinct texts of the quote statements. They refer to storage that lasts as long
// as the program, so the views stay valid in the caller's list. A statement added above needs an
// entry here, and the total expected by the test goes up with it.
void internal::QuotesStatementTexts(std::vector<std::string_view>& texts) {
  texts.insert(texts.end(), {
                                kGetExpiringSoonQuotes.text(),
                                kGetExpiringSoonQuotesOnDay.text(),
                                kGetRecentlyExpiredQuotes.text(),
                                kGetRecentlyExpiredQuotesOnDay.text(),
                                kGetQuoteRemindersByType.text(),
                                kInsertQuoteReminder.text(),
                            });
}

}  // namespace ruk::db
