#pragma once

#include <chrono>
#include <string>

namespace http {

// "Mon, 02 Jan 2006 15:04:05 GMT", the one date form HTTP senders use.
std::string FormatHttpDate(std::chrono::system_clock::time_point when);

}  // namespace http
