/*
 * Finds the quotes due for a reminder today and sends, records and reports each one. A fixed job
 * table pairs a day offset with a kind, subject and template; the run and the preview both walk it
 * in order, list the quotes whose last day lies at that offset, and leave out recipients who opted
 * out. The run hands each remaining quote to SendReminderWith, which locks, looks for an earlier
 * record, sends and records, in that order; SendQuoteReminderEmail takes the same path for one
 * reminder. The stored record keeps a kind from being repeated, and the lock covers the gap
 * between looking and recording.
 */
#include <fmt/format.h>

#include <array>
#include <charconv>
#include <set>
#include <string>

#include "base/ascii.hpp"
#include "base/datetime.hpp"
#include "base/log.hpp"
#include "ruk/db/opt_outs.hpp"
#include "ruk/handlers/quotes_handler.hpp"
#include "smtp/client.hpp"

namespace ruk::handlers {
namespace {

struct quoteReminderJob {
  // Days from today to the quote's last day: 5 means five days left, -3 three days past.
  std::int64_t DayOffset;
  QuoteReminderType ReminderType;
  std::string_view Subject;  // "%s" stands for the quote reference
  std::string_view Template;
};

// In this order on every run. Each of the first two kinds has a second
// chance two (or four) days on, for a quote the first offset missed.
constexpr std::array<quoteReminderJob, 5> reminderJobs = {{
    {5, QuoteReminderType::FirstReminder, "Reminder: Quote %s Expires Soon", "first_reminder.html"},
    {7, QuoteReminderType::FirstReminder, "Reminder: Quote %s Expires Soon", "first_reminder.html"},
    {-3, QuoteReminderType::SecondReminder, "Follow-Up: Quote %s Expired", "second_reminder.html"},
    {-7, QuoteReminderType::SecondReminder, "Follow-Up: Quote %s Expired", "second_reminder.html"},
    {-60, QuoteReminderType::ThirdReminder, "Final Reminder: Quote %s Closed",
     "final_reminder.html"},
}};

// Reads exactly `count` characters at `at` as a number. std::from_chars stops at the first
// character that does not fit, so the end is compared as well: "1a" with a count of 2 parses as 1
// but ends one character early and is refused. Text that is too short is refused before anything
// is read.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  const auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + count, value);
  return ec == std::errc() && end == text.data() + at + count;
}

// "2024-03-15T00:00:00Z" (any RFC 3339 date-time) becomes "15/03/2024", the
// date in the offset the text carries; anything else stays as it is.
std::string DayOfRfc3339(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Twenty characters is the shortest form, with the "Z" at index 19. The size is tested first, so
  // the fixed positions here and text[19] below can be read.
  const bool layout = text.size() >= 20 && Digits(text, 0, 4, year) && text[4] == '-' &&
                      Digits(text, 5, 2, month) && text[7] == '-' && Digits(text, 8, 2, day) &&
                      (text[10] == 'T' || text[10] == 't') && Digits(text, 11, 2, hour) &&
                      text[13] == ':' && Digits(text, 14, 2, minute) && text[16] == ':' &&
                      Digits(text, 17, 2, second);
  if (!layout) return text;
  std::size_t at = 19;
  if (text[at] == '.') {
    // A dot needs at least one digit after it. With "T12:00:00.25Z" as the time, `at` moves from
    // 19 to 22, where the zone begins.
    const std::size_t digits_start = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == digits_start) return text;
  }
  // When the text ends after the fraction, this is empty and matches neither zone form below.
  const std::string_view zone = std::string_view(text).substr(at);
  int zone_hours = 0, zone_minutes = 0;
  // The zone must be the whole rest of the text, either the letter or six characters such as
  // "+05:30", so anything trailing is refused. The size test also makes zone[3] readable.
  const bool zone_ok =
      zone == "Z" || zone == "z" ||
      (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') &&
       Digits(text, at + 1, 2, zone_hours) && zone[3] == ':' &&
       Digits(text, at + 4, 2, zone_minutes) && zone_hours < 24 && zone_minutes < 60);
  // The layout alone would let 2024-02-30 through; ok() refuses it, and the text is returned
  // unchanged. A leap second, written as 60, is returned unchanged too.
  const auto date = std::chrono::year(year) / month / day;
  if (!zone_ok || !date.ok() || hour > 23 || minute > 59 || second > 59) return text;
  return fmt::format("{:02}/{:02}/{:04}", day, month, year);
}

// Gives an empty string for a key the row does not have and for a value that is not text.
// DayOfRfc3339 then passes the empty string through, so such a date shows as blank in the e-mail.
std::string TextOf(const FormattedQuoteRow& row, std::string_view key) {
  const auto value = row.Get(key);
  if (!value) return {};
  const std::string* text = std::get_if<std::string>(&*value);
  return text ? *text : std::string();
}

// Shared by the run, the preview and ReminderData, so that all three give a template the same
// fields.
html::Map ReminderDataOf(const FormattedQuoteRow& row) {
  return html::Map{
      {"CustomerName", html::Value(row.CustomerName)},
      {"SubmissionDate", html::Value(DayOfRfc3339(TextOf(row, "DateIssued")))},
      {"ExpiryDate", html::Value(DayOfRfc3339(TextOf(row, "ValidUntil")))},
      {"QuoteRef", html::Value(row.EnquiryRef)},
  };
}

// The job's subject with the reference in place of "%s", copied as it is.
std::string Subject(std::string_view pattern, std::string_view reference) {
  // The pattern must contain "%s", as each one in reminderJobs does. In "Reminder: Quote %s
  // Expires Soon" it is found at 16, so the first 16 characters are kept, the reference is added
  // and the text resumes at 18: "Reminder: Quote RG-0307 Expires Soon".
  const std::size_t at = pattern.find("%s");
  std::string subject(pattern.substr(0, at));
  subject.append(reference).append(pattern.substr(at + 2));
  return subject;
}

// The e-mail service for one reminder run. Once the server has refused the
// login for good, the run's further sends fail at once with that refusal
// instead of offering the same credentials again: mail providers and
// fail2ban lock out accounts and addresses for much less. The next run
// tries again.
class OneLoginPerRun final : public EmailSender {
 public:
  explicit OneLoginPerRun(const EmailSender& inner) : inner_(inner) {}

  base::Result<void> SendTemplateEmail(std::string_view to, std::string_view subject,
                                       std::string_view templateName, const html::Value& data,
                                       std::span<const std::string> cc,
                                       std::span<const std::string> bcc) const override {
    if (refused_) return base::Fail(*refused_);
    auto sent = inner_.SendTemplateEmail(to, subject, templateName, data, cc, bcc);
    // Any other error is passed on without being kept, so the next quote gets a fresh attempt.
    if (!sent && sent.error().Is(smtp::kCredentialsRefused)) refused_ = sent.error();
    return sent;
  }

 private:
  const EmailSender& inner_;
  mutable std::optional<base::Error> refused_;  // one run, one thread
};

}  // namespace

// A default stop token can never be asked to stop, so this form goes through all the jobs.
void QuotesHandler::DailyQuoteExpirationCheck() const {
  DailyQuoteExpirationCheck(std::stop_token());
}

bool QuotesHandler::DailyQuoteExpirationCheck(std::stop_token stop) const {
  base::Print("Running DailyQuoteExpirationCheck...\n");
  // Cleared by a failed listing, a failed opt-out check or a reminder that ends as kFailed.
  // Opted-out recipients, reminders already sent and those held by another run leave it true.
  bool clean = true;
  const http::Request no_request;  // its context never ends
  const OneLoginPerRun sender(emailService_);
  std::set<std::string> opted_out_told;  // said once per run each
  for (const quoteReminderJob& job : reminderJobs) {
    if (stop.stop_requested()) return false;
    const auto quotes = GetOutstandingQuotesOnDay(no_request, job.DayOffset);
    if (!quotes) {
      // One failed listing does not end the run: the remaining jobs are still tried.
      clean = false;
      base::Print(fmt::format("Error getting quotes for day offset {}: {}\n", job.DayOffset,
                              quotes.error().message()),
                  base::Priority::kError);
      continue;
    }
    if (quotes->empty()) {
      base::Print(fmt::format("No {} emails to send for day offset {}.\n", String(job.ReminderType),
                              job.DayOffset));
      continue;
    }
    for (const FormattedQuoteRow& quote : *quotes) {
      // Checked between quotes and not during a send, so that an e-mail that went out also gets
      // its record.
      if (stop.stop_requested()) return false;
      if (opted_out_) {
        // Asked before the lock and the record are looked at, so an opted-out recipient is
        // reported as kOptedOut even when this kind was already sent.
        const auto out = opted_out_(no_request.context, quote.CustomerEmail);
        // A check that failed skips the quote just as an opt-out does, but counts as a failure and
        // is printed for each quote.
        if (!out || *out) {
          const ReminderOutcome outcome =
              out ? ReminderOutcome::kOptedOut : ReminderOutcome::kFailed;
          if (observer_ != nullptr) observer_->OnReminder(job.ReminderType, outcome);
          if (!out) {
            clean = false;
            base::Print(fmt::format("Error sending {} for quote {}: failed to check opt-outs: {}\n",
                                    String(job.ReminderType), quote.ID, out.error().message()),
                        base::Priority::kError);
          } else if (opted_out_told.insert(db::OptOutTable::Normalized(quote.CustomerEmail))
                         .second) {
            base::Print(
                fmt::format("Not sending reminders to {}: opted out\n", quote.CustomerEmail));
          }
          continue;
        }
      }
      const html::Map data = ReminderDataOf(quote);
      ReminderOutcome outcome = ReminderOutcome::kFailed;
      // The subject is a temporary that lives until the call returns, which is long enough for the
      // view passed on. No user name is given, as nobody in particular sends these.
      const auto sent = SendReminderWith(
          sender, no_request.context, quote.ID, job.ReminderType, quote.CustomerEmail,
          Subject(job.Subject, quote.EnquiryRef), job.Template, &data, std::nullopt, outcome);
      if (observer_ != nullptr) observer_->OnReminder(job.ReminderType, outcome);
      // kAlreadySent and kHeldElsewhere also come back as errors and are printed below, but they
      // are part of normal work: a quote reminded with 7 days left is met again with 5 left and
      // refused as already sent.
      if (outcome == ReminderOutcome::kFailed) clean = false;
      if (!sent) {
        base::Print(fmt::format("Error sending {} for quote {}: {}\n", String(job.ReminderType),
                                quote.ID, sent.error().message()),
                    base::Priority::kError);
      } else {
        base::Print(
            fmt::format("{} sent and recorded for quote {}\n", String(job.ReminderType), quote.ID));
      }
    }
  }
  return clean;
}

html::Map ReminderData(const FormattedQuoteRow& row) {
  return ReminderDataOf(row);
}

// Unlike the run, this gives up at the first failure, so the caller gets either the complete list
// or an error.
base::Result<std::vector<QuotesHandler::DueReminder>> QuotesHandler::DueReminders(
    const base::Context& ctx) const {
  // The listings take their context from a request, so `ctx` is wrapped in one.
  http::Request request;
  request.context = ctx;
  std::vector<DueReminder> due;
  for (const quoteReminderJob& job : reminderJobs) {
    auto quotes = GetOutstandingQuotesOnDay(request, job.DayOffset);
    if (!quotes) return base::Fail(quotes.error());
    for (const FormattedQuoteRow& quote : *quotes) {
      // Looked up without a lock, so the answer is a snapshot: a run may send one of these
      // reminders before the caller reads the list.
      const auto earlier = queries_.GetQuoteRemindersByType(
          ctx,
          db::GetQuoteRemindersByTypeParams{
              .QuoteID = quote.ID, .ReminderType = static_cast<std::int32_t>(job.ReminderType)});
      if (!earlier) {
        return base::Fail(base::Error::Wrap("failed to check existing reminders", earlier.error()));
      }
      if (!earlier->empty()) continue;
      if (opted_out_) {
        const auto out = opted_out_(ctx, quote.CustomerEmail);
        if (!out) return base::Fail(base::Error::Wrap("failed to check opt-outs", out.error()));
        if (*out) continue;
      }
      // The recipient is copied into a string because the listing it comes from ends with this
      // pass of the outer loop.
      due.push_back({.QuoteID = quote.ID,
                     .ReminderType = job.ReminderType,
                     .Recipient = std::string(quote.CustomerEmail),
                     .Subject = Subject(job.Subject, quote.EnquiryRef),
                     .Template = std::string(job.Template),
                     .Data = ReminderDataOf(quote)});
    }
  }
  return due;
}

base::Result<void> QuotesHandler::SendQuoteReminderEmail(
    const base::Context& ctx, std::int32_t quoteID, QuoteReminderType reminderType,
    std::string_view recipient, std::string_view subject, std::string_view templateName,
    const html::Map* templateData, const std::optional<std::string>& username) const {
  // Left unset because SendReminderWith assigns it before anything else. The caller of this form
  // learns the outcome only through the result's error text.
  ReminderOutcome outcome;
  return SendReminderWith(emailService_, ctx, quoteID, reminderType, recipient, subject,
                          templateName, templateData, username, outcome);
}

base::Result<void> QuotesHandler::SendReminderWith(
    const EmailSender& sender, const base::Context& ctx, std::int32_t quoteID,
    QuoteReminderType reminderType, std::string_view recipient, std::string_view subject,
    std::string_view templateName, const html::Map* templateData,
    const std::optional<std::string>& username, ReminderOutcome& outcome) const {
  // Each return below counts as a failure unless it sets another outcome first.
  outcome = ReminderOutcome::kFailed;
  // Trimmed for this check only; the address is passed on as given.
  if (base::ascii::TrimSpace(recipient).empty()) return base::Fail("recipient email is required");
  if (templateData == nullptr) return base::Fail("template data is required");
  const auto kind = static_cast<std::int64_t>(reminderType);
  // The enum can carry any stored number, and String would name each unknown one "UnknownReminder"
  // in the error. The bounds also keep the narrowing casts to std::int32_t below exact.
  if (kind < 1 || kind > 3) {
    return base::Fail(fmt::format("invalid reminder type: {}", String(reminderType)));
  }

  // Held from the check to the record, across every run on the database.
  const auto lock = locks_->TryLock(ctx, quoteID, kind);
  if (!lock) return base::Fail(base::Error::Wrap("failed to lock reminder", lock.error()));
  // The call worked but another run has the lock. Should that run fail to send, no record is made
  // and a later run can still send the reminder.
  if (*lock == nullptr) {
    outcome = ReminderOutcome::kHeldElsewhere;
    return base::Fail(fmt::format("reminder of type {} for quote {} is being sent by another run",
                                  String(reminderType), quoteID));
  }
  // Must come after the lock is taken. Looked up before it, the answer could be out of date:
  // another run might send and record in between, and the customer would get the reminder twice.
  const auto earlier = queries_.GetQuoteRemindersByType(
      ctx, db::GetQuoteRemindersByTypeParams{.QuoteID = quoteID,
                                             .ReminderType = static_cast<std::int32_t>(kind)});
  if (!earlier) {
    return base::Fail(base::Error::Wrap("failed to check existing reminders", earlier.error()));
  }
  if (!earlier->empty()) {
    outcome = ReminderOutcome::kAlreadySent;
    return base::Fail(fmt::format("reminder of type {} already sent for quote {}",
                                  String(reminderType), quoteID));
  }
  // A failed send returns before the record is made, so the reminder stays open for a later
  // attempt.
  if (auto sent = sender.SendTemplateEmail(recipient, subject, templateName,
                                           html::Value(*templateData), {}, {});
      !sent) {
    return base::Fail(base::Error::Wrap("failed to send email", sent.error()));
  }
  db::InsertQuoteReminderParams record{.QuoteID = quoteID,
                                       .ReminderType = static_cast<std::int32_t>(kind),
                                       .DateSent = base::DateTime::Now(nullptr),
                                       .Username = {}};
  if (username) record.Username = mysql::NullString{.value = *username, .valid = true};
  // Sent, it must be recorded: a record lost with a database server that
  // failed just then is tried once more (on the next server of a cluster),
  // or the next run would send it again.
  auto recorded = queries_.InsertQuoteReminder(ctx, record);
  // Tried again only while the context is still live.
  if (!recorded && !ctx.Err()) recorded = queries_.InsertQuoteReminder(ctx, record);
  if (!recorded) {
    // The e-mail has gone out by now, yet the outcome stays kFailed: kSent is given only to a
    // reminder that was both sent and recorded.
    return base::Fail(base::Error::Wrap("failed to record reminder", recorded.error()));
  }
  outcome = ReminderOutcome::kSent;
  return {};
}

}  // namespace ruk::handlers
