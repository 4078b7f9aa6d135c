#pragma once

#include <memory>
#include <string>
#include <vector>

#include "http/response_writer.hpp"

namespace http {

// A route table: routes are tried in the order they were added and the first
// whose conditions hold answers the request. Paths are the decoded request
// paths, compared as text (a prefix "/go" also matches "/gopher"), case
// sensitively. A group is a table under a prefix: when none of its routes
// matches, the search goes on after the group.
class Router {
 public:
  // Paths that begin with `prefix`, any method.
  Router& Prefix(std::string prefix, Handler handler);
  // Exactly `path`, and only for `method`: another method goes on searching.
  Router& Exact(std::string method, std::string path, Handler handler);
  Router& Group(std::string prefix, Router routes);

  // Serves one request. A path that is not in canonical form is first
  // redirected (301) to the canonical one, query kept.
  void Serve(ResponseWriter& writer, Request& request) const;
  Handler AsHandler() &&;

 private:
  struct Route {
    enum class Kind { kPrefix, kExact, kGroup };
    Kind kind;
    std::string method;  // kExact only
    std::string path;    // the prefix, or the exact path
    Handler handler;
    std::shared_ptr<const Router> group;
  };
  bool TryServe(ResponseWriter& writer, Request& request) const;
  std::vector<Route> routes_;
};

// Answers with `handler` for a copy of the request whose path (and raw path)
// has `prefix` removed. When the request's escaped path does not itself start
// with `prefix` (an encoded slash inside it, say), the answer is the plain
// not-found error instead.
Handler StripPrefix(std::string prefix, Handler handler);

// The canonical form of a request path: rooted, cleaned, and with its
// trailing slash kept.
std::string CanonicalPath(std::string_view path);

}  // namespace http
