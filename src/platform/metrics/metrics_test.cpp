/*
 * Checks the registry's text output, concurrent updates and the process figures. The first test
 * compares a whole scrape character by character, so a change to order, escaping or number format
 * shows up there. The second hammers one counter and one histogram from several threads, and the
 * third looks for samples in the text that RegisterProcessMetrics leads to, since the real values
 * vary from run to run.
 */
#include "metrics/metrics.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "metrics/process_metrics.hpp"

namespace metrics {
namespace {

TEST(MetricsTest, ExposesEveryKindInTheTextFormat) {
  Registry registry;
  // The help text and the note label carry the characters that need escaping. The quotes,
  // backslash and line feed in the label each gain a backslash, the line feed becoming the letter
  // n after it.
  Counter& ok = registry.NewCounter("app_jobs_total", "Jobs done.\nBy kind \\ outcome.",
                                    {{"kind", "daily"}, {"note", "say \"hi\"\\\n"}});
  // Shares its name with the series above, so one HELP and TYPE pair must cover both. It is never
  // incremented and must still appear with 0, unlike a status code that was not seen.
  Counter& idle = registry.NewCounter("app_jobs_total", "Jobs done.\nBy kind \\ outcome.",
                                      {{"kind", "minute"}, {"note", ""}});
  Gauge& in_flight = registry.NewGauge("app_in_flight", "Requests in flight.");
  CodeCounter& codes =
      registry.NewCodeCounter("app_requests_total", "Requests.", {{"route", "pdf"}});
  Histogram& seconds =
      registry.NewHistogram("app_seconds", "Durations.", {0.1, 1}, {{"route", "pdf"}});
  registry.NewGaugeFunc("app_ratio", "A ratio read when scraped.", [] { return 0.25; });
  ok.Add(3);
  (void)idle;
  in_flight.Add(2);
  in_flight.Add(-1);
  codes.Add(200);
  codes.Add(200);
  codes.Add(404);
  codes.Add(42);  // no status code: not counted
  // With bounds 0.1 and 1, the values 0.05 and 0.1 land in the first bucket, 0.5 in the second and
  // 7 in the last, giving cumulative counts of 2, 3 and 4 and a sum of 7.65. The 0.1 checks that a
  // bound belongs to its own bucket.
  for (const double value : {0.05, 0.1, 0.5, 7.0}) seconds.Observe(value);

  EXPECT_EQ(registry.Expose(),
            "# HELP app_jobs_total Jobs done.\\nBy kind \\\\ outcome.\n"
            "# TYPE app_jobs_total counter\n"
            "app_jobs_total{kind=\"daily\",note=\"say \\\"hi\\\"\\\\\\n\"} 3\n"
            "app_jobs_total{kind=\"minute\",note=\"\"} 0\n"
            "# HELP app_in_flight Requests in flight.\n"
            "# TYPE app_in_flight gauge\n"
            "app_in_flight 1\n"
            "# HELP app_requests_total Requests.\n"
            "# TYPE app_requests_total counter\n"
            "app_requests_total{route=\"pdf\",code=\"200\"} 2\n"
            "app_requests_total{route=\"pdf\",code=\"404\"} 1\n"
            "# HELP app_seconds Durations.\n"
            "# TYPE app_seconds histogram\n"
            "app_seconds_bucket{route=\"pdf\",le=\"0.1\"} 2\n"
            "app_seconds_bucket{route=\"pdf\",le=\"1\"} 3\n"
            "app_seconds_bucket{route=\"pdf\",le=\"+Inf\"} 4\n"
            "app_seconds_sum{route=\"pdf\"} 7.65\n"
            "app_seconds_count{route=\"pdf\"} 4\n"
            "# HELP app_ratio A ratio read when scraped.\n"
            "# TYPE app_ratio gauge\n"
            "app_ratio 0.25\n");
}

TEST(MetricsTest, UpdatesFromManyThreadsAreAllCounted) {
  Registry registry;
  Counter& counter = registry.NewCounter("c_total", "c");
  Histogram& histogram = registry.NewHistogram("h", "h", DurationBuckets());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        counter.Add();
        // 0.5 and its multiples up to 20000 are exact in binary, so the order in which threads add
        // them cannot change the sum.
        histogram.Observe(0.5);
      }
    });
  }
  // Joining makes the threads' updates visible here, so the relaxed reads below see the final
  // totals.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter.Value(), 40000u);
  EXPECT_EQ(histogram.Cumulative().back(), 40000u);
  EXPECT_DOUBLE_EQ(histogram.Sum(), 20000.0);
}

TEST(MetricsTest, TheProcessFiguresAreReadFromTheKernel) {
  Registry registry;
  RegisterProcessMetrics(registry);
  const std::string text = registry.Expose();
  for (const char* name : {"process_cpu_seconds_total ", "process_resident_memory_bytes ",
                           "process_virtual_memory_bytes ", "process_open_fds ", "process_max_fds ",
                           "process_start_time_seconds "}) {
    // The line feed in front and the space in each name match only the start of a sample line
    // without labels; HELP and TYPE lines start with a hash sign.
    const std::size_t at = text.find(std::string("\n") + name);
    ASSERT_NE(at, std::string::npos) << name;
    // Skips the line feed and the name with its space, landing on the number; stod stops at the
    // end of the line.
    const double value = std::stod(text.substr(at + 1 + std::string(name).size()));
    EXPECT_GT(value, 0) << name;
  }
  const std::size_t start = text.find("\nprocess_start_time_seconds ");
  // 28 is the line feed, the 26 characters of the name and the space after it.
  const double started = std::stod(text.substr(start + 28));
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LT(now - started, 600) << "this test process started moments ago";
  // Allows the reported start to lie up to a second ahead of the clock read here.
  EXPECT_GE(now - started, -1);
}

}  // namespace
}  // namespace metrics
