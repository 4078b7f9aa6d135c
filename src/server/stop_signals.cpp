#include "server/stop_signals.hpp"

#include <signal.h>

#include <cerrno>
#include <ctime>

namespace server {
namespace {

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

const char* Name(int signal) {
  return signal == SIGTERM ? "SIGTERM" : "SIGINT";
}

}  // namespace

StopSignals::StopSignals() {
  const sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::~StopSignals() {
  if (watcher_.joinable()) {
    watcher_.request_stop();
    watcher_.join();
  }
}

void StopSignals::Watch(std::function<void(const char* signal)> on_stop) {
  watcher_ = std::jthread([on_stop = std::move(on_stop)](std::stop_token stop) {
    const sigset_t set = StopSet();
    bool stopping = false;
    // Waits in short steps so that the watcher itself can be ended.
    const timespec step{.tv_sec = 0, .tv_nsec = 200'000'000};
    while (!stop.stop_requested()) {
      const int signal = sigtimedwait(&set, nullptr, &step);
      if (signal < 0) continue;  // EAGAIN (no signal yet) or EINTR
      if (stopping) {
        // Asked twice: no more waiting. The default action ends the process.
        ::signal(signal, SIG_DFL);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        ::raise(signal);
        return;
      }
      stopping = true;
      on_stop(Name(signal));
    }
  });
}

}  // namespace server
