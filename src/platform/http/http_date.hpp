#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace http {

using Seconds = std::chrono::sys_seconds;

// "Mon, 02 Jan 2006 15:04:05 GMT", the one date form HTTP senders use.
std::string FormatHttpDate(std::chrono::system_clock::time_point when);

// Reads the three date forms a recipient must accept: the one above, the
// obsolete "Monday, 02-Jan-06 15:04:05 GMT" and C's "Mon Jan  2 15:04:05 2006".
std::optional<Seconds> ParseHttpDate(std::string_view text);

}  // namespace http
