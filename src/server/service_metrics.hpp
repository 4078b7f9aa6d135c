#pragma once

#include <array>
#include <chrono>
#include <string_view>

#include "http/response_writer.hpp"
#include "metrics/metrics.hpp"
#include "server/server_error_log.hpp"

namespace mysql {
class Pool;
}

namespace server {

// The routes the request metrics tell apart.
enum class Route { kQuotes, kStatic, kPdf, kUnsubscribe, kNotFound };

// The service's metrics, registered once at start-up; the request path only
// adds to atomics. Names start with "ruk_"; the process's own figures keep
// the names the Prometheus ecosystem gives them.
class ServiceMetrics {
 public:
  ServiceMetrics();
  ServiceMetrics(const ServiceMetrics&) = delete;
  ServiceMetrics& operator=(const ServiceMetrics&) = delete;

  // `handler`, counted as `route`: requests by status code, their duration,
  // and the requests in flight; a server error also leaves a log line.
  http::Handler Counted(Route route, http::Handler handler);
  // A request answered 503 for want of a worker.
  void Refused() { refused_.Add(); }
  // How many statements did not prepare at start.
  void UnpreparedStatements(std::size_t count) {
    unprepared_.Set(static_cast<std::int64_t>(count));
  }
  // The pool's figures, read when scraped; `pool` must outlive this.
  void WatchPool(const mysql::Pool& pool);

  std::string Expose() const { return registry_.Expose(); }
  // For the metrics of other parts of the service.
  metrics::Registry& registry() { return registry_; }

 private:
  struct RouteSeries {
    metrics::CodeCounter* requests;
    metrics::Histogram* seconds;
  };
  metrics::Registry registry_;
  std::array<RouteSeries, 4> routes_{};
  metrics::Gauge& in_flight_;
  metrics::Counter& refused_;
  metrics::Gauge& unprepared_;
  ServerErrorLog errors_;
};

}  // namespace server
