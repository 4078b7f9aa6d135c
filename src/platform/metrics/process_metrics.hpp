#pragma once

#include "metrics/metrics.hpp"

namespace metrics {

// The process's own figures under the names the Prometheus ecosystem uses:
// process_cpu_seconds_total, process_resident_memory_bytes,
// process_virtual_memory_bytes, process_open_fds, process_max_fds and
// process_start_time_seconds, each read from the kernel when scraped.
void RegisterProcessMetrics(Registry& registry);

}  // namespace metrics
