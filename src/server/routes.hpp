#pragma once

#include "http/response_writer.hpp"

namespace server {

// The service's one handler: the route table of the /go section.
http::Handler BuildRoutes();

// The answer to every path the service does not serve: status 404 and the
// 18 bytes "404 page not found", labelled by sniffing.
void NotFoundPage(http::ResponseWriter& writer, http::Request& request);

}  // namespace server
