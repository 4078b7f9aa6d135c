#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace http {

// Threads for work that may block. A task never waits for a free thread: when
// none is idle a new one starts, and a thread left idle for `idle_time` ends.
class WorkerPool {
 public:
  explicit WorkerPool(std::chrono::milliseconds idle_time = std::chrono::seconds(30));
  // Runs the tasks already submitted, then waits for every thread to end.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Submit(std::function<void()> task);
  std::size_t ThreadCount() const;

 private:
  void Work();

  const std::chrono::milliseconds idle_time_;
  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable all_ended_;
  std::deque<std::function<void()>> tasks_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace http
