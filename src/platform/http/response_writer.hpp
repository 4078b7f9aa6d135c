#pragma once

#include <functional>
#include <string_view>

#include "base/error.hpp"
#include "http/headers.hpp"
#include "http/request.hpp"

namespace http {

// How a handler answers. Header fields may be changed until the status is
// written; the status is fixed by the first WriteHeader or Write, and a later
// WriteHeader is ignored (and noted in the server's log). A Write before any
// WriteHeader means status 200. When no Content-Type was set, it is sniffed
// from the start of the body.
class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  virtual Headers& Header() = 0;
  virtual void WriteHeader(int status) = 0;
  // Fails once the client has gone away, or when the status allows no body.
  virtual base::Result<void> Write(std::string_view data) = 0;
};

using Handler = std::function<void(ResponseWriter&, Request&)>;

}  // namespace http
