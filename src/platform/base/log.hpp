#pragma once

#include <fmt/format.h>

#include <string_view>

namespace base {

// The process-wide logger: one "YYYY/MM/DD HH:MM:SS message" line in local
// time on standard error per call. Lines from different threads never mix.
void Log(std::string_view message);

template <typename... Args>
void Logf(fmt::format_string<Args...> format, Args&&... args) {
  Log(fmt::format(format, std::forward<Args>(args)...));
}

// Writes `text` to standard output at once, as one piece: lines from
// different threads never mix. For console reports that carry no date.
void Print(std::string_view text);

// Logs `message` and ends the process at once with exit status 1, running no
// clean-up: no destructors, no atexit handlers, no flushing of other streams.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace base
