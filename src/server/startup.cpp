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
#include "ruk/db/opt_outs.hpp"
#include "ruk/db/reminder_claims.hpp"
#include "ruk/email/email_service.hpp"
#include "ruk/handlers/quotes_handler.hpp"
#include "ruk/handlers/reminder_locks.hpp"
#include "ruk/handlers/unsubscribe_handler.hpp"
#include "ruk/templates/template_manager.hpp"
#include "server/admin_listener.hpp"
#include "server/reminder_metrics.hpp"
#include "server/reminder_schedule.hpp"
#include "server/routes.hpp"
#include "server/service_metrics.hpp"
#include "server/setting_catalog.hpp"
#include "server/settings.hpp"
#include "server/stop_signals.hpp"
#include "service_manager/listen_sockets.hpp"
#include "service_manager/notifier.hpp"

namespace server {
namespace {

// How long the requests in flight at a stop may take to finish.
constexpr std::chrono::seconds kShutdownGrace{10};

[[noreturn]] void Fatal(std::string_view what, const base::Error& error) {
  base::Fatal(std::string(what) + error.message());
}

// Opens the HTTP listener: the socket a service manager passed on, which
// outlives this process and so keeps connections waiting across a restart,
// or else the address of PORT and HTTP_LISTEN_HOST.
base::Result<void> OpenListener(http::Server& server,
                                base::Result<std::vector<base::UniqueFd>>& passed,
                                std::string_view port) {
  if (!passed) return base::Fail(passed.error());
  if (passed->empty()) return server.Listen(HttpListenAddress(port));
  if (passed->size() > 1) {
    return base::Fail(
        fmt::format("the service manager passed {} sockets; one is served (the "
                    "operator's listener is ADMIN_ADDR)",
                    passed->size()));
  }
  if (auto adopted = server.Adopt(passed->front().get()); !adopted) return adopted;
  (void)passed->front().release();  // the server owns it now
  base::Logf("Serving the socket passed by the service manager (port {})", server.Port());
  return {};
}

// Values the service puts aside for its default, and settings it cannot
// work without: said at start, since nothing else would say it.
void WarnOfUnusableSettings() {
  for (const KnownSetting& setting : KnownSettings()) {
    if (!setting.fallback_on_error && !setting.required) continue;
    const std::string value = env::getEnv(setting.name, "");
    if (const auto problem = SettingProblem(setting, value)) {
      base::Logf(base::Priority::kWarning, "Setting {} {:?} {}", setting.name, value, *problem);
    }
  }
}

void Tell(const service_manager::Notifier& notifier, std::string_view state) {
  if (auto told = notifier.Notify(state); !told) {
    base::Logf(base::Priority::kWarning, "Could not tell the service manager {}: {}", state,
               told.error().message());
  }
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
  // Also before: taking them changes the environment.
  auto passed_sockets = service_manager::TakeListenSockets();
  const auto notifier = service_manager::Notifier::FromEnvironment();

  // The file is optional: whatever is wrong with it, the environment alone counts.
  if (!env::LoadDotEnv(".env")) base::Log("No .env file found");
  ForgetEmptyLibrarySettings();
  WarnOfUnusableSettings();

  // A link the office asked for but that cannot be made would leave every
  // reminder without its unsubscribe: refused before anything starts.
  const auto unsubscribe_link = ruk::email::UnsubscribeLinkFromEnvironment();
  if (!unsubscribe_link) {
    Fatal("Failed to set up unsubscribe links: ", unsubscribe_link.error());
  }
  // Without one (neither setting), the footer asks for a reply instead;
  // ruk-check warns of it, as of the office's other missing details.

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
  // Statements the live schema or grants no longer allow fail the requests
  // and runs that use them: named now, once, and counted in /metrics.
  const std::vector<ruk::db::StatementFault> unprepared =
      ruk::db::UnpreparedStatements(**pool, base::Context::Background());
  for (const ruk::db::StatementFault& fault : unprepared) {
    base::Logf(base::Priority::kError, "Statement {} does not prepare against the database: {}",
               fault.name, fault.error.message());
  }
  auto templates = ruk::templates::NewTemplateManager("templates");
  if (!templates) Fatal("Failed to initialize templates:", templates.error());
  // The page the service renders, checked now rather than by every request.
  for (const std::string_view page :
       {std::string_view("quotes/index.html"), ruk::handlers::UnsubscribeHandler::kPage}) {
    if (auto prepared = templates->Prepare(page); !prepared) {
      Fatal("Failed to initialize templates:", prepared.error());
    }
  }
  const ruk::email::EmailService& email_service = ruk::email::GetEmailService();

  const ruk::handlers::QueriesAsQuoteQueries quote_queries(queries);
  const TemplatePages pages(*templates);
  ServiceMetrics service_metrics;
  service_metrics.WatchPool(**pool);
  service_metrics.UnpreparedStatements(unprepared.size());
  const ReminderMetrics reminder_metrics(service_metrics.registry());
  const ruk::handlers::EmailServiceAsSender email_sender(email_service);
  const MeasuredSender measured_sender(email_sender, reminder_metrics);
  // Replicas over one database, or over the servers of a cluster, send each
  // reminder once. Without the claim table (a database not yet upgraded)
  // no reminder is sent: each fails and is tried again once it exists.
  const ruk::db::ReminderClaimTable claims(**pool, ruk::db::ClaimOwnerName(),
                                           ReminderClaimTimeout());
  if (auto checked = claims.Check(base::Context::Background()); !checked) {
    base::Logf(base::Priority::kError,
               "Table reminder_claims cannot be used ({}): no reminder is sent until it can; "
               "to create it, run {} from the installed files",
               checked.error().message(), ruk::db::kClaimTableFile);
  }
  const ruk::handlers::DatabaseReminderClaims reminder_locks(claims);
  // Recipients who asked for no more reminders get none. Without the table
  // (a database not yet upgraded) the run cannot tell who did, so it sends
  // nobody anything: each reminder fails and is tried again once it exists.
  const ruk::db::OptOutTable opt_outs(**pool);
  if (auto checked = opt_outs.Check(base::Context::Background()); !checked) {
    base::Logf(base::Priority::kError,
               "Table reminder_opt_outs cannot be used ({}): no reminder is sent until it can; "
               "to create it, run {} from the installed files",
               checked.error().message(), ruk::db::kOptOutTableFile);
  }
  const ruk::handlers::QuotesHandler quotes = ruk::handlers::NewQuotesHandler(
      quote_queries, pages, measured_sender, &reminder_locks, &reminder_metrics,
      [&opt_outs](const base::Context& ctx, std::string_view address) {
        return opt_outs.Has(ctx, address);
      });

  const ruk::handlers::UnsubscribeHandler unsubscribe(
      email_service.Unsubscribe ? &*email_service.Unsubscribe : nullptr,
      [&opt_outs](const base::Context& ctx, std::string_view address,
                  ruk::db::OptOutSource source) { return opt_outs.Add(ctx, address, source); },
      pages, ruk::handlers::OfficeOnPage(email_service.Office));

  http::Router::Serving routes = BuildRoutes(quotes, unsubscribe, service_metrics);
  ReminderSchedule schedule(quotes, &reminder_metrics);

  const std::string port = env::getEnv("PORT", "8080");
  base::Logf("Starting server on port {}", port);
  http::ServerOptions options = HttpSettings();
  options.runs_inline = std::move(routes.runs_inline);
  options.on_refused = [&service_metrics] {
    service_metrics.Refused();
  };
  http::Server server(std::move(routes.handler), std::move(options));
  if (auto listening = OpenListener(server, passed_sockets, port); !listening) {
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
    Tell(notifier, "STOPPING=1");
    stopping = true;  // /readyz turns 503 while requests drain
    stop_state = 1;
    if (!server.Shutdown(kShutdownGrace)) {
      base::Log("Requests still running after the grace period were cut off",
                base::Priority::kWarning);
    }
    stop_state = 2;
    stop_state.notify_all();
  });
  // Connections queue on the listener from here on: a start (or restart)
  // under a service manager is over once it knows.
  Tell(notifier, "READY=1");
  const base::Error failure = server.Serve();
  if (stop_state == 0) Fatal("Failed to start server:", failure);
  stop_state.wait(1);  // Shutdown is done with the server before it goes
  // A second signal still ends the process at once while the run finishes.
  schedule.Stop();
  base::Log("Server stopped");
}

}  // namespace server
