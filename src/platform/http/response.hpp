#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "http/response_writer.hpp"

namespace http {

// Where a response's bytes go, in order; in the server, the connection.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  // `file_follows`: a file region comes next, so the pieces may wait to
  // leave with its first bytes rather than as a short packet of their own.
  virtual base::Result<void> Send(std::span<const std::string_view> pieces, bool file_follows) = 0;
  // Sends `length` bytes of file `fd` from `offset`, after what was sent before.
  virtual base::Result<void> SendFile(int fd, std::uint64_t offset, std::uint64_t length) = 0;
  // Whether the connection ends after this response whatever the request
  // asks (the server is shutting down), so the head says "Connection: close".
  virtual bool Ending() const { return false; }
};

// The server's ResponseWriter for one request. It buffers the start of the
// body so that a short response goes out with Content-Length and a sniffed
// Content-Type; a longer one without a declared length is sent chunked
// (HTTP/1.1) or delimited by closing the connection (HTTP/1.0).
class ServerResponse final : public ResponseWriter {
 public:
  // Bodies up to this size are sent with a Content-Length of their own.
  static constexpr std::size_t kBufferSize = 32 * 1024;

  ServerResponse(const Request& request, ResponseSink& sink);

  Headers& Header() override { return headers_; }
  void WriteHeader(int status) override;
  base::Result<void> Write(std::string_view data) override;
  base::Result<void> WriteFile(int fd, std::uint64_t offset, std::uint64_t length) override;

  // Completes the response once the handler has returned.
  base::Result<void> Finish();
  // Whether the connection may carry another request after this response.
  bool KeepAlive() const { return !close_after_ && !failed_; }
  // Whether any byte of the response has gone out.
  bool Committed() const { return committed_; }
  int Status() const { return status_; }

 private:
  // Checks that `size` more body bytes may be written, and counts them.
  base::Result<void> Admit(std::uint64_t size);
  base::Result<void> Flush(std::string_view more, bool final, bool file_follows = false);
  // Fixes the header fields (framing, sniffed type, date, connection) and
  // gives the response head; the response counts as committed from here.
  std::string MakeHead(std::string_view first_body_bytes, bool final);
  base::Result<void> Send(std::span<const std::string_view> pieces, bool file_follows);

  const bool head_request_;
  const unsigned version_;
  ResponseSink& sink_;
  Headers headers_;   // what the handler sees and may change
  Headers snapshot_;  // the fields as they were when the status was written
  int status_ = 0;    // 0 until written
  bool committed_ = false;
  bool chunked_ = false;
  bool close_after_ = false;
  bool failed_ = false;
  std::optional<std::uint64_t> declared_length_;
  std::uint64_t written_ = 0;  // body bytes the handler wrote
  std::string buffer_;         // body bytes not yet sent (for HEAD: the sniffing prefix)
};

}  // namespace http
