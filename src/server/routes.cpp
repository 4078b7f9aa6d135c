#include "server/routes.hpp"

namespace server {

void NotFoundPage(http::ResponseWriter& writer, http::Request&) {
  writer.WriteHeader(404);
  (void)writer.Write("404 page not found");
}

http::Handler BuildRoutes() {
  return NotFoundPage;
}

}  // namespace server
