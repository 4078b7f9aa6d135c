#include "server/routes.hpp"

#include "http/file_server.hpp"
#include "http/router.hpp"

namespace server {

void NotFoundPage(http::ResponseWriter& writer, http::Request&) {
  writer.WriteHeader(404);
  (void)writer.Write("404 page not found");
}

http::Handler BuildRoutes() {
  http::Router go;
  go.Prefix("/go/static/", http::StripPrefix("/go/static/", http::FileServer("static")));
  go.Prefix("/go/pdf/", http::StripPrefix("/go/pdf/", http::FileServer("webroot/pdf")));

  http::Router table;
  table.Group("/go", std::move(go));
  table.Prefix("/", NotFoundPage);
  return std::move(table).AsHandler();
}

}  // namespace server
