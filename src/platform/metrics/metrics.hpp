#pragma once

// Counters, gauges and histograms that the request path updates with single
// atomic operations, and a registry that writes them out in the Prometheus
// text exposition format (version 0.0.4) when scraped.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace metrics {

// Label names and values of one series, in the order they are written.
using Labels = std::vector<std::pair<std::string, std::string>>;

// A count that only goes up.
class Counter {
 public:
  void Add(std::uint64_t n = 1) { value_.fetch_add(n, std::memory_order_relaxed); }
  std::uint64_t Value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> value_ = 0;
};

// A value that goes up and down.
class Gauge {
 public:
  void Add(std::int64_t n) { value_.fetch_add(n, std::memory_order_relaxed); }
  void Set(std::int64_t n) { value_.store(n, std::memory_order_relaxed); }
  std::int64_t Value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int64_t> value_ = 0;
};

// Counts by HTTP status code (100 to 599; others are not counted): one
// atomic per code, so whatever code a response carries is counted without a
// lock. Codes never seen are not written.
class CodeCounter {
 public:
  void Add(int code);
  std::uint64_t Value(int code) const;

 private:
  static constexpr int kFirst = 100, kLast = 599;
  std::atomic<std::uint64_t> counts_[kLast - kFirst + 1] = {};
};

// Observations counted in buckets with fixed upper bounds, with their sum.
class Histogram {
 public:
  explicit Histogram(std::vector<double> bounds);
  void Observe(double value);

  const std::vector<double>& bounds() const { return bounds_; }
  // Observations at or below each bound (cumulative), then the total.
  std::vector<std::uint64_t> Cumulative() const;
  double Sum() const { return sum_.load(std::memory_order_relaxed); }

 private:
  const std::vector<double> bounds_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> counts_;  // per bucket, the last for +Inf
  std::atomic<double> sum_ = 0;
};

// Bounds for durations in seconds, from a millisecond to a minute.
std::vector<double> DurationBuckets();

// The metrics of a process. Registration happens at start-up (it takes a
// lock); updates never do; Expose reads everything under the lock.
// Series of one name share one HELP and TYPE line, so every series of a
// name must be registered with the same help and type.
class Registry {
 public:
  Registry();
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  Counter& NewCounter(const std::string& name, const std::string& help, Labels labels = {});
  Gauge& NewGauge(const std::string& name, const std::string& help, Labels labels = {});
  // The code is written as the label `code_label`, after `labels`.
  CodeCounter& NewCodeCounter(const std::string& name, const std::string& help, Labels labels,
                              const std::string& code_label = "code");
  Histogram& NewHistogram(const std::string& name, const std::string& help,
                          std::vector<double> bounds, Labels labels = {});
  // Values read when scraped: a counter or a gauge kept elsewhere.
  void NewCounterFunc(const std::string& name, const std::string& help,
                      std::function<double()> read, Labels labels = {});
  void NewGaugeFunc(const std::string& name, const std::string& help, std::function<double()> read,
                    Labels labels = {});

  // Every series in the text format, families in the order they were first
  // registered.
  std::string Expose() const;

 private:
  enum class Type { kCounter, kGauge, kHistogram };
  struct Series;
  struct Family {
    std::string name, help;
    Type type;
    std::vector<Series*> series;
  };
  Series& Add(const std::string& name, const std::string& help, Type type, Labels labels);

  mutable std::mutex mutex_;
  std::deque<Family> families_;
  std::deque<std::unique_ptr<Series>> series_;
};

}  // namespace metrics
