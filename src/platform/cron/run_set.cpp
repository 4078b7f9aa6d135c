#include "cron/run_set.hpp"

#include <fmt/format.h>

#include <system_error>

namespace cron {

base::Result<void> RunSet::Start(std::function<void()> run) {
  JoinFinished();
  const std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  // The entry exists before the thread does: the run cannot finish and look
  // for it first (the lock is held), and no allocation can fail once a
  // thread is running without an owner.
  std::thread& thread = running_[id];
  try {
    thread = std::thread([this, id, run = std::move(run)] {
      run();
      Finish(id);
    });
  } catch (const std::system_error& error) {
    running_.erase(id);
    return base::Fail(fmt::format("cron: cannot start a run: {}", error.what()));
  }
  return {};
}

void RunSet::JoinAll() {
  {
    std::unique_lock lock(mutex_);
    all_finished_.wait(lock, [&] { return running_.empty(); });
  }
  JoinFinished();
}

void RunSet::Finish(std::uint64_t id) {
  const std::lock_guard lock(mutex_);
  // A thread cannot join itself; it hands its handle to whoever starts the
  // next run or waits for all of them.
  auto node = running_.extract(id);
  finished_.push_back(std::move(node.mapped()));
  if (running_.empty()) all_finished_.notify_all();
}

void RunSet::JoinFinished() {
  std::vector<std::thread> finished;
  {
    const std::lock_guard lock(mutex_);
    finished.swap(finished_);
  }
  // These threads have left their run and only unwind; joining is brief.
  for (std::thread& thread : finished) thread.join();
}

}  // namespace cron
