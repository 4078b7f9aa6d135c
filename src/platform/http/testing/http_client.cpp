/*
 * Speaks HTTP/1.x over a plain blocking socket so that tests can send exact bytes and inspect the
 * answer. ReadResponse parses through ReadLine and ReadExactly, which take bytes from buffer_ and
 * call Fill when it runs short. Bytes received past the end of a response with known length stay
 * in buffer_, so several responses can be read in turn from one connection. The timeout applies to
 * each wait for more bytes, except in ClosedByPeer, where it bounds the whole wait.
 */
#include "http/testing/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace testing_support {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  // The lambda takes unsigned char because tolower is undefined for negative values other than
  // EOF, which a signed char could hold.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> RawResponse::Header(std::string_view lower_name) const {
  // The match is exact and ReadResponse stores names in lower case, so the caller must pass lower
  // case too. For a repeated name this gives one of the values; headers holds them all.
  const auto it = headers.find(std::string(lower_name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

std::optional<TestConnection> TestConnection::Open(std::uint16_t port, const char* host) {
  // An IPv6 address such as ::1 contains a colon and a dotted IPv4 address does not, so the colon
  // picks the address family.
  const bool v6 = std::string_view(host).find(':') != std::string_view::npos;
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  int rc = -1;
  if (v6) {
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(port);
    ::inet_pton(AF_INET6, host, &addr.sin6_addr);
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } else {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, host, &addr.sin_addr);
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  if (rc != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return TestConnection(fd);
}

// Leaving -1 behind keeps the moved-from object's destructor from closing the descriptor. Open
// depends on this when its result moves into the optional.
TestConnection::TestConnection(TestConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)), eof_(other.eof_) {
}

TestConnection::~TestConnection() {
  Close();
}

void TestConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second Close, such as the destructor's after an explicit one, do nothing; by then the
  // number could belong to another descriptor.
  fd_ = -1;
}

bool TestConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // One call may accept only part of the bytes, hence the loop. MSG_NOSIGNAL makes writing to a
    // closed peer return an error instead of raising SIGPIPE, which would by default end the
    // process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool TestConnection::Fill(std::chrono::milliseconds timeout) {
  if (eof_) return false;
  pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
  // A timeout returns false without setting eof_, which lets ClosedByPeer tell a silent peer from
  // a closed connection.
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char chunk[16384];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::optional<std::string> TestConnection::ReadLine(std::chrono::milliseconds timeout) {
  for (;;) {
    // Searching the whole buffer again after each Fill also finds a CRLF whose two bytes arrived
    // in separate chunks.
    const std::size_t end = buffer_.find("\r\n");
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 2);
      return line;
    }
    if (!Fill(timeout)) return std::nullopt;
  }
}

std::optional<std::string> TestConnection::ReadExactly(std::size_t n,
                                                       std::chrono::milliseconds timeout) {
  while (buffer_.size() < n) {
    if (!Fill(timeout)) return std::nullopt;
  }
  std::string out = buffer_.substr(0, n);
  buffer_.erase(0, n);
  return out;
}

std::optional<RawResponse> TestConnection::ReadResponse(bool head_request,
                                                        std::chrono::milliseconds timeout) {
  RawResponse response;
  auto status_line = ReadLine(timeout);
  // "HTTP/1.1 200" has 12 characters: the version takes 0 to 7, a space 8 and the code 9 to 11.
  if (!status_line || status_line->size() < 12) return std::nullopt;
  response.status_line = *status_line;
  response.status = std::stoi(status_line->substr(9, 3));
  for (;;) {
    auto line = ReadLine(timeout);
    if (!line) return std::nullopt;
    if (line->empty()) break;
    const std::size_t colon = line->find(':');
    if (colon == std::string::npos) return std::nullopt;
    response.headers.emplace(Lower(line->substr(0, colon)),
                             std::string(Trim(std::string_view(*line).substr(colon + 1))));
  }
  // Such responses may still carry a Content-Length, and waiting for that many bytes would only
  // run into the timeout.
  const bool no_body = head_request || response.status == 204 || response.status == 304 ||
                       (response.status >= 100 && response.status < 200);
  if (no_body) return response;
  // Tested before Content-Length, because chunked framing takes precedence when both are present.
  if (const auto te = response.Header("transfer-encoding"); te && Lower(*te) == "chunked") {
    response.chunked = true;
    for (;;) {
      auto size_line = ReadLine(timeout);
      if (!size_line) return std::nullopt;
      // The size is hexadecimal, so "1a" means 26. Parsing stops at the first other character,
      // which skips a chunk extension after a semicolon.
      const std::size_t size = std::stoul(*size_line, nullptr, 16);
      if (size == 0) {
        if (!ReadLine(timeout)) return std::nullopt;  // the empty trailer line
        return response;
      }
      // The two extra bytes are the CRLF after the data. Reading them here leaves the next size
      // line at the front of the buffer.
      auto data = ReadExactly(size + 2, timeout);
      if (!data) return std::nullopt;
      response.body.append(*data, 0, size);
    }
  }
  if (const auto length = response.Header("content-length")) {
    auto data = ReadExactly(std::stoul(*length), timeout);
    if (!data) return std::nullopt;
    response.body = std::move(*data);
    return response;
  }
  while (Fill(timeout)) {
  }
  response.body = std::move(buffer_);
  // A moved-from string has an unspecified value, so it is emptied explicitly.
  buffer_.clear();
  return response;
}

bool TestConnection::ClosedByPeer(std::chrono::milliseconds timeout) {
  // A fixed deadline keeps a peer that goes on sending from extending the wait; each Fill gets
  // only the time left.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!eof_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Unread bytes are dropped, so read any response you need before calling this.
    buffer_.clear();
    if (!Fill(left) && !eof_) return false;
  }
  return true;
}

std::optional<RawResponse> Fetch(std::uint16_t port, std::string_view method,
                                 std::string_view target) {
  auto connection = TestConnection::Open(port);
  if (!connection) return std::nullopt;
  std::string request(method);
  request.append(" ").append(target).append(
      " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  if (!connection->Send(request)) return std::nullopt;
  return connection->ReadResponse(method == "HEAD");
}

}  // namespace testing_support
