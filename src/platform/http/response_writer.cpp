/*
 * Holds the parts of answering a request that need only the ResponseWriter interface: copying a
 * file range into the body through Write, and sending a plain-text error.
 */
#include "http/response_writer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace http {

base::Result<void> ResponseWriter::WriteFile(int fd, std::uint64_t offset, std::uint64_t length) {
  // Memory stays at 64 KiB at most: 100000 bytes take a read of 65536 and one of 34464, if none
  // comes up short. A zero length never calls Write, so it fixes no status.
  std::string buffer(std::min<std::uint64_t>(length, 64 * 1024), '\0');
  while (length > 0) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
    const ssize_t got = ::pread(fd, buffer.data(), want, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return base::Fail(std::string("read: ") + std::strerror(errno));
    // The caller asked for an exact length, so an early end is an error; bytes already passed to
    // Write stay written.
    if (got == 0) return base::Fail("read: file ended early");
    auto written = Write(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    if (!written) return written;
    offset += static_cast<std::uint64_t>(got);
    length -= static_cast<std::uint64_t>(got);
  }
  return {};
}

void ErrorReply(ResponseWriter& writer, std::string_view text, int status) {
  Headers& headers = writer.Header();
  // The fields must be changed before WriteHeader, which fixes them. An earlier length would
  // describe a different body.
  headers.Del("Content-Length");
  headers.Set("Content-Type", "text/plain; charset=utf-8");
  headers.Set("X-Content-Type-Options", "nosniff");
  writer.WriteHeader(status);
  std::string body(text);
  body.push_back('\n');
  (void)writer.Write(body);
}

}  // namespace http
