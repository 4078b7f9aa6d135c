/*
 * Counts and times HTTP requests and publishes database pool figures through one metrics registry.
 * Counted wraps a handler so that its output passes through a StatusRecorder; once the handler
 * returns, the recorded status goes to the request counter, a status of 500 or above also to the
 * error log, and the elapsed time to the histogram. Pool figures are not stored here: WatchPool
 * registers functions that ask the pool when they are called. The wrapped handlers hold a pointer
 * to the metrics object, so it must outlive them.
 */
#include "server/service_metrics.hpp"

#include "metrics/process_metrics.hpp"
#include "mysql/pool.hpp"

#ifndef RUK_VERSION
#define RUK_VERSION "unknown"
#endif
#ifndef RUK_COMMIT
#define RUK_COMMIT "unknown"
#endif

namespace server {
namespace {

// The order must be that of Route, since the enum value is the index: kPdf is 2 and so picks
// "pdf". A name moved in one list only would put errors in the log under another route.
constexpr std::array<std::string_view, 5> kRouteNames = {"quotes", "static", "pdf", "unsubscribe",
                                                         "not_found"};

// Passes everything on to the server's writer and notes the status, and
// for a server error the start of what the client was told.
class StatusRecorder final : public http::ResponseWriter {
 public:
  explicit StatusRecorder(http::ResponseWriter& inner) : inner_(inner) {}
  http::Headers& Header() override { return inner_.Header(); }
  // The first status is the one kept, while later calls are still passed on: 500 followed by 200
  // is recorded as 500.
  void WriteHeader(int status) override {
    if (status_ == 0) status_ = status;
    inner_.WriteHeader(status);
  }
  base::Result<void> Write(std::string_view data) override {
    // A body written before any WriteHeader means 200, so the status has to be settled before the
    // test for a server error below.
    if (status_ == 0) status_ = 200;
    if (status_ >= 500 && error_.size() < kErrorBytes) {
      // Only the copy is cut to what still fits: with 500 bytes held and 100 arriving, 12 are
      // added, while the inner writer is given all 100.
      error_.append(data.substr(0, kErrorBytes - error_.size()));
    }
    return inner_.Write(data);
  }
  // The bytes of a file are not copied into error_, so a server error answered this way is logged
  // with its status but without this text.
  base::Result<void> WriteFile(int fd, std::uint64_t offset, std::uint64_t length) override {
    if (status_ == 0) status_ = 200;
    return inner_.WriteFile(fd, offset, length);
  }
  // What the client got: a handler that wrote nothing answered 200.
  int status() const { return status_ == 0 ? 200 : status_; }
  const std::string& error() const { return error_; }

 private:
  static constexpr std::size_t kErrorBytes = 512;
  http::ResponseWriter& inner_;
  int status_ = 0;
  std::string error_;
};

}  // namespace

// registry_ is declared ahead of the references, so it is already built when they are bound to
// metrics made by it; declaring it after them would use it before its construction.
ServiceMetrics::ServiceMetrics()
    : in_flight_(registry_.NewGauge("ruk_http_requests_in_flight",
                                    "Requests of the main listener being answered right now.")),
      refused_(registry_.NewCounter(
          "ruk_http_requests_refused_total",
          "Requests answered 503 because every worker was busy and the queue was full.")),
      unprepared_(registry_.NewGauge(
          "ruk_db_statements_unprepared",
          "Statements of the query layer that did not prepare against the database at start "
          "(the log names them).")) {
  for (std::size_t i = 0; i < kRouteNames.size(); ++i) {
    const metrics::Labels route = {{"route", std::string(kRouteNames[i])}};
    routes_[i].requests = &registry_.NewCodeCounter(
        "ruk_http_requests_total", "Requests answered, by route and status code.", route);
  }
  for (std::size_t i = 0; i < kRouteNames.size(); ++i) {
    const metrics::Labels route = {{"route", std::string(kRouteNames[i])}};
    routes_[i].seconds =
        &registry_.NewHistogram("ruk_http_request_duration_seconds",
                                "Time from the start of a route's handler to its end, by route.",
                                metrics::DurationBuckets(), route);
  }
  // The value is constantly 1; the information is in the labels.
  registry_.NewGaugeFunc("ruk_build_info", "The version and commit this program was built from.",
                         [] { return 1.0; }, {{"version", RUK_VERSION}, {"commit", RUK_COMMIT}});
  metrics::RegisterProcessMetrics(registry_);
}

http::Handler ServiceMetrics::Counted(Route route, http::Handler handler) {
  const RouteSeries series = routes_[static_cast<std::size_t>(route)];
  return [this, route, series, handler = std::move(handler)](http::ResponseWriter& writer,
                                                             http::Request& request) {
    const auto started = std::chrono::steady_clock::now();
    in_flight_.Add(1);
    // The recorder lives only for this call, so the handler must be done with its writer when it
    // returns.
    StatusRecorder recorder(writer);
    handler(recorder, request);
    in_flight_.Add(-1);
    series.requests->Add(recorder.status());
    if (recorder.status() >= 500) {
      errors_.Record(kRouteNames[static_cast<std::size_t>(route)], recorder.status(),
                     recorder.error());
    }
    series.seconds->Observe(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  };
}

void ServiceMetrics::WatchPool(const mysql::Pool& pool) {
  // Makes a reader for one field of Stats. A reader takes its own snapshot whenever it is called,
  // so two figures of one scrape can come from slightly different moments.
  const auto stat = [&pool](auto field) {
    return [&pool, field] {
      return static_cast<double>(pool.GetStats().*field);
    };
  };
  using Stats = mysql::Pool::Stats;
  registry_.NewGaugeFunc("ruk_db_connections_open", "Database connections open, lent out or idle.",
                         stat(&Stats::open));
  registry_.NewGaugeFunc("ruk_db_connections_idle", "Database connections open and unused.",
                         stat(&Stats::idle));
  registry_.NewGaugeFunc("ruk_db_connections_in_use", "Database connections lent out to calls.",
                         [&pool] {
                           // Both numbers come from one snapshot, since two calls could straddle a
                           // change and give a difference that never existed. With 5 open and 2
                           // idle, 3 are in use.
                           const Stats stats = pool.GetStats();
                           return static_cast<double>(stats.open - stats.idle);
                         });
  registry_.NewCounterFunc("ruk_db_connections_opened_total", "Database connections made.",
                           stat(&Stats::opened));
  registry_.NewCounterFunc(
      "ruk_db_connections_discarded_total",
      "Database connections closed because they could no longer be trusted (broken, cancelled).",
      stat(&Stats::discarded));
  // The three counters below share this name and help and differ only in the operation label,
  // which makes them series of one metric that can be summed.
  const std::string failed = "ruk_db_statements_failed_total";
  const std::string failed_help = "Database calls that failed, by operation.";
  registry_.NewCounterFunc(failed, failed_help, stat(&Stats::failed_exec), {{"operation", "exec"}});
  registry_.NewCounterFunc(failed, failed_help, stat(&Stats::failed_query),
                           {{"operation", "query"}});
  registry_.NewCounterFunc(failed, failed_help, stat(&Stats::failed_prepare),
                           {{"operation", "prepare"}});
  registry_.NewCounterFunc(
      "ruk_db_failovers_total",
      "Moves of new database connections from one server of DB_HOST to another.",
      stat(&Stats::failovers));
  registry_.NewCounterFunc("ruk_db_kills_sent_total",
                           "KILL QUERY statements sent for abandoned calls.",
                           stat(&Stats::kills_sent));
  registry_.NewCounterFunc("ruk_db_kills_given_up_total",
                           "KILL QUERY statements dropped or not taken by the server.",
                           stat(&Stats::kills_given_up));
}

}  // namespace server
