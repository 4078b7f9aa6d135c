#pragma once

namespace server {

// Starts the service and serves HTTP until SIGTERM or SIGINT asks it to
// stop, then stops in order and returns. Every failure ends the process
// through a fatal log line instead.
void Run();

}  // namespace server
