#pragma once

namespace server {

// Starts the service and serves HTTP for the rest of the process's life.
// Returns never: every failure ends the process through a fatal log line.
[[noreturn]] void Run();

}  // namespace server
