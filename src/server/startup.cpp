#include "server/startup.hpp"

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>

#include "base/context.hpp"
#include "base/log.hpp"
#include "env/dotenv.hpp"
#include "env/getenv.hpp"
#include "http/server.hpp"
#include "mysql/pool.hpp"
#include "ruk/db/db.hpp"
#include "ruk/email/email_service.hpp"
#include "ruk/handlers/quotes_handler.hpp"
#include "ruk/handlers/reminder_locks.hpp"
#include "ruk/templates/template_manager.hpp"
#include "server/admin_listener.hpp"
#include "server/reminder_metrics.hpp"
#include "server/reminder_schedule.hpp"
#include "server/routes.hpp"
#include "server/service_metrics.hpp"
#include "server/stop_signals.hpp"

namespace server {
namespace {

// How long the requests in flight at a stop may take to finish.
constexpr std::chrono::seconds kShutdownGrace{10};

// A positive whole number from the environment; `fallback` when the
// variable is unset or holds anything else.
std::size_t CountSetting(const char* name, std::size_t fallback) {
  const std::string text = env::getEnv(name, "");
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0) {
    return fallback;
  }
  return value;
}

// "true" or "false" (also 1 or 0, yes or no, any case); `fallback` when unset.
base::Result<bool> SwitchSetting(const char* name, bool fallback) {
  std::string text = env::getEnv(name, "");
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (text.empty()) return fallback;
  if (text == "true" || text == "1" || text == "yes") return true;
  if (text == "false" || text == "0" || text == "no") return false;
  return base::Fail(fmt::format("invalid {} {:?} (true or false)", name, text));
}

// The database settings; an unusable value of DB_TLS or a switch is an error.
base::Result<mysql::Config> DatabaseSettings() {
  mysql::Config config{
      .user = env::getEnv("DB_USER", "ruk"),
      .password = env::getEnv("DB_PASSWORD", ""),
      .host = env::getEnv("DB_HOST", "localhost"),
      .port = env::getEnv("DB_PORT", "3306"),
      .database = env::getEnv("DB_NAME", "ruk"),
  };
  config.max_idle = CountSetting("DB_MAX_IDLE_CONNS", config.max_idle);
  const auto tls_mode = mysql::ParseTlsMode(env::getEnv("DB_TLS", "preferred"));
  if (!tls_mode) return base::Fail(tls_mode.error());
  config.tls = {
      .mode = *tls_mode,
      .ca = env::getEnv("DB_TLS_CA", ""),
      .cert = env::getEnv("DB_TLS_CERT", ""),
      .key = env::getEnv("DB_TLS_KEY", ""),
  };
  config.server_public_key = env::getEnv("DB_SERVER_PUBLIC_KEY", "");
  const auto fetch_key = SwitchSetting("DB_GET_SERVER_PUBLIC_KEY", false);
  if (!fetch_key) return base::Fail(fetch_key.error());
  config.get_server_public_key = *fetch_key;
  return config;
}

// An empty setting counts as unset, also for the variables that libraries
// read themselves: OpenSSL takes an empty SSL_CERT_FILE or SSL_CERT_DIR as a
// trust store with nothing in it, and the C library an empty TZ as UTC.
// Settings files that list them without a value (as deploy/env.example
// does) must not change what they mean. Runs before any thread starts.
void ForgetEmptyLibrarySettings() {
  for (const char* name : {"SSL_CERT_FILE", "SSL_CERT_DIR", "TZ"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value == '\0') {
      ::unsetenv(name);
    }
  }
}

http::ServerOptions HttpSettings() {
  http::ServerOptions options;
  options.max_workers = CountSetting("HTTP_MAX_WORKERS", options.max_workers);
  options.max_queued_requests = CountSetting("HTTP_MAX_QUEUED", options.max_queued_requests);
  return options;
}

[[noreturn]] void Fatal(std::string_view what, const base::Error& error) {
  base::Fatal(std::string(what) + error.message());
}

// The page templates as the quote follow-up sees them.
class TemplatePages final : public ruk::handlers::PageRenderer {
 public:
  explicit TemplatePages(const ruk::templates::TemplateManager& manager) : manager_(manager) {}
  base::Result<void> Render(html::Writer& out, std::string_view page,
                            const html::Value& data) const override {
    return manager_.Render(out, page, data);
  }

 private:
  const ruk::templates::TemplateManager& manager_;
};

}  // namespace

void Run() {
  // Before any thread starts, so that all of them leave the signals to it.
  StopSignals signals;

  // The file is optional: whatever is wrong with it, the environment alone counts.
  if (!env::LoadDotEnv(".env")) base::Log("No .env file found");
  ForgetEmptyLibrarySettings();

  auto settings = DatabaseSettings();
  if (!settings) Fatal("Failed to connect to database:", settings.error());
  auto pool = mysql::Pool::Open(std::move(*settings));
  if (!pool) Fatal("Failed to connect to database:", pool.error());
  if (auto ping = (*pool)->Ping(base::Context::Background()); !ping) {
    Fatal("Failed to ping database:", ping.error());
  }
  base::Log("Connected to database successfully");

  // The long-lived objects: built once here, only read from now on, and
  // kept until the process ends (Run never returns).
  const ruk::db::Queries queries = ruk::db::New(**pool);
  auto templates = ruk::templates::NewTemplateManager("templates");
  if (!templates) Fatal("Failed to initialize templates:", templates.error());
  const ruk::email::EmailService& email_service = ruk::email::GetEmailService();

  const ruk::handlers::QueriesAsQuoteQueries quote_queries(queries);
  const TemplatePages pages(*templates);
  ServiceMetrics service_metrics;
  service_metrics.WatchPool(**pool);
  const ReminderMetrics reminder_metrics(service_metrics.registry());
  const ruk::handlers::EmailServiceAsSender email_sender(email_service);
  const MeasuredSender measured_sender(email_sender, reminder_metrics);
  // Replicas over one database send each reminder once.
  const ruk::handlers::DatabaseReminderLocks reminder_locks(**pool);
  const ruk::handlers::QuotesHandler quotes = ruk::handlers::NewQuotesHandler(
      quote_queries, pages, measured_sender, &reminder_locks, &reminder_metrics);

  http::Router::Serving routes = BuildRoutes(quotes, service_metrics);
  ReminderSchedule schedule(quotes, &reminder_metrics);

  const std::string port = env::getEnv("PORT", "8080");
  base::Logf("Starting server on port {}", port);
  http::ServerOptions options = HttpSettings();
  options.runs_inline = std::move(routes.runs_inline);
  options.on_refused = [&service_metrics] {
    service_metrics.Refused();
  };
  http::Server server(std::move(routes.handler), std::move(options));
  if (auto listening = server.Listen(":" + port); !listening) {
    Fatal("Failed to start server:", listening.error());
  }
  // The operator's listener, when asked for; it answers until the end.
  std::atomic<bool> stopping = false;
  std::unique_ptr<AdminListener> admin;
  if (const std::string address = env::getEnv("ADMIN_ADDR", ""); !address.empty()) {
    auto started = AdminListener::Start(address, service_metrics, **pool, stopping);
    if (!started) Fatal("Failed to start admin listener:", started.error());
    admin = std::move(*started);
  }
  // 0 serving, 1 shutting down, 2 the shutdown has returned.
  std::atomic<int> stop_state = 0;
  signals.Watch([&](const char* signal) {
    base::Logf("Received {}, shutting down", signal);
    stopping = true;  // /readyz turns 503 while requests drain
    stop_state = 1;
    if (!server.Shutdown(kShutdownGrace)) {
      base::Log("Requests still running after the grace period were cut off");
    }
    stop_state = 2;
    stop_state.notify_all();
  });
  const base::Error failure = server.Serve();
  if (stop_state == 0) Fatal("Failed to start server:", failure);
  stop_state.wait(1);  // Shutdown is done with the server before it goes
  // A second signal still ends the process at once while the run finishes.
  schedule.Stop();
  base::Log("Server stopped");
}

}  // namespace server
