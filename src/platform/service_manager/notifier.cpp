/*
 * Sends each state as one datagram to the service manager's Unix socket, opening a fresh socket
 * every time, so the name is all that is kept between notices. An empty name makes a notice
 * succeed without sending.
 */
#include "service_manager/notifier.hpp"

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "base/unique_fd.hpp"

namespace service_manager {

Notifier Notifier::FromEnvironment() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  return Notifier(socket == nullptr ? "" : socket);
}

base::Result<void> Notifier::Notify(std::string_view state) const {
  if (socket_.empty()) return {};
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if ((socket_[0] != '/' && socket_[0] != '@') || socket_.size() >= sizeof address.sun_path) {
    return base::Fail(fmt::format("NOTIFY_SOCKET {:?} is not a socket path", socket_));
  }
  std::memcpy(address.sun_path, socket_.data(), socket_.size());
  if (socket_[0] == '@') address.sun_path[0] = '\0';  // an abstract name
  const base::UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return base::Fail(fmt::format("notify: socket: {}", std::strerror(errno)));
  // Counts only the bytes in use, because in an abstract name trailing zeros would be part of the
  // name: "@ab" gives the offset of sun_path plus 3.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket_.size());
  if (::sendto(fd.get(), state.data(), state.size(), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&address), length) < 0) {
    return base::Fail(fmt::format("notify {}: {}", socket_, std::strerror(errno)));
  }
  return {};
}

}  // namespace service_manager
