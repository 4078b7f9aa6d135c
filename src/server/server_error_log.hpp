#pragma once

// One log line for each server error the service answers (status 500 and
// above): the route, the status and the error the client was told. The
// same error again within the minute is counted rather than logged, and the
// count is logged once the minute is over, so a page that fails for every
// request leaves a line a minute, not a line a request.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace server {

class ServerErrorLog {
 public:
  // `log` writes one line (by default to the log, as an error); `period` is
  // the minute.
  explicit ServerErrorLog(std::function<void(std::string_view)> log = {},
                          std::chrono::milliseconds period = std::chrono::minutes(1));
  ~ServerErrorLog();
  ServerErrorLog(const ServerErrorLog&) = delete;
  ServerErrorLog& operator=(const ServerErrorLog&) = delete;

  // A request of `route` answered `status` with `error` (its first line counts).
  void Record(std::string_view route, int status, std::string_view error);

 private:
  // Logs the counts of the errors seen again since their first line.
  void Flush();

  // Errors of one kind in a minute beyond this many are not told apart.
  static constexpr std::size_t kMaxKinds = 100;

  const std::function<void(std::string_view)> log_;
  const std::chrono::milliseconds period_;
  std::mutex mutex_;
  std::condition_variable_any tick_;
  // "route status error" to how often it came again this minute.
  std::map<std::string, std::size_t, std::less<>> repeats_;
  std::jthread flusher_;
};

}  // namespace server
