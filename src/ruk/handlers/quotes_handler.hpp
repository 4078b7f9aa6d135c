#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "html/template.hpp"
#include "http/response_writer.hpp"
#include "ruk/handlers/email_sender.hpp"
#include "ruk/handlers/formatted_quote_row.hpp"
#include "ruk/handlers/quote_listing.hpp"
#include "ruk/handlers/quote_queries.hpp"
#include "ruk/handlers/quote_reminder_type.hpp"
#include "ruk/handlers/reminder_locks.hpp"
#include "ruk/handlers/reminder_observer.hpp"

namespace ruk::handlers {

// Renders a named page of the page templates.
class PageRenderer {
 public:
  virtual ~PageRenderer() = default;
  virtual base::Result<void> Render(html::Writer& out, std::string_view page,
                                    const html::Value& data) const = 0;
};

// The quote follow-up: the outstanding-quotes page and the reminder run.
// Built once at start-up and only read afterwards; it owns none of the
// objects it works through. Without `locks`, runs take turns only within
// this process.
// Whether a recipient asked for no more reminders (an error when that
// cannot be told, and then nothing is sent to them).
using OptedOutCheck =
    std::function<base::Result<bool>(const base::Context& ctx, std::string_view address)>;

class QuotesHandler {
 public:
  // Without `opted_out`, nobody counts as opted out.
  QuotesHandler(const QuoteQueries& queries, const PageRenderer& tmpl,
                const EmailSender& emailService, const ReminderLocks* locks = nullptr,
                const ReminderObserver* observer = nullptr, OptedOutCheck opted_out = {});

  // GET /go/quotes: the quotes expiring within 7 days and those expired
  // within the last 60, or a plain-text 500 with the failure's text.
  void QuotesOutstandingView(http::ResponseWriter& writer, http::Request& request) const;

  // The quotes whose last day lies within `daysUntilExpiry` days from today
  // (positive or 0), or within the last |daysUntilExpiry| days before today
  // (negative). The request supplies the call context.
  base::Result<QuoteListing> GetOutstandingQuotes(const http::Request& request,
                                                  std::int64_t daysUntilExpiry) const;
  // The quotes whose last day is exactly `day` days from today (positive or
  // 0) or exactly |day| days before it (negative).
  base::Result<QuoteListing> GetOutstandingQuotesOnDay(const http::Request& request,
                                                       std::int64_t day) const;

  // The reminder run: every reminder due today, each kind at most once per
  // quote, none to a recipient who opted out (said once per run). Reports each event on standard
  // output; never fails. Once `stop` is requested the run finishes the quote in hand and starts no
  // other. Gives whether the run went through without a failure (a listing that failed, a reminder
  // not sent, or a stop before the end).
  void DailyQuoteExpirationCheck() const;
  bool DailyQuoteExpirationCheck(std::stop_token stop) const;

  // One reminder that a run would send now.
  struct DueReminder {
    std::int32_t QuoteID;
    QuoteReminderType ReminderType;
    std::string Recipient;
    std::string Subject;
    std::string Template;
    html::Map Data;  // what the template gets
  };
  // What a reminder run would send now: the quotes due for each kind, in
  // the run's order, less the kinds already recorded for them and those to
  // recipients who opted out. Sends,
  // locks and records nothing.
  base::Result<std::vector<DueReminder>> DueReminders(const base::Context& ctx) const;

  // Sends one reminder and records it, unless that kind is already recorded
  // for the quote, or another run is sending it right now. A missing
  // `templateData` is an error.
  base::Result<void> SendQuoteReminderEmail(const base::Context& ctx, std::int32_t quoteID,
                                            QuoteReminderType reminderType,
                                            std::string_view recipient, std::string_view subject,
                                            std::string_view templateName,
                                            const html::Map* templateData,
                                            const std::optional<std::string>& username) const;

 private:
  // SendQuoteReminderEmail through `sender`.
  base::Result<void> SendReminderWith(const EmailSender& sender, const base::Context& ctx,
                                      std::int32_t quoteID, QuoteReminderType reminderType,
                                      std::string_view recipient, std::string_view subject,
                                      std::string_view templateName, const html::Map* templateData,
                                      const std::optional<std::string>& username,
                                      ReminderOutcome& outcome) const;

  const QuoteQueries& queries_;
  const PageRenderer& tmpl_;
  const EmailSender& emailService_;
  std::shared_ptr<const ReminderLocks> own_locks_;  // when none were given
  const ReminderLocks* locks_;
  const ReminderObserver* observer_;  // may be null
  OptedOutCheck opted_out_;           // may be empty
};

QuotesHandler NewQuotesHandler(const QuoteQueries& queries, const PageRenderer& tmpl,
                               const EmailSender& emailService,
                               const ReminderLocks* locks = nullptr,
                               const ReminderObserver* observer = nullptr,
                               OptedOutCheck opted_out = {});

// What a reminder e-mail's template gets for `row`: CustomerName,
// SubmissionDate and ExpiryDate (dd/mm/yyyy), QuoteRef.
html::Map ReminderData(const FormattedQuoteRow& row);

// The outstanding-quotes page's data: both listings under the names the page
// template reads ("ExpiringSoonQuotes", "RecentlyExpiredQuotes"), each a list
// of TemplateRecord. The rows must outlive the value.
html::Value QuotesPageData(std::span<const FormattedQuoteRow> expiring,
                           std::span<const FormattedQuoteRow> expired);

}  // namespace ruk::handlers
