#pragma once

#include <fmt/format.h>

#include <string_view>

namespace base {

// How much a line matters, as syslog counts it.
enum class Priority { kError = 3, kWarning = 4, kInfo = 6 };

// The process-wide logger: one "YYYY/MM/DD HH:MM:SS message" line in local
// time on standard error per call. Lines from different threads never mix.
// When standard error is the journal's stream (JOURNAL_STREAM names it), a
// line is "<N>message" instead: the journal keeps the time itself and
// takes N as the line's priority.
void Log(std::string_view message, Priority priority = Priority::kInfo);

template <typename... Args>
void Logf(fmt::format_string<Args...> format, Args&&... args) {
  Log(fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void Logf(Priority priority, fmt::format_string<Args...> format, Args&&... args) {
  Log(fmt::format(format, std::forward<Args>(args)...), priority);
}

// Writes `text` to standard output at once, as one piece: lines from
// different threads never mix. For console reports that carry no date; each
// of its lines gets the priority prefix when standard output is the
// journal's stream.
void Print(std::string_view text, Priority priority = Priority::kInfo);

// Logs `message` (as an error) and ends the process at once with exit status 1, running no
// clean-up: no destructors, no atexit handlers, no flushing of other streams.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace base
