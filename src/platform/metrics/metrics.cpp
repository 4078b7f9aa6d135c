/*
 * Keeps metric values in atomics and renders them as Prometheus text. The New methods go through
 * Registry::Add, which files a Series under the family of its name, and then place the value in
 * it; the references they return let callers update without the registry's lock. Expose walks the
 * families under the lock, picks the output by the kind of value each series holds, and calls the
 * functions registered for values kept elsewhere. Updates use relaxed ordering, because the values
 * do not guard other data.
 */
#include "metrics/metrics.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <variant>

namespace metrics {
namespace {

// Backslashes and line feeds escaped, and double quotes too in label values.
std::string Escape(std::string_view text, bool quotes) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || (quotes && c == '"')) {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// "{a="1",b="2"}", or nothing without labels.
std::string LabelText(const Labels& labels) {
  if (labels.empty()) return {};
  std::string out = "{";
  for (const auto& [name, value] : labels) {
    // The opening brace is already there, so a length above 1 means a label came before and a
    // comma is due.
    if (out.size() > 1) out += ',';
    out += fmt::format("{}=\"{}\"", name, Escape(value, true));
  }
  return out + "}";
}

std::string Number(double value) {
  // fmt would write nan and inf, while the text format spells them NaN, +Inf and -Inf.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  return fmt::format("{}", value);
}

// Takes the labels by value, so the label added for one output line does not end up in the stored
// series.
Labels With(Labels labels, std::string name, std::string value) {
  labels.emplace_back(std::move(name), std::move(value));
  return labels;
}

}  // namespace

// ---- CodeCounter ----

void CodeCounter::Add(int code) {
  if (code < kFirst || code > kLast) return;
  // The array starts at code 100, so 404 is counted in slot 304. The range check above keeps the
  // index inside the array.
  counts_[code - kFirst].fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t CodeCounter::Value(int code) const {
  if (code < kFirst || code > kLast) return 0;
  return counts_[code - kFirst].load(std::memory_order_relaxed);
}

// ---- Histogram ----

Histogram::Histogram(std::vector<double> bounds)
    : bounds_(std::move(bounds)),
      counts_(std::make_unique<std::atomic<std::uint64_t>[]>(bounds_.size() + 1)) {
}

void Histogram::Observe(double value) {
  // The bounds must be in ascending order for this binary search. It finds the first bound not
  // below the value: with bounds 0.1 and 1, a value of 0.1 goes to bucket 0, 0.5 to bucket 1, and
  // 7 to bucket 2, the extra one past the last bound.
  const auto bucket = std::lower_bound(bounds_.begin(), bounds_.end(), value) - bounds_.begin();
  counts_[static_cast<std::size_t>(bucket)].fetch_add(1, std::memory_order_relaxed);
  sum_.fetch_add(value, std::memory_order_relaxed);
}

std::vector<std::uint64_t> Histogram::Cumulative() const {
  std::vector<std::uint64_t> out;
  std::uint64_t running = 0;
  // Runs through bounds_.size() itself to include the +Inf bucket. Bucket counts of 2, 1 and 1
  // become 2, 3 and 4, so the last entry is the total.
  for (std::size_t i = 0; i <= bounds_.size(); ++i) {
    running += counts_[i].load(std::memory_order_relaxed);
    out.push_back(running);
  }
  return out;
}

std::vector<double> DurationBuckets() {
  return {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60};
}

// ---- Registry ----

struct Registry::Series {
  Labels labels;
  // The alternative held here decides how Expose writes the series. A new series starts as a
  // Counter, the first alternative, until a New method emplaces its own.
  std::variant<Counter, Gauge, CodeCounter, std::unique_ptr<Histogram>, std::function<double()>>
      value;
  // Filled in by NewCodeCounter alone; it names the label that carries the status code.
  std::string code_label;
};

// Constructor and destructor are defaulted here because destroying a unique_ptr to Series needs
// the complete type, which the header only declares.
Registry::Registry() = default;
Registry::~Registry() = default;

Registry::Series& Registry::Add(const std::string& name, const std::string& help, Type type,
                                Labels labels) {
  const std::lock_guard lock(mutex_);
  // A name seen before keeps the help and type of its first registration; those passed later are
  // not used.
  auto family = std::ranges::find(families_, name, &Family::name);
  if (family == families_.end()) {
    families_.push_back(Family{.name = name, .help = help, .type = type, .series = {}});
    family = std::prev(families_.end());
  }
  // Each series has its own heap allocation, so its address holds as more are added. The family's
  // pointers and the references given to callers rely on that, and stay valid as long as the
  // registry.
  auto& series = series_.emplace_back(std::make_unique<Series>());
  series->labels = std::move(labels);
  family->series.push_back(series.get());
  return *series;
}

Counter& Registry::NewCounter(const std::string& name, const std::string& help, Labels labels) {
  Series& series = Add(name, help, Type::kCounter, std::move(labels));
  return series.value.emplace<Counter>();
}

Gauge& Registry::NewGauge(const std::string& name, const std::string& help, Labels labels) {
  Series& series = Add(name, help, Type::kGauge, std::move(labels));
  return series.value.emplace<Gauge>();
}

CodeCounter& Registry::NewCodeCounter(const std::string& name, const std::string& help,
                                      Labels labels, const std::string& code_label) {
  Series& series = Add(name, help, Type::kCounter, std::move(labels));
  series.code_label = code_label;
  return series.value.emplace<CodeCounter>();
}

Histogram& Registry::NewHistogram(const std::string& name, const std::string& help,
                                  std::vector<double> bounds, Labels labels) {
  Series& series = Add(name, help, Type::kHistogram, std::move(labels));
  // The reference is to the Histogram behind the pointer, which the series owns.
  return *series.value.emplace<std::unique_ptr<Histogram>>(
      std::make_unique<Histogram>(std::move(bounds)));
}

// Expose calls the function while holding the registry's mutex, so it must not call back into the
// registry, which would lock the same mutex again. Whatever it captures must outlive the last
// scrape.
void Registry::NewCounterFunc(const std::string& name, const std::string& help,
                              std::function<double()> read, Labels labels) {
  Add(name, help, Type::kCounter, std::move(labels))
      .value.emplace<std::function<double()>>(std::move(read));
}

void Registry::NewGaugeFunc(const std::string& name, const std::string& help,
                            std::function<double()> read, Labels labels) {
  Add(name, help, Type::kGauge, std::move(labels))
      .value.emplace<std::function<double()>>(std::move(read));
}

std::string Registry::Expose() const {
  const std::lock_guard lock(mutex_);
  std::string out;
  for (const Family& family : families_) {
    // Indexed by the value of Type, so the names must keep the order of its enumerators.
    constexpr const char* kTypes[] = {"counter", "gauge", "histogram"};
    out += fmt::format("# HELP {} {}\n# TYPE {} {}\n", family.name, Escape(family.help, false),
                       family.name, kTypes[static_cast<int>(family.type)]);
    for (const Series* series : family.series) {
      const std::string& name = family.name;
      const std::string labels = LabelText(series->labels);
      if (const auto* counter = std::get_if<Counter>(&series->value)) {
        out += fmt::format("{}{} {}\n", name, labels, counter->Value());
      } else if (const auto* gauge = std::get_if<Gauge>(&series->value)) {
        out += fmt::format("{}{} {}\n", name, labels, gauge->Value());
      } else if (const auto* read = std::get_if<std::function<double()>>(&series->value)) {
        out += fmt::format("{}{} {}\n", name, labels, Number((*read)()));
      } else if (const auto* codes = std::get_if<CodeCounter>(&series->value)) {
        // Covers the same range as CodeCounter. Codes with a zero count are left out, so a series
        // that has counted nothing adds no sample line.
        for (int code = 100; code <= 599; ++code) {
          if (const std::uint64_t n = codes->Value(code); n != 0) {
            out += fmt::format(
                "{}{} {}\n", name,
                LabelText(With(series->labels, series->code_label, std::to_string(code))), n);
          }
        }
      } else if (const auto* histogram = std::get_if<std::unique_ptr<Histogram>>(&series->value)) {
        // One reading serves both the buckets and the _count line, so the count equals the +Inf
        // bucket even while other threads observe.
        const std::vector<std::uint64_t> counts = (*histogram)->Cumulative();
        const std::vector<double>& bounds = (*histogram)->bounds();
        for (std::size_t i = 0; i < counts.size(); ++i) {
          // There is one more count than there are bounds; the last takes +Inf as its label.
          const std::string le = i < bounds.size() ? Number(bounds[i]) : "+Inf";
          out += fmt::format("{}_bucket{} {}\n", name, LabelText(With(series->labels, "le", le)),
                             counts[i]);
        }
        out += fmt::format("{}_sum{} {}\n", name, labels, Number((*histogram)->Sum()));
        out += fmt::format("{}_count{} {}\n", name, labels, counts.back());
      }
    }
  }
  return out;
}

}  // namespace metrics
