#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace http {

// Threads for work that may block. A task goes to an idle thread, else to a
// new one up to `max_threads`; beyond that it waits in a queue of at most
// `max_queued` tasks, and beyond that it is refused. A thread left idle for
// `idle_time` ends. The bounds keep a stall downstream (a hung database) from
// turning every waiting task into a thread.
class WorkerPool {
 public:
  struct Limits {
    std::size_t max_threads = 128;
    std::size_t max_queued = 1024;
    std::chrono::milliseconds idle_time = std::chrono::seconds(30);
  };

  WorkerPool() : WorkerPool(Limits{}) {}
  explicit WorkerPool(Limits limits);
  // Runs the tasks already submitted, then waits for every thread to end.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False, and the task dropped, when every thread is busy and the queue is
  // full.
  [[nodiscard]] bool Submit(std::function<void()> task);
  std::size_t ThreadCount() const;

 private:
  void Work();

  const Limits limits_;
  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable all_ended_;
  std::deque<std::function<void()>> tasks_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace http
