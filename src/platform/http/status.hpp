#pragma once

#include <string_view>

namespace http {

// The standard reason phrase of an HTTP status code; empty when unknown.
std::string_view StatusText(int status);

// Whether a response with this status may carry a body.
constexpr bool BodyAllowedForStatus(int status) {
  return !(status >= 100 && status <= 199) && status != 204 && status != 304;
}

}  // namespace http
