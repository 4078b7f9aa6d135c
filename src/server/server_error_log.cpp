/*
 * Logs a server error when it is first seen and counts its repeats in repeats_ under mutex_, until
 * Flush swaps the map out and logs the counts. The flusher_ thread runs Flush once a period; the
 * destructor stops and joins it, then flushes what is left. log_ is called outside the mutex, by
 * the callers of Record and by the flusher, so it must cope with concurrent calls.
 */
#include "server/server_error_log.hpp"

#include <fmt/format.h>

#include "base/log.hpp"

namespace server {
namespace {

// The first line of what the client was told, within reason.
std::string_view Headline(std::string_view error) {
  error = error.substr(0, error.find('\n'));
  return error.substr(0, 500);
}

}  // namespace

ServerErrorLog::ServerErrorLog(std::function<void(std::string_view)> log,
                               std::chrono::milliseconds period)
    : log_(log ? std::move(log)
               : [](std::string_view line) { base::Log(line, base::Priority::kError); }),
      period_(period),
      flusher_([this](std::stop_token stop) {
        std::unique_lock lock(mutex_);
        while (!stop.stop_requested()) {
          // The predicate is constantly false, so a spurious wake-up does not end the wait: only
          // the period or a stop request does.
          tick_.wait_for(lock, stop, period_, [] { return false; });
          lock.unlock();
          Flush();
          lock.lock();
        }
      }) {
}

ServerErrorLog::~ServerErrorLog() {
  flusher_.request_stop();
  flusher_.join();
  Flush();
}

void ServerErrorLog::Record(std::string_view route, int status, std::string_view error) {
  std::string key = fmt::format("route {} answered {}: {}", route, status, Headline(error));
  {
    const std::lock_guard lock(mutex_);
    if (const auto seen = repeats_.find(key); seen != repeats_.end()) {
      ++seen->second;
      return;
    }
    // With 100 kinds held, a new one is not stored, so until the next flush its repeats are logged
    // in full rather than counted.
    if (repeats_.size() < kMaxKinds) repeats_.emplace(key, 0);
  }
  log_(key);
}

void ServerErrorLog::Flush() {
  std::map<std::string, std::size_t, std::less<>> repeats;
  {
    const std::lock_guard lock(mutex_);
    repeats.swap(repeats_);
  }
  for (const auto& [line, count] : repeats) {
    if (count > 0) {
      log_(fmt::format("{} ({} more time{} in the last minute)", line, count,
                       count == 1 ? "" : "s"));
    }
  }
}

}  // namespace server
