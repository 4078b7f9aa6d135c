#pragma once

#include "http/response_writer.hpp"
#include "http/router.hpp"

namespace server {

// The service's one handler: the route table of the /go section, with
// static assets from "static" and stored PDFs from "webroot/pdf" (both
// relative to the working directory) and the not-found page for the rest.
http::Router::Serving BuildRoutes();

// The answer to every path the service does not serve: status 404 and the
// 18 bytes "404 page not found", labelled by sniffing.
void NotFoundPage(http::ResponseWriter& writer, http::Request& request);

}  // namespace server
