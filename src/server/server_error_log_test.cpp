#include "server/server_error_log.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace server {
namespace {

using namespace std::chrono_literals;

class Lines {
 public:
  void Add(std::string_view line) {
    const std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> Get() {
    const std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The first of each error is logged at once; the same again is counted and
// its count logged when the period ends (here when the log goes, which ends
// the last period); a new period logs the first again at once.
TEST(ServerErrorLogTest, LogsTheFirstOfEachErrorAndCountsTheRepeats) {
  Lines lines;
  {
    ServerErrorLog log([&](std::string_view line) { lines.Add(line); }, 1h);
    log.Record("quotes", 500, "Error 1054 (42S22): Unknown column 'q.currency'\nmore detail");
    for (int i = 0; i < 4; ++i)
      log.Record("quotes", 500, "Error 1054 (42S22): Unknown column 'q.currency'");
    log.Record("quotes", 500, "template: base.html:15: no such template \"header\"");
    log.Record("pdf", 503, "busy");
    EXPECT_EQ(lines.Get(),
              (std::vector<std::string>{
                  "route quotes answered 500: Error 1054 (42S22): Unknown column 'q.currency'",
                  "route quotes answered 500: template: base.html:15: no such template \"header\"",
                  "route pdf answered 503: busy"}));
  }
  const auto all = lines.Get();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[3],
            "route quotes answered 500: Error 1054 (42S22): Unknown column 'q.currency' (4 more "
            "times in the last minute)");
}

TEST(ServerErrorLogTest, EachPeriodStartsAfresh) {
  Lines lines;
  ServerErrorLog log([&](std::string_view line) { lines.Add(line); }, 500ms);
  log.Record("quotes", 500, "down");
  log.Record("quotes", 500, "down");
  // Once the period has passed, its count is logged and the error is new again.
  for (int i = 0; i < 500 && lines.Get().size() < 2; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(lines.Get().size(), 2u);
  EXPECT_EQ(lines.Get()[1], "route quotes answered 500: down (1 more time in the last minute)");
  log.Record("quotes", 500, "down");
  EXPECT_EQ(lines.Get().size(), 3u);
  EXPECT_EQ(lines.Get()[2], "route quotes answered 500: down");
}

}  // namespace
}  // namespace server
