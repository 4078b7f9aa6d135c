/*
 * Implements contexts as a tree of shared states, each with a stop source, a reason and perhaps a
 * deadline. Deriving a context links it to its parent by a stop callback, so an end travels
 * downwards but not up. Cancelling, a passing deadline and a parent's end all go through the same
 * End function, where the first reason wins. Deadlines wait in one queue served by a single
 * background thread.
 */
#include "base/context.hpp"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace base {

enum class EndReason { kNone, kCanceled, kDeadline };

struct detail::ContextState {
  std::stop_source source;
  std::optional<Context::Clock::time_point> deadline;
  std::atomic<EndReason> reason{EndReason::kNone};
  // Ties this context to its parent's end; empty for children of Background.
  std::optional<std::stop_callback<std::function<void()>>> parent_link;
  std::shared_ptr<ContextState> parent;  // keeps the parent's reason readable

  // The reason is stored before the stop is requested, because stop callbacks run inside
  // request_stop and read it. The exchange succeeds only from kNone, so a cancel after a deadline
  // leaves the deadline as the reason.
  void End(EndReason why) {
    EndReason expected = EndReason::kNone;
    reason.compare_exchange_strong(expected, why);
    source.request_stop();
  }
};

namespace {

// One thread for the whole process ends contexts whose deadline has passed,
// so blocking calls only ever need to watch a stop token. It starts with the
// first deadline and lives as long as the process.
class DeadlineTimer {
 public:
  static DeadlineTimer& Instance() {
    static auto* timer = new DeadlineTimer();  // never destroyed: outlives every context
    return *timer;
  }

  // The queue holds weak pointers, so a pending deadline doesn't keep an abandoned context alive;
  // its entry simply stays until its time comes.
  void Schedule(Context::Clock::time_point when, std::weak_ptr<detail::ContextState> state) {
    const std::lock_guard lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    queue_.emplace(when, std::move(state));
    // The new deadline may be earlier than the one the thread is sleeping towards, so it must wake
    // and look at the front again.
    wake_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (queue_.empty()) {
        wake_.wait(lock);
        continue;
      }
      const auto first = queue_.begin();
      if (Context::Clock::now() < first->first) {
        wake_.wait_until(lock, first->first);
        continue;
      }
      std::weak_ptr<detail::ContextState> weak = std::move(first->second);
      queue_.erase(first);
      // Ending a context runs its stop callbacks on this thread. One of them may derive a context
      // with a deadline, which locks the same mutex in Schedule, so holding it here would
      // deadlock.
      lock.unlock();
      if (const auto state = weak.lock()) state->End(EndReason::kDeadline);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<Context::Clock::time_point, std::weak_ptr<detail::ContextState>> queue_;
  std::thread thread_;
};

}  // namespace

void CancelFunc::operator()() const {
  if (state_) state_->End(EndReason::kCanceled);
}

Context Context::Background() {
  return Context(nullptr);
}

std::pair<Context, CancelFunc> Context::WithCancel(const Context& parent) {
  return Derive(parent, std::nullopt);
}

std::pair<Context, CancelFunc> Context::WithDeadline(const Context& parent,
                                                     Clock::time_point deadline) {
  return Derive(parent, deadline);
}

std::pair<Context, CancelFunc> Context::WithTimeout(const Context& parent,
                                                    Clock::duration timeout) {
  return Derive(parent, Clock::now() + timeout);
}

std::pair<Context, CancelFunc> Context::Derive(const Context& parent,
                                               std::optional<Clock::time_point> deadline) {
  auto state = std::make_shared<State>();
  state->deadline = parent.Deadline();
  // The earlier deadline wins: with 50 ms left on the parent, a timeout of one hour changes
  // nothing.
  if (deadline && (!state->deadline || *deadline < *state->deadline)) state->deadline = deadline;

  if (parent.state_) {
    state->parent = parent.state_;
    // A shared pointer in the callback would make the state own itself through parent_link and
    // never be freed.
    std::weak_ptr<State> weak = state;
    // If the parent has already ended, the callback runs right here, so the child is ended before
    // it is returned.
    state->parent_link.emplace(parent.state_->source.get_token(),
                               [weak, parent_state = parent.state_.get()] {
                                 if (const auto child = weak.lock()) {
                                   const EndReason why = parent_state->reason.load();
                                   child->End(why == EndReason::kNone ? EndReason::kCanceled : why);
                                 }
                               });
  }
  if (state->deadline) {
    // A deadline already past ends the context at once, so the caller sees it without waiting for
    // the timer thread.
    if (Clock::now() >= *state->deadline) {
      state->End(EndReason::kDeadline);
    } else {
      DeadlineTimer::Instance().Schedule(*state->deadline, state);
    }
  }
  return {Context(state), CancelFunc(state)};
}

std::stop_token Context::StopToken() const {
  return state_ ? state_->source.get_token() : std::stop_token();
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  return state_ ? state_->deadline : std::nullopt;
}

std::optional<Error> Context::Err() const {
  if (!state_) return std::nullopt;
  switch (state_->reason.load()) {
    case EndReason::kNone:
      return std::nullopt;
    case EndReason::kCanceled:
      return Error(kCanceled, "context canceled");
    case EndReason::kDeadline:
      return Error(kDeadlineExceeded, "context deadline exceeded");
  }
  return std::nullopt;
}

}  // namespace base
