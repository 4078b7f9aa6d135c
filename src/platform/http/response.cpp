/*
 * Turns what a handler writes into the bytes of one HTTP response and decides whether the
 * connection can be used again. Write and WriteFile pass through Admit, which fixes the status and
 * counts the bytes; small bodies then gather in buffer_ until Flush sends them. The first Flush
 * calls MakeHead, which chooses the framing, so header fields and declared length must be settled
 * by then. Finish has to come last, because it sends what is still buffered and ends a chunked
 * body. A failed send sets failed_, which stops later writes and keep-alive.
 */
#include "http/response.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>

#include "base/log.hpp"
#include "http/http_date.hpp"
#include "http/sniff.hpp"
#include "http/status.hpp"

namespace http {
namespace {

bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The empty check matters because all_of is true for an empty range. MakeHead leaves out fields
// whose names fail here.
bool IsValidFieldName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), IsTokenChar);
}

// A line break inside a value would let it start a header of its own.
void AppendFieldValue(std::string& out, std::string_view value) {
  for (const char c : value) out.push_back(c == '\r' || c == '\n' ? ' ' : c);
}

std::optional<std::uint64_t> ParseLength(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits that fit in 64 bits: "10 ", "-1" and an overflowing number all
  // give nullopt, since from_chars stops early or reports an error.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The Date of responses sent now: formatted once a second per thread.
const std::string& CurrentHttpDate() {
  thread_local std::chrono::sys_seconds cached_second{};
  thread_local std::string cached_text;
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  // The cache is per thread, so no lock is needed. The returned reference shows a new text once a
  // later call on the same thread refreshes it.
  if (now != cached_second || cached_text.empty()) {
    cached_second = now;
    cached_text = FormatHttpDate(now);
  }
  return cached_text;
}

bool ClientAsksToClose(const Request& request) {
  const auto connection = request.headers.Get("Connection");
  // HTTP/1.1 keeps the connection open unless told "close"; older versions close it unless told
  // "keep-alive".
  if (request.version >= 11) return connection && HasToken(*connection, "close");
  return !connection || !HasToken(*connection, "keep-alive");
}

}  // namespace

// The request is only read here, while the sink is kept by reference and must outlive this object.
// close_after_ starts from the client's wish and is only ever switched on afterwards.
ServerResponse::ServerResponse(const Request& request, ResponseSink& sink)
    : head_request_(request.method == "HEAD"),
      version_(request.version),
      sink_(sink),
      close_after_(ClientAsksToClose(request)) {
}

void ServerResponse::WriteHeader(int status) {
  if (status_ != 0) {
    base::Log("http: superfluous response.WriteHeader call", base::Priority::kWarning);
    return;
  }
  if (status < 200 || status > 999) {
    base::Logf(base::Priority::kWarning, "http: invalid WriteHeader code {}", status);
    status = 500;
  }
  status_ = status;
  // Copying the fields here means that later changes through Header() no longer reach the client.
  // The length is parsed from the copy, and an unreadable one is removed so that MakeHead picks a
  // framing itself.
  snapshot_ = headers_;
  if (const auto length = snapshot_.Get("Content-Length")) {
    declared_length_ = ParseLength(*length);
    if (!declared_length_) {
      base::Logf(base::Priority::kWarning, "http: invalid Content-Length of {:?}", *length);
      snapshot_.Del("Content-Length");
    }
  }
}

// The status comes first because WriteHeader is what fills declared_length_. A refused write is
// not counted and does not set failed_: with 10 declared and 8 written, 3 more bytes are refused,
// yet 2 more still fit.
base::Result<void> ServerResponse::Admit(std::uint64_t size) {
  if (status_ == 0) WriteHeader(200);
  if (failed_) return base::Fail("http: connection has been closed");
  if (!BodyAllowedForStatus(status_)) {
    return base::Fail("http: request method or response status code does not allow body");
  }
  if (declared_length_ && written_ + size > *declared_length_) {
    return base::Fail("http: wrote more than the declared Content-Length");
  }
  written_ += size;
  return {};
}

base::Result<void> ServerResponse::WriteFile(int fd, std::uint64_t offset, std::uint64_t length) {
  if (head_request_) {
    auto admitted = Admit(length);
    if (!admitted) return admitted;
    // Nothing is sent; only what sniffing the type needs is read.
    const std::size_t want =
        std::min<std::uint64_t>(length, kSniffLength - std::min(kSniffLength, buffer_.size()));
    std::string prefix(want, '\0');
    const ssize_t got =
        want == 0 ? 0 : ::pread(fd, prefix.data(), want, static_cast<off_t>(offset));
    if (got > 0) buffer_.append(prefix, 0, static_cast<std::size_t>(got));
    return {};
  }
  // Without a declared length the body is framed in chunks, through the buffer.
  if (!declared_length_ || chunked_) return ResponseWriter::WriteFile(fd, offset, length);
  auto admitted = Admit(length);
  if (!admitted) return admitted;
  if (length == 0) return {};
  // The head and buffered bytes must go out before the file to keep the body in order. If the head
  // has gone and the buffer is empty, this sends nothing.
  auto flushed = Flush({}, false, /*file_follows=*/true);
  if (!flushed) return flushed;
  auto sent = sink_.SendFile(fd, offset, length);
  if (!sent) failed_ = true;
  return sent;
}

// Bytes are held while the total stays below kBufferSize. With 30000 buffered, 2000 more are kept;
// another 1000 makes 33000, and all of it leaves as one piece, in chunked framing under the size
// line "80e8".
base::Result<void> ServerResponse::Write(std::string_view data) {
  auto admitted = Admit(data.size());
  if (!admitted) return admitted;
  if (head_request_) {
    // Nothing is sent; keep only what sniffing the type needs.
    const std::size_t keep =
        std::min(data.size(), kSniffLength - std::min(kSniffLength, buffer_.size()));
    buffer_.append(data.substr(0, keep));
    return {};
  }
  if (buffer_.size() + data.size() < kBufferSize) {
    buffer_.append(data);
    return {};
  }
  return Flush(data, false);
}

// Call it once, after the last write: on a chunked response a second call would send the closing
// chunk again. A handler that wrote nothing gets status 200 here.
base::Result<void> ServerResponse::Finish() {
  if (status_ == 0) WriteHeader(200);
  if (failed_) return base::Fail("http: connection has been closed");
  auto flushed = Flush({}, true);
  if (!flushed) return flushed;
  if (declared_length_ && !head_request_ && BodyAllowedForStatus(status_) &&
      written_ < *declared_length_) {
    close_after_ = true;  // the client waits for bytes that will never come
  }
  return {};
}

base::Result<void> ServerResponse::Flush(std::string_view more, bool final, bool file_follows) {
  // Head, body bytes and chunk framing leave in one write: split writes of a
  // small response would wait on the peer's delayed acknowledgement.
  std::string head;
  // MakeHead must run before the pieces are put together, because it may set chunked_, which
  // decides how the body below is framed.
  if (!committed_) {
    const std::string_view first = buffer_.empty() ? more : std::string_view(buffer_);
    head = MakeHead(first.substr(0, std::min(first.size(), kSniffLength)), final);
  }
  const bool has_body = !head_request_ && BodyAllowedForStatus(status_);
  const std::size_t body_size = has_body ? buffer_.size() + more.size() : 0;
  std::string chunk_size;
  // At most six pieces are possible: head, chunk size, buffer, new data, line end and closing
  // chunk. They are views, so head, chunk_size and buffer_ must stay unchanged until Send returns.
  std::string_view pieces[6];
  std::size_t count = 0;
  if (!head.empty()) pieces[count++] = head;
  // An empty body must not be framed, as a chunk of size 0 would end the response.
  if (body_size > 0) {
    if (chunked_) {
      chunk_size = fmt::format("{:x}\r\n", body_size);
      pieces[count++] = chunk_size;
    }
    pieces[count++] = buffer_;
    pieces[count++] = more;
    if (chunked_) pieces[count++] = "\r\n";
  }
  if (final && chunked_) pieces[count++] = "0\r\n\r\n";
  auto sent = count == 0 ? base::Result<void>() : Send(std::span(pieces, count), file_follows);
  buffer_.clear();
  return sent;
}

std::string ServerResponse::MakeHead(std::string_view first_body_bytes, bool final) {
  committed_ = true;
  Headers& fields = snapshot_;
  const bool body_allowed = BodyAllowedForStatus(status_);
  if (status_ == 304) {
    // A 304 describes a body the client already has; it must not frame one.
    fields.Del("Content-Type");
    fields.Del("Content-Length");
    fields.Del("Transfer-Encoding");
    declared_length_.reset();
  }
  const bool has_transfer_encoding = fields.Has("Transfer-Encoding");
  if (body_allowed && !fields.Has("Content-Type") && !fields.Has("Content-Encoding") &&
      !has_transfer_encoding && !first_body_bytes.empty()) {
    fields.Set("Content-Type", DetectContentType(first_body_bytes));
  }
  if (!declared_length_ && body_allowed && !has_transfer_encoding) {
    // On the final flush the whole body has been counted, so its length can be stated. For HEAD a
    // count of zero gives no length, since the handler may simply have written no body.
    if (final && (!head_request_ || written_ > 0)) {
      fields.Set("Content-Length", std::to_string(written_));
    } else if (head_request_) {
      // No body follows, so no framing is needed.
    } else if (version_ >= 11) {
      chunked_ = true;
      fields.Set("Transfer-Encoding", "chunked");
    } else {
      close_after_ = true;
    }
  }
  if (has_transfer_encoding && !chunked_) close_after_ = true;  // a framing we do not produce
  if (sink_.Ending()) close_after_ = true;
  if (const auto connection = fields.Get("Connection");
      connection && HasToken(*connection, "close")) {
    close_after_ = true;
  }
  if (!fields.Has("Date")) fields.Set("Date", CurrentHttpDate());
  // Any "close" from the handler has been noted above, so its own Connection value can be replaced
  // by the one decided here.
  fields.Del("Connection");
  if (close_after_) {
    fields.Set("Connection", "close");
  } else if (version_ < 11) {
    // An HTTP/1.0 client expects the connection to close unless it is told otherwise.
    fields.Set("Connection", "keep-alive");
  }

  std::string head = fmt::format("HTTP/1.1 {} {}\r\n", status_, StatusText(status_));
  for (const auto& [name, value] : fields.Fields()) {
    if (!IsValidFieldName(name)) continue;
    head.append(name).append(": ");
    AppendFieldValue(head, value);
    head.append("\r\n");
  }
  head.append("\r\n");
  return head;
}

base::Result<void> ServerResponse::Send(std::span<const std::string_view> pieces,
                                        bool file_follows) {
  auto sent = sink_.Send(pieces, file_follows);
  if (!sent) failed_ = true;
  return sent;
}

}  // namespace http
