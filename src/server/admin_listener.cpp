/*
 * Serves the liveness, readiness and metrics answers from a small HTTP server of its own. Start
 * builds the handler, binds the address and hands the listening server to the constructor, which
 * runs it on a thread. The handler keeps references to the metrics, the pool and the stopping
 * flag, and reads them anew for each request that needs them. Destruction stops the server first
 * and then joins the thread.
 */
#include "server/admin_listener.hpp"

#include <chrono>

#include "base/context.hpp"
#include "http/server.hpp"
#include "mysql/pool.hpp"
#include "server/service_metrics.hpp"

namespace server {
namespace {

constexpr std::chrono::seconds kReadyDeadline{2};

// Headers have to be set before WriteHeader sends them. "no-store" keeps a cache from answering a
// probe with an old state.
void Answer(http::ResponseWriter& writer, int status, std::string_view text,
            std::string_view type = "text/plain; charset=utf-8") {
  writer.Header().Set("Content-Type", type);
  writer.Header().Set("Cache-Control", "no-store");
  writer.WriteHeader(status);
  (void)writer.Write(text);
}

}  // namespace

base::Result<std::unique_ptr<AdminListener>> AdminListener::Start(
    std::string_view address, const ServiceMetrics& metrics, mysql::Pool& pool,
    const std::atomic<bool>& stopping) {
  http::Handler handler = [&metrics, &pool, &stopping](http::ResponseWriter& writer,
                                                       http::Request& request) {
    const std::string& path = request.path;
    // Other methods get the same 404 as an unknown path, not a 405.
    if (request.method != "GET" && request.method != "HEAD") {
      return Answer(writer, 404, "404 page not found\n");
    }
    if (path == "/livez") return Answer(writer, 200, "ok\n");
    if (path == "/readyz") {
      // Asked before the ping, so a stopping service reports 503 without waiting on the database.
      if (stopping) return Answer(writer, 503, "stopping\n");
      // The deadline is set on top of the request's own context, so the ping is bound by both.
      auto [ctx, cancel] = base::Context::WithTimeout(request.context, kReadyDeadline);
      if (auto ping = pool.Ping(ctx); !ping) {
        return Answer(writer, 503, "database: " + ping.error().message() + "\n");
      }
      // With several database servers, the one in use.
      if (pool.Servers().size() > 1) {
        return Answer(writer, 200, "ok (database server " + pool.CurrentServer() + ")\n");
      }
      return Answer(writer, 200, "ok\n");
    }
    if (path == "/metrics") {
      return Answer(writer, 200, metrics.Expose(), "text/plain; version=0.0.4; charset=utf-8");
    }
    Answer(writer, 404, "404 page not found\n");
  };
  http::ServerOptions options;
  options.max_workers = 4;
  options.max_queued_requests = 16;
  auto server = std::make_unique<http::Server>(std::move(handler), std::move(options));
  // Binding here, before the thread exists, lets a bad or occupied address reach the caller; the
  // thread discards what Serve returns.
  if (auto listening = server->Listen(address); !listening) return base::Fail(listening.error());
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<AdminListener>(new AdminListener(std::move(server)));
}

// server_ is declared before thread_, so it is set by the time the thread takes its raw pointer,
// and it is destroyed after the thread has been joined.
AdminListener::AdminListener(std::unique_ptr<http::Server> server)
    : server_(std::move(server)), thread_([server = server_.get()] { (void)server->Serve(); }) {
}

// The jthread joins in its own destructor, but its function takes no stop token, so Serve has to
// be ended here or the join would wait forever.
AdminListener::~AdminListener() {
  server_->Stop();
}

}  // namespace server
