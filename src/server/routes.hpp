#pragma once

#include "http/response_writer.hpp"
#include "http/router.hpp"
#include "ruk/handlers/quotes_handler.hpp"
#include "ruk/handlers/unsubscribe_handler.hpp"
#include "server/service_metrics.hpp"

namespace server {

// The service's one handler: the route table of the /go section. Static
// assets from "static" and stored PDFs from "webroot/pdf" (both relative to
// the working directory), GET /go/quotes from `quotes`, /go/unsubscribe
// (any method) from `unsubscribe`, and the not-found page for everything
// else, each counted in `metrics`. The handlers and `metrics` must outlive
// the table.
http::Router::Serving BuildRoutes(const ruk::handlers::QuotesHandler& quotes,
                                  const ruk::handlers::UnsubscribeHandler& unsubscribe,
                                  ServiceMetrics& metrics);

// The answer to every path the service does not serve: status 404 and the
// 18 bytes "404 page not found", labelled by sniffing.
void NotFoundPage(http::ResponseWriter& writer, http::Request& request);

}  // namespace server
