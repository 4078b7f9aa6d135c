#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/error.hpp"

namespace cron {

// The threads of the runs a scheduler started, so that it can wait for them
// before it goes away: a run never outlives what it was given. Each run has
// a thread of its own and nothing waits for one run before starting another.
// A finished run's thread is joined by the next Start (or by JoinAll), so a
// long-lived scheduler does not pile up dead threads.
class RunSet {
 public:
  RunSet() = default;
  RunSet(const RunSet&) = delete;
  RunSet& operator=(const RunSet&) = delete;
  ~RunSet() { JoinAll(); }

  // Calls `run` on a new thread. Fails only when the system refuses a thread.
  base::Result<void> Start(std::function<void()> run);

  // Waits until every run has returned. Must not race with Start.
  void JoinAll();

 private:
  void Finish(std::uint64_t id);
  void JoinFinished();

  std::mutex mutex_;
  std::condition_variable all_finished_;
  std::uint64_t next_id_ = 0;
  std::map<std::uint64_t, std::thread> running_;
  std::vector<std::thread> finished_;
};

}  // namespace cron
