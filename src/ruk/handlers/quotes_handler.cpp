#include "ruk/handlers/quotes_handler.hpp"

#include "ruk/handlers/quote_row.hpp"

namespace ruk::handlers {
namespace {

// Writes a rendered page into the HTTP response as it is produced.
class ResponseBody final : public html::Writer {
 public:
  explicit ResponseBody(http::ResponseWriter& writer) : writer_(writer) {}
  base::Result<void> Write(std::string_view bytes) override { return writer_.Write(bytes); }

 private:
  http::ResponseWriter& writer_;
};

// Runs one listing and turns its rows, in order, into display records.
template <typename Wrapper, typename Rows>
base::Result<std::vector<FormattedQuoteRow>> Format(base::Result<Rows> rows) {
  if (!rows) return base::Fail(rows.error());
  std::vector<FormattedQuoteRow> formatted;
  formatted.reserve(rows->size());
  for (auto& row : *rows) formatted.push_back(formatQuoteRow(Wrapper(std::move(row))));
  return formatted;
}

html::Value ToTemplateValue(const std::vector<FormattedQuoteRow>& rows) {
  html::List list;
  list.reserve(rows.size());
  for (const FormattedQuoteRow& row : rows) list.push_back(ToTemplateValue(row));
  return html::Value(std::move(list));
}

}  // namespace

QuotesHandler::QuotesHandler(const QuoteQueries& queries, const PageRenderer& tmpl,
                             const EmailSender& emailService, const ReminderLocks* locks)
    : queries_(queries),
      tmpl_(tmpl),
      emailService_(emailService),
      own_locks_(locks ? nullptr : std::make_shared<LocalReminderLocks>()),
      locks_(locks ? locks : own_locks_.get()) {
}

QuotesHandler NewQuotesHandler(const QuoteQueries& queries, const PageRenderer& tmpl,
                               const EmailSender& emailService, const ReminderLocks* locks) {
  return QuotesHandler(queries, tmpl, emailService, locks);
}

html::Value ToTemplateValue(const FormattedQuoteRow& row) {
  html::Map map;
  for (const std::string_view key : FormattedQuoteRow::kKeys) {
    std::visit([&](const auto& value) { map.Set(std::string(key), html::Value(value)); },
               *row.Get(key));
  }
  return html::Value(std::move(map));
}

base::Result<std::vector<FormattedQuoteRow>> QuotesHandler::GetOutstandingQuotes(
    const http::Request& request, std::int64_t daysUntilExpiry) const {
  const base::Context& ctx = request.context;
  if (daysUntilExpiry < 0) {
    return Format<RecentlyExpiredQuoteRowWrapper>(
        queries_.GetRecentlyExpiredQuotes(ctx, mysql::Value(-daysUntilExpiry)));
  }
  return Format<ExpiringSoonQuoteRowWrapper>(
      queries_.GetExpiringSoonQuotes(ctx, mysql::Value(daysUntilExpiry)));
}

base::Result<std::vector<FormattedQuoteRow>> QuotesHandler::GetOutstandingQuotesOnDay(
    const http::Request& request, std::int64_t day) const {
  const base::Context& ctx = request.context;
  if (day < 0) {
    return Format<RecentlyExpiredQuoteOnDayRowWrapper>(
        queries_.GetRecentlyExpiredQuotesOnDay(ctx, mysql::Value(-day)));
  }
  return Format<ExpiringSoonQuoteOnDayRowWrapper>(
      queries_.GetExpiringSoonQuotesOnDay(ctx, mysql::Value(day)));
}

void QuotesHandler::QuotesOutstandingView(http::ResponseWriter& writer,
                                          http::Request& request) const {
  const auto expiring = GetOutstandingQuotes(request, 7);
  if (!expiring) return http::ErrorReply(writer, expiring.error().message(), 500);
  const auto expired = GetOutstandingQuotes(request, -60);
  if (!expired) return http::ErrorReply(writer, expired.error().message(), 500);

  const html::Value data(html::Map{
      {"ExpiringSoonQuotes", ToTemplateValue(*expiring)},
      {"RecentlyExpiredQuotes", ToTemplateValue(*expired)},
  });
  ResponseBody body(writer);
  // A failure after part of the page went out cannot change the status any
  // more; the error text then ends the partial page.
  if (auto rendered = tmpl_.Render(body, "quotes/index.html", data); !rendered) {
    http::ErrorReply(writer, rendered.error().message(), 500);
  }
}

}  // namespace ruk::handlers
