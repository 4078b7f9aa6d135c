#include "server/routes.hpp"

#include "http/file_server.hpp"
#include "http/router.hpp"

namespace server {

void NotFoundPage(http::ResponseWriter& writer, http::Request&) {
  writer.WriteHeader(404);
  (void)writer.Write("404 page not found");
}

http::Router::Serving BuildRoutes(const ruk::handlers::QuotesHandler& quotes,
                                  const ruk::handlers::UnsubscribeHandler& unsubscribe,
                                  ServiceMetrics& metrics) {
  // Local files and the fixed page never wait on anything slow, so they are
  // answered on the I/O threads; the quotes page waits on the database.
  constexpr auto kNever = http::Router::Blocking::kNever;
  http::Router go;
  go.Prefix(
      "/go/static/",
      metrics.Counted(Route::kStatic, http::StripPrefix("/go/static/", http::FileServer("static"))),
      kNever);
  go.Prefix(
      "/go/pdf/",
      metrics.Counted(Route::kPdf, http::StripPrefix("/go/pdf/", http::FileServer("webroot/pdf"))),
      kNever);
  go.Exact("GET", "/go/quotes",
           metrics.Counted(Route::kQuotes,
                           [&quotes](http::ResponseWriter& writer, http::Request& request) {
                             quotes.QuotesOutstandingView(writer, request);
                           }));
  // The page answers every method itself: 405 for those it does not take.
  go.Path(std::string(ruk::email::UnsubscribeLink::kPath),
          metrics.Counted(Route::kUnsubscribe,
                          [&unsubscribe](http::ResponseWriter& writer, http::Request& request) {
                            unsubscribe.Serve(writer, request);
                          }));

  http::Router table;
  table.Group("/go", std::move(go));
  table.Prefix("/", metrics.Counted(Route::kNotFound, NotFoundPage), kNever);
  return std::move(table).Finish();
}

}  // namespace server
