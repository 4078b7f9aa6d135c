/*
 * Hands the process's CPU, memory, descriptor and start-time figures to a registry. CPU, memory
 * and descriptor figures are registered as functions that ask the kernel again on each call. The
 * start time is worked out once during registration and captured by value, because it stays fixed
 * while the process lives.
 */
#include "metrics/process_metrics.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace metrics {
namespace {

double CpuSeconds() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  const auto seconds = [](const timeval& t) {
    // Dividing by 1e6 makes the sum floating point, so 2 s and 500000 µs give 2.5.
    return t.tv_sec + t.tv_usec / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Field `index` (0: total size, 1: resident) of /proc/self/statm, in bytes.
double MemoryBytes(int index) {
  std::ifstream statm("/proc/self/statm");
  double pages = 0;
  // Each read overwrites the last, so `pages` ends up holding field `index`. With "5000 1200 ..."
  // and 4096-byte pages, index 1 gives 1200 * 4096 = 4915200.
  for (int i = 0; i <= index; ++i) statm >> pages;
  return statm ? pages * static_cast<double>(::sysconf(_SC_PAGESIZE)) : 0;
}

double OpenFds() {
  std::error_code error;
  double count = 0;
  // The error_code overloads end the loop on a failure instead of throwing.
  for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  return count - 1;  // the directory's own descriptor, open while counting
}

double MaxFds() {
  rlimit limit{};
  return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? static_cast<double>(limit.rlim_cur) : 0;
}

// Seconds since the epoch at which the process started: its start in clock
// ticks after boot (/proc/self/stat, field 22) plus the boot time.
double StartTime() {
  std::ifstream stat_file("/proc/self/stat");
  const std::string stat((std::istreambuf_iterator<char>(stat_file)), {});
  // The process name stands in parentheses and may itself contain spaces or ')', so only the last
  // ')' marks its end. Field 3 starts two characters later.
  const std::size_t after_name = stat.rfind(')');
  if (after_name == std::string::npos) return 0;
  std::istringstream fields(stat.substr(after_name + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  const double ticks = std::stod(field.empty() ? "0" : field);
  std::ifstream proc_stat("/proc/stat");
  for (std::string line; std::getline(proc_stat, line);) {
    if (line.starts_with("btime ")) {
      // With btime 1700000000, 12345 ticks and 100 ticks per second this gives 1700000123.45.
      return std::stod(line.substr(6)) + ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
  }
  return 0;
}

}  // namespace

void RegisterProcessMetrics(Registry& registry) {
  registry.NewCounterFunc("process_cpu_seconds_total",
                          "Total user and system CPU time spent in seconds.", CpuSeconds);
  registry.NewGaugeFunc("process_resident_memory_bytes", "Resident memory size in bytes.",
                        [] { return MemoryBytes(1); });
  registry.NewGaugeFunc("process_virtual_memory_bytes", "Virtual memory size in bytes.",
                        [] { return MemoryBytes(0); });
  registry.NewGaugeFunc("process_open_fds", "Number of open file descriptors.", OpenFds);
  registry.NewGaugeFunc("process_max_fds", "Maximum number of open file descriptors.", MaxFds);
  const double start = StartTime();
  registry.NewGaugeFunc("process_start_time_seconds",
                        "Start time of the process since unix epoch in seconds.",
                        [start] { return start; });
}

}  // namespace metrics
