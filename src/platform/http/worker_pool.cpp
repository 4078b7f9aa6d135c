/*
 * Runs tasks on detached threads that start on demand and end after an idle spell. Submit queues a
 * task under mutex_, then starts a thread or wakes a waiting one; Work takes tasks in order and
 * runs them unlocked. It heeds stopping_ only once the queue is empty, so the destructor lets
 * queued tasks finish.
 */
#include "http/worker_pool.hpp"

#include <thread>

namespace http {

WorkerPool::WorkerPool(Limits limits) : limits_(limits) {
}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  work_ready_.notify_all();
  all_ended_.wait(lock, [this] { return threads_ == 0; });
}

bool WorkerPool::Submit(std::function<void()> task) {
  const std::lock_guard lock(mutex_);
  // A woken thread counts as idle until it retakes the lock, so queued tasks already claim idle
  // ones: with 2 idle and 2 queued, a third task needs another thread. When this holds, the
  // subtraction below cannot wrap.
  const bool needs_thread = tasks_.size() >= idle_;
  if (needs_thread && threads_ >= limits_.max_threads &&
      tasks_.size() - idle_ >= limits_.max_queued) {
    return false;
  }
  tasks_.push_back(std::move(task));
  if (needs_thread && threads_ < limits_.max_threads) {
    // Counted before the thread starts, since the destructor waits on this count instead of
    // joining.
    ++threads_;
    std::thread([this] { Work(); }).detach();
  } else {
    work_ready_.notify_one();
  }
  return true;
}

std::size_t WorkerPool::ThreadCount() const {
  const std::lock_guard lock(mutex_);
  return threads_;
}

void WorkerPool::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (tasks_.empty()) {
      if (stopping_) break;
      ++idle_;
      const bool woken = work_ready_.wait_for(lock, limits_.idle_time,
                                              [this] { return !tasks_.empty() || stopping_; });
      --idle_;
      if (!woken) break;
      continue;
    }
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // whatever the task holds is released outside the lock
    lock.lock();
  }
  --threads_;
  // Notified under the lock: once the destructor sees zero, no thread touches the pool again.
  all_ended_.notify_all();
}

}  // namespace http
