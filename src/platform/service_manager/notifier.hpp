#pragma once

// Tells a service manager how the service is doing (the notify protocol:
// lines such as "READY=1" sent as one datagram to the socket named in
// NOTIFY_SOCKET), so that a start or restart is over when the service
// serves, not when its process begins.

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace service_manager {

class Notifier {
 public:
  // From NOTIFY_SOCKET: a socket path, or an abstract name written with a
  // leading "@". Without it, every notice is dropped.
  static Notifier FromEnvironment();
  explicit Notifier(std::string socket) : socket_(std::move(socket)) {}

  bool Enabled() const { return !socket_.empty(); }
  // Sends `state`, for example "READY=1" or "STOPPING=1".
  base::Result<void> Notify(std::string_view state) const;

 private:
  std::string socket_;
};

}  // namespace service_manager
