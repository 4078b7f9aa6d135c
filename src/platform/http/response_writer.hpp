#pragma once

#include <cstdint>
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
  // Writes `length` bytes of the open file `fd`, starting at `offset`. The
  // server's writer hands them from the file to the socket without copying.
  virtual base::Result<void> WriteFile(int fd, std::uint64_t offset, std::uint64_t length);
};

// The plain-text error answer: `status`, "Content-Type: text/plain;
// charset=utf-8", "X-Content-Type-Options: nosniff", then `text` and a line
// feed. A Content-Length the handler had set is dropped.
void ErrorReply(ResponseWriter& writer, std::string_view text, int status);

using Handler = std::function<void(ResponseWriter&, Request&)>;

}  // namespace http
