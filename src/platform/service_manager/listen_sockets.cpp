#include "service_manager/listen_sockets.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace service_manager {
namespace {

// A whole positive decimal number, or nothing.
std::optional<long> PositiveNumber(std::string_view text) {
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value <= 0) {
    return std::nullopt;
  }
  return value;
}

std::string_view Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

base::Result<std::vector<base::UniqueFd>> TakeListenSockets() {
  const std::string fds_text(Variable("LISTEN_FDS"));
  const std::string pid_text(Variable("LISTEN_PID"));
  for (const char* name : {"LISTEN_FDS", "LISTEN_PID", "LISTEN_FDNAMES"}) ::unsetenv(name);

  std::vector<base::UniqueFd> sockets;
  if (fds_text.empty()) return sockets;
  // Meant for the process that the variables were set for, not for one it
  // started (a shell or a wrapper that did not pass them on by exec).
  const auto pid = PositiveNumber(pid_text);
  if (!pid || *pid != ::getpid()) return sockets;
  const auto count = PositiveNumber(fds_text);
  if (!count)
    return base::Fail(fmt::format("LISTEN_FDS {:?} is not a number of sockets", fds_text));
  for (long i = 0; i < *count; ++i) {
    const int fd = kFirstListenFd + static_cast<int>(i);
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) return base::Fail(fmt::format("LISTEN_FDS={}: fd {} is not open", *count, fd));
    ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    sockets.emplace_back(fd);
  }
  return sockets;
}

}  // namespace service_manager
