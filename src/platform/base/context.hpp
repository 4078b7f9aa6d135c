#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "base/error.hpp"

namespace base {

namespace detail {
struct ContextState;
}

// What an ended context reports.
inline constexpr ErrorCode kCanceled{"canceled"};
inline constexpr ErrorCode kDeadlineExceeded{"deadline exceeded"};

// Ends the context it was made with; safe to call from any thread, any number
// of times. Contexts derived from that one end with it.
class CancelFunc {
 public:
  CancelFunc() = default;
  void operator()() const;

 private:
  friend class Context;
  explicit CancelFunc(std::shared_ptr<detail::ContextState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::ContextState> state_;
};

// The context of one call: cancellation and an optional deadline. Blocking
// work watches `StopToken()`, which is also triggered when the deadline
// passes, so a single stop callback covers both.
class Context {
 public:
  using Clock = std::chrono::system_clock;

  // Never cancelled, no deadline.
  static Context Background();
  // Ends when `parent` ends or `cancel` is called.
  static std::pair<Context, CancelFunc> WithCancel(const Context& parent);
  // Ends when `parent` ends, `cancel` is called, or `deadline` passes; the
  // earlier of the parent's deadline and `deadline` is kept.
  static std::pair<Context, CancelFunc> WithDeadline(const Context& parent,
                                                     Clock::time_point deadline);
  static std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration timeout);

  std::stop_token StopToken() const;
  std::optional<Clock::time_point> Deadline() const;
  bool Done() const { return Err().has_value(); }
  // Why the context ended: "context canceled" or "context deadline exceeded".
  std::optional<Error> Err() const;

 private:
  using State = detail::ContextState;
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  static std::pair<Context, CancelFunc> Derive(const Context& parent,
                                               std::optional<Clock::time_point> deadline);
  std::shared_ptr<State> state_;  // null for Background
};

}  // namespace base
