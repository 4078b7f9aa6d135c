#include "http/http_date.hpp"

#include <fmt/chrono.h>

namespace http {

std::string FormatHttpDate(std::chrono::system_clock::time_point when) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
  // %a and %b follow the C locale, which is what HTTP wants.
  return fmt::format("{:%a, %d %b %Y %H:%M:%S} GMT", seconds);
}

}  // namespace http
