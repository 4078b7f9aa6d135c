#pragma once

// Listening sockets handed over by a service manager: it opens them, keeps
// them open while the service restarts, and passes them to each new process
// from file descriptor 3 on, saying how many in LISTEN_FDS and for which
// process in LISTEN_PID. Connections that arrive between two processes wait
// in the socket's queue instead of being refused.

#include <vector>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace service_manager {

// The first descriptor passed on.
inline constexpr int kFirstListenFd = 3;

// Takes the sockets passed to this process: none when LISTEN_PID names
// another process or the variables are unset. Each becomes close-on-exec,
// and LISTEN_FDS, LISTEN_PID and LISTEN_FDNAMES leave the environment, so
// that no child process takes them for its own. Changes the environment:
// call before other threads start.
base::Result<std::vector<base::UniqueFd>> TakeListenSockets();

}  // namespace service_manager
