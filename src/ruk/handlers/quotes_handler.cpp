#include "ruk/handlers/quotes_handler.hpp"

#include "ruk/handlers/quote_row.hpp"

namespace ruk::handlers {
namespace {

// The page is rendered into one buffer and handed to the response in one
// piece: the engine then appends to it directly rather than making a call
// per piece. Room for a full page of quotes from the start saves the copies
// of growing into it.
constexpr std::size_t kPageReserve = 128 * 1024;

// Runs one listing, its rows' text kept in one arena, and turns its rows, in
// order, into display records. One reading of the clock serves the whole
// listing, so that every row counts its days from the same today.
template <typename Query>
base::Result<QuoteListing> Listing(const Query& query) {
  base::TextArena text;
  auto rows = query(text);
  if (!rows) return base::Fail(rows.error());
  return QuoteListing::Of(std::move(*rows), std::move(text),
                          base::DateTime::Now(base::LocalZone()));
}

}  // namespace

QuotesHandler::QuotesHandler(const QuoteQueries& queries, const PageRenderer& tmpl,
                             const EmailSender& emailService, const ReminderLocks* locks,
                             const ReminderObserver* observer, OptedOutCheck opted_out)
    : queries_(queries),
      tmpl_(tmpl),
      emailService_(emailService),
      own_locks_(locks ? nullptr : std::make_shared<LocalReminderLocks>()),
      locks_(locks ? locks : own_locks_.get()),
      observer_(observer),
      opted_out_(std::move(opted_out)) {
}

QuotesHandler NewQuotesHandler(const QuoteQueries& queries, const PageRenderer& tmpl,
                               const EmailSender& emailService, const ReminderLocks* locks,
                               const ReminderObserver* observer, OptedOutCheck opted_out) {
  return QuotesHandler(queries, tmpl, emailService, locks, observer, std::move(opted_out));
}

html::Value QuotesPageData(std::span<const FormattedQuoteRow> expiring,
                           std::span<const FormattedQuoteRow> expired) {
  return html::Value(html::Map{
      {"ExpiringSoonQuotes", TemplateRecords(expiring)},
      {"RecentlyExpiredQuotes", TemplateRecords(expired)},
  });
}

base::Result<QuoteListing> QuotesHandler::GetOutstandingQuotes(const http::Request& request,
                                                               std::int64_t daysUntilExpiry) const {
  const base::Context& ctx = request.context;
  if (daysUntilExpiry < 0) {
    return Listing([&](base::TextArena& text) {
      return queries_.GetRecentlyExpiredQuotes(ctx, mysql::Value(-daysUntilExpiry), text);
    });
  }
  return Listing([&](base::TextArena& text) {
    return queries_.GetExpiringSoonQuotes(ctx, mysql::Value(daysUntilExpiry), text);
  });
}

base::Result<QuoteListing> QuotesHandler::GetOutstandingQuotesOnDay(const http::Request& request,
                                                                    std::int64_t day) const {
  const base::Context& ctx = request.context;
  if (day < 0) {
    return Listing([&](base::TextArena& text) {
      return queries_.GetRecentlyExpiredQuotesOnDay(ctx, mysql::Value(-day), text);
    });
  }
  return Listing([&](base::TextArena& text) {
    return queries_.GetExpiringSoonQuotesOnDay(ctx, mysql::Value(day), text);
  });
}

void QuotesHandler::QuotesOutstandingView(http::ResponseWriter& writer,
                                          http::Request& request) const {
  const auto expiring = GetOutstandingQuotes(request, 7);
  if (!expiring) return http::ErrorReply(writer, expiring.error().message(), 500);
  const auto expired = GetOutstandingQuotes(request, -60);
  if (!expired) return http::ErrorReply(writer, expired.error().message(), 500);

  const html::Value data = QuotesPageData(expiring->rows(), expired->rows());
  html::StringWriter page;
  page.Reserve(kPageReserve);
  // The page is whole in memory before anything goes out: a render that
  // fails part-way answers with the plain 500 rather than half a page under
  // a 200, and one that succeeds goes out with its length, unchunked.
  if (auto rendered = tmpl_.Render(page, "quotes/index.html", data); !rendered) {
    return http::ErrorReply(writer, rendered.error().message(), 500);
  }
  writer.Header().Set("Content-Length", std::to_string(page.text().size()));
  (void)writer.Write(page.text());  // fails only when the client has gone
}

}  // namespace ruk::handlers
