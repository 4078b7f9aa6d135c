#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace base {

// Identity of an error that callers test for (no rows, cancelled, ...).
// Two codes are the same code only when they are the same object.
struct ErrorCode {
  std::string_view name;
};

// An error value: its text and, when it wraps another error, that cause.
// Wrapping keeps the cause reachable so that `Is` finds an identifiable error
// however deeply it has been wrapped.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(const ErrorCode& code, std::string message) : message_(std::move(message)), code_(&code) {}

  // "prefix: <cause text>", with `cause` kept attached.
  static Error Wrap(std::string_view prefix, Error cause);

  const std::string& message() const { return message_; }
  const ErrorCode* code() const { return code_; }
  const Error* cause() const { return cause_.get(); }

  // True when this error or any error it wraps carries `code`.
  bool Is(const ErrorCode& code) const;

 private:
  std::string message_;
  const ErrorCode* code_ = nullptr;
  std::shared_ptr<const Error> cause_;
};

template <typename T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}
inline std::unexpected<Error> Fail(Error error) {
  return std::unexpected(std::move(error));
}

}  // namespace base
