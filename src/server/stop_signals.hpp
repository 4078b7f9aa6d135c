#pragma once

#include <functional>
#include <thread>

namespace server {

// Turns SIGTERM and SIGINT into an orderly stop. Built first thing in the
// process: it blocks both signals in the calling thread, so every thread
// started afterwards leaves them to the watcher. The first signal calls
// `on_stop` on the watcher's thread; a second one ends the process at once
// with the signal's usual status.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Starts watching; `on_stop` gets the signal's name ("SIGTERM").
  void Watch(std::function<void(const char* signal)> on_stop);

 private:
  std::jthread watcher_;
};

}  // namespace server
