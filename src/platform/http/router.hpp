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
  // Whether a route's handler may run on an I/O thread: only one that never
  // blocks for long (local files, fixed answers) should.
  enum class Blocking { kMay, kNever };

  // Paths that begin with `prefix`, any method.
  Router& Prefix(std::string prefix, Handler handler, Blocking blocking = Blocking::kMay);
  // Exactly `path`, and only for `method`: another method goes on searching.
  Router& Exact(std::string method, std::string path, Handler handler,
                Blocking blocking = Blocking::kMay);
  // Exactly `path`, any method: the handler answers those it does not take.
  Router& Path(std::string path, Handler handler, Blocking blocking = Blocking::kMay);
  Router& Group(std::string prefix, Router routes);

  // Serves one request. A path that is not in canonical form is first
  // redirected (301) to the canonical one, query kept.
  void Serve(ResponseWriter& writer, Request& request) const;
  // Whether the route that will answer `request` never blocks; redirects
  // and the final not-found answer never do.
  bool NeverBlocks(const Request& request) const;

  // The finished table as the server's handler, with the routes that never
  // block marked to run on the server's I/O threads.
  struct Serving {
    Handler handler;
    std::function<bool(const Request&)> runs_inline;
  };
  Serving Finish() &&;
  Handler AsHandler() &&;

 private:
  struct Route {
    enum class Kind { kPrefix, kExact, kGroup };
    Kind kind;
    std::string method;  // kExact only; empty for any
    std::string path;    // the prefix, or the exact path
    Handler handler;
    std::shared_ptr<const Router> group;
    Blocking blocking = Blocking::kMay;
  };
  // The route that answers `request`, or null.
  const Route* Match(const Request& request) const;
  bool TryServe(ResponseWriter& writer, Request& request) const;
  std::vector<Route> routes_;
};

// Answers with `handler` for the request with `prefix` removed from its path
// and raw path (the request has its own paths back afterwards). When the request's escaped path
// does not itself start with `prefix` (an encoded slash inside it, say), the answer is the plain
// not-found error instead.
Handler StripPrefix(std::string prefix, Handler handler);

// The canonical form of a request path: rooted, cleaned, and with its
// trailing slash kept.
std::string CanonicalPath(std::string_view path);

}  // namespace http
