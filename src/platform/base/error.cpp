/*
 * Builds a chain of errors in which each wrapper owns its cause, and searches it from the
 * outermost error inwards.
 */
#include "base/error.hpp"

namespace base {

Error Error::Wrap(std::string_view prefix, Error cause) {
  std::string text;
  text.reserve(prefix.size() + 2 + cause.message().size());
  text.append(prefix).append(": ").append(cause.message());
  Error wrapped(std::move(text));
  // The text above was built from `cause`, so it is moved from only now.
  wrapped.cause_ = std::make_shared<const Error>(std::move(cause));
  return wrapped;
}

bool Error::Is(const ErrorCode& code) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->code_ == &code) return true;
  }
  return false;
}

}  // namespace base
