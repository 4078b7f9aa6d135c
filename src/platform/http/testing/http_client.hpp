#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

// A raw HTTP/1.x response as it came off the wire.
struct RawResponse {
  int status = 0;
  std::string status_line;
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;                                 // de-chunked
  bool chunked = false;
  std::optional<std::string> Header(std::string_view lower_name) const;
};

// A blocking TCP client for driving the server byte by byte.
class TestConnection {
 public:
  static std::optional<TestConnection> Open(std::uint16_t port, const char* host = "127.0.0.1");
  TestConnection(TestConnection&& other) noexcept;
  TestConnection& operator=(TestConnection&&) = delete;
  ~TestConnection();

  bool Send(std::string_view bytes);
  // Reads one response; `head_request` means no body follows the header.
  std::optional<RawResponse> ReadResponse(
      bool head_request = false, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // True when the server closed the connection (reads end of stream) within `timeout`.
  bool ClosedByPeer(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void Close();

 private:
  explicit TestConnection(int fd) : fd_(fd) {}
  bool Fill(
      std::chrono::milliseconds timeout);  // reads more into buffer_; false on EOF/error/timeout
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  std::optional<std::string> ReadExactly(std::size_t n, std::chrono::milliseconds timeout);

  int fd_ = -1;
  std::string buffer_;
  bool eof_ = false;
};

// One request on a fresh connection.
std::optional<RawResponse> Fetch(std::uint16_t port, std::string_view method,
                                 std::string_view target);

}  // namespace testing_support
