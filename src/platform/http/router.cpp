#include "http/router.hpp"

#include <memory>

#include "http/url_path.hpp"

namespace http {

Router& Router::Prefix(std::string prefix, Handler handler) {
  routes_.push_back({Route::Kind::kPrefix, {}, std::move(prefix), std::move(handler), nullptr});
  return *this;
}

Router& Router::Exact(std::string method, std::string path, Handler handler) {
  routes_.push_back(
      {Route::Kind::kExact, std::move(method), std::move(path), std::move(handler), nullptr});
  return *this;
}

Router& Router::Group(std::string prefix, Router routes) {
  routes_.push_back({Route::Kind::kGroup,
                     {},
                     std::move(prefix),
                     nullptr,
                     std::make_shared<const Router>(std::move(routes))});
  return *this;
}

bool Router::TryServe(ResponseWriter& writer, Request& request) const {
  for (const Route& route : routes_) {
    switch (route.kind) {
      case Route::Kind::kPrefix:
        if (!request.path.starts_with(route.path)) continue;
        route.handler(writer, request);
        return true;
      case Route::Kind::kExact:
        if (request.path != route.path || request.method != route.method) continue;
        route.handler(writer, request);
        return true;
      case Route::Kind::kGroup:
        if (request.path.starts_with(route.path) && route.group->TryServe(writer, request))
          return true;
        continue;
    }
  }
  return false;
}

void Router::Serve(ResponseWriter& writer, Request& request) const {
  const std::string canonical = CanonicalPath(request.path);
  if (canonical != request.path) {
    std::string location = EscapePath(canonical);
    if (!request.raw_query.empty()) location.append("?").append(request.raw_query);
    writer.Header().Set("Location", location);
    writer.WriteHeader(301);
    return;
  }
  if (!TryServe(writer, request)) ErrorReply(writer, "404 page not found", 404);
}

Handler Router::AsHandler() && {
  auto router = std::make_shared<const Router>(std::move(*this));
  return [router](ResponseWriter& writer, Request& request) {
    router->Serve(writer, request);
  };
}

std::string CanonicalPath(std::string_view path) {
  if (path.empty()) return "/";
  std::string cleaned = CleanPath(path);
  if (path.ends_with('/') && cleaned != "/") cleaned.push_back('/');
  return cleaned;
}

Handler StripPrefix(std::string prefix, Handler handler) {
  return [prefix = std::move(prefix), handler = std::move(handler)](ResponseWriter& writer,
                                                                    Request& request) {
    // The escaped path only counts when it says more than the decoded one,
    // as an encoded slash does.
    const bool has_raw_path = request.raw_path != EscapePath(request.path);
    const bool path_stripped = request.path.starts_with(prefix);
    const bool raw_stripped = !has_raw_path || request.raw_path.starts_with(prefix);
    if (!path_stripped || !raw_stripped) return ErrorReply(writer, "404 page not found", 404);
    Request stripped = request;
    stripped.path.erase(0, prefix.size());
    stripped.raw_path =
        has_raw_path ? request.raw_path.substr(prefix.size()) : EscapePath(stripped.path);
    handler(writer, stripped);
  };
}

}  // namespace http
