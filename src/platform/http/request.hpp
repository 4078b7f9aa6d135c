#pragma once

#include <string>

#include "base/context.hpp"
#include "base/error.hpp"
#include "http/headers.hpp"

namespace http {

struct Request {
  std::string method;
  std::string target;     // the request-target as sent
  std::string path;       // the target's path, percent-decoded
  std::string raw_path;   // the target's path as sent, escapes kept
  std::string raw_query;  // after "?", without it
  unsigned version = 11;  // 10 for HTTP/1.0, 11 for HTTP/1.1
  Headers headers;
  std::string body;
  std::string remote_address;
  // Ends when the client goes away or the response is complete.
  base::Context context = base::Context::Background();
};

// The pieces of a request-target in origin form ("/a%20b?x=1") or absolute
// form ("http://host/a?x=1"). An invalid percent escape in the path, or a
// path that does not start with "/", is an error.
struct Target {
  std::string path;
  std::string raw_path;
  std::string raw_query;
};
base::Result<Target> ParseTarget(std::string_view target);

// Decodes %XX escapes; any malformed escape is an error.
base::Result<std::string> PercentDecode(std::string_view text);

}  // namespace http
