/*
 * Chooses the handler for a request by its decoded path and method, and redirects paths that are
 * not in canonical form. Routes are added first; Finish then freezes them into a shared router
 * that both answers requests and tells whether one can run inline. Match does the lookup for both,
 * so the two agree on the route. StripPrefix wraps a handler so that it sees shorter paths.
 */
#include "http/router.hpp"

#include <memory>

#include "http/url_path.hpp"

namespace http {

Router& Router::Prefix(std::string prefix, Handler handler, Blocking blocking) {
  routes_.push_back(
      {Route::Kind::kPrefix, {}, std::move(prefix), std::move(handler), nullptr, blocking});
  return *this;
}

Router& Router::Exact(std::string method, std::string path, Handler handler, Blocking blocking) {
  routes_.push_back({Route::Kind::kExact, std::move(method), std::move(path), std::move(handler),
                     nullptr, blocking});
  return *this;
}

Router& Router::Path(std::string path, Handler handler, Blocking blocking) {
  return Exact({}, std::move(path), std::move(handler), blocking);
}

// The group keeps its own routes, and the prefix is only a gate: nothing is stripped, so inner
// routes are matched against the full path.
Router& Router::Group(std::string prefix, Router routes) {
  routes_.push_back({Route::Kind::kGroup,
                     {},
                     std::move(prefix),
                     nullptr,
                     std::make_shared<const Router>(std::move(routes)),
                     Blocking::kMay});
  return *this;
}

// The first match in order of adding wins, so a broad prefix hides later routes. Prefixes compare
// as plain text: "/go" also matches "/gopher". A group without a match lets the search go on, and
// a group's own entry, which has no handler, is not returned. The pointer is good only while the
// routes stay unchanged.
const Router::Route* Router::Match(const Request& request) const {
  for (const Route& route : routes_) {
    switch (route.kind) {
      case Route::Kind::kPrefix:
        if (request.path.starts_with(route.path)) return &route;
        continue;
      case Route::Kind::kExact:
        if (request.path == route.path &&
            (route.method.empty() || request.method == route.method)) {
          return &route;
        }
        continue;
      case Route::Kind::kGroup:
        if (!request.path.starts_with(route.path)) continue;
        if (const Route* inner = route.group->Match(request)) return inner;
        continue;
    }
  }
  return nullptr;
}

// On false the writer has not been touched, so the caller can still answer.
bool Router::TryServe(ResponseWriter& writer, Request& request) const {
  const Route* route = Match(request);
  if (route == nullptr) return false;
  route->handler(writer, request);
  return true;
}

bool Router::NeverBlocks(const Request& request) const {
  // This repeats the check in Serve and must stay in step with it: a redirect or a 404 runs no
  // handler, so neither can block.
  if (CanonicalPath(request.path) != request.path) return true;
  const Route* route = Match(request);
  return route == nullptr || route->blocking == Blocking::kNever;
}

Router::Serving Router::Finish() && {
  // Both functions share ownership of the router, so it lives as long as either of them; this
  // object's routes have been moved out.
  auto router = std::make_shared<const Router>(std::move(*this));
  return Serving{
      .handler = [router](ResponseWriter& writer,
                          Request& request) { router->Serve(writer, request); },
      .runs_inline = [router](const Request& request) { return router->NeverBlocks(request); },
  };
}

void Router::Serve(ResponseWriter& writer, Request& request) const {
  const std::string canonical = CanonicalPath(request.path);
  if (canonical != request.path) {
    std::string location = EscapePath(canonical);
    // The query goes along as it was sent, so it must not be escaped a second time.
    if (!request.raw_query.empty()) location.append("?").append(request.raw_query);
    writer.Header().Set("Location", location);
    writer.WriteHeader(301);
    return;
  }
  if (!TryServe(writer, request)) ErrorReply(writer, "404 page not found", 404);
}

Handler Router::AsHandler() && {
  return std::move(*this).Finish().handler;
}

std::string CanonicalPath(std::string_view path) {
  if (path.empty()) return "/";
  std::string cleaned = CleanPath(path);
  // This relies on CleanPath ending in "/" only for the root: "/docs/" is cleaned to "/docs" and
  // gets its slash back, so it is not redirected.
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
    // Both forms must carry the prefix. With prefix "/go/", the raw path "/go%2Fstatic/x" decodes
    // to "/go/static/x" but does not itself start with "/go/", so the answer is 404.
    if (!path_stripped || !raw_stripped) return ErrorReply(writer, "404 page not found", 404);
    // The handler sees the stripped paths; the request gets its own back after.
    std::string path = request.path.substr(prefix.size());
    std::string raw_path = has_raw_path ? request.raw_path.substr(prefix.size()) : EscapePath(path);
    // After the swap the locals hold the original paths, and swapping again restores them, which
    // also discards changes the handler made to either path.
    std::swap(request.path, path);
    std::swap(request.raw_path, raw_path);
    handler(writer, request);
    std::swap(request.path, path);
    std::swap(request.raw_path, raw_path);
  };
}

}  // namespace http
