/*
 * Prints the reminders that are due now, found by the handler's own DueReminders over the real
 * database. Each one's e-mail is rendered and thrown away, so a template fault shows before a real
 * run meets it. The result is true only when the listing worked and every e-mail rendered.
 */
#include "check/due_reminders.hpp"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>

#include "html/template.hpp"
#include "ruk/db/db.hpp"
#include "ruk/db/opt_outs.hpp"
#include "ruk/email/email_service.hpp"
#include "ruk/handlers/quotes_handler.hpp"

namespace check {
namespace {

using namespace std::chrono_literals;

// The listing neither renders pages nor sends: these are never called.
class NoPages final : public ruk::handlers::PageRenderer {
 public:
  base::Result<void> Render(html::Writer&, std::string_view, const html::Value&) const override {
    // An error rather than an empty success, so that a call by mistake would not pass for a
    // rendered page.
    return base::Fail("no pages in a listing");
  }
};
class NoMail final : public ruk::handlers::EmailSender {
 public:
  base::Result<void> SendTemplateEmail(std::string_view, std::string_view, std::string_view,
                                       const html::Value&, std::span<const std::string>,
                                       std::span<const std::string>) const override {
    return base::Fail("no e-mail in a listing");
  }
};

void Line(std::FILE* out, const std::string& text) {
  std::fputs(text.c_str(), out);
}

}  // namespace

bool ListDueReminders(const mysql::Config& config, std::FILE* out) {
  auto pool = mysql::Pool::Open(config);
  if (!pool) {
    Line(out, fmt::format("FAIL  database: {}\n", pool.error().message()));
    return false;
  }
  auto [ctx, cancel] = base::Context::WithTimeout(base::Context::Background(), 60s);
  const ruk::db::Queries queries = ruk::db::New(**pool);
  const ruk::handlers::QueriesAsQuoteQueries quote_queries(queries);
  const NoPages pages;
  const NoMail mail;
  const ruk::db::OptOutTable opt_outs(**pool);
  // The lambda holds opt_outs by reference, so the table must outlive the handler; declared
  // earlier, it is destroyed later.
  const ruk::handlers::QuotesHandler handler(
      quote_queries, pages, mail, nullptr, nullptr,
      [&opt_outs](const base::Context& call, std::string_view address) {
        return opt_outs.Has(call, address);
      });
  const auto due = handler.DueReminders(ctx);
  if (!due) {
    Line(out, fmt::format("FAIL  listing the due reminders: {}\n", due.error().message()));
    return false;
  }
  // Rendered as the run renders it: the same templates, the office beside.
  const ruk::email::EmailService email = ruk::email::EmailServiceFromEnvironment();
  bool rendered = true;
  for (const auto& reminder : *due) {
    const auto body = email.RenderTemplateEmail(reminder.Template, html::Value(reminder.Data),
                                                reminder.Recipient);
    // Stays false after the first failure, while the loop goes on so that every reminder gets its
    // line.
    rendered = rendered && body.has_value();
    Line(out, fmt::format("{}  {} for quote {} to {}: {}{}\n", body ? "due " : "FAIL",
                          ruk::handlers::String(reminder.ReminderType), reminder.QuoteID,
                          reminder.Recipient, reminder.Subject,
                          body ? "" : " (" + body.error().message() + ")"));
  }
  // Counts the reminders that failed to render too. With none due it prints "0 reminders" and the
  // function returns true.
  Line(out, fmt::format("{} reminder{} due now; nothing was sent or recorded\n", due->size(),
                        due->size() == 1 ? "" : "s"));
  return rendered;
}

}  // namespace check
