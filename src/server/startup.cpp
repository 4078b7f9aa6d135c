#include "server/startup.hpp"

#include "base/context.hpp"
#include "base/log.hpp"
#include "env/dotenv.hpp"
#include "env/getenv.hpp"
#include "http/server.hpp"
#include "mysql/pool.hpp"
#include "server/routes.hpp"

namespace server {
namespace {

mysql::Config DatabaseSettings() {
  return mysql::Config{
      .user = env::getEnv("DB_USER", "ruk"),
      .password = env::getEnv("DB_PASSWORD", ""),
      .host = env::getEnv("DB_HOST", "localhost"),
      .port = env::getEnv("DB_PORT", "3306"),
      .database = env::getEnv("DB_NAME", "ruk"),
  };
}

[[noreturn]] void Fatal(std::string_view what, const base::Error& error) {
  base::Fatal(std::string(what) + error.message());
}

}  // namespace

void Run() {
  // The file is optional: whatever is wrong with it, the environment alone counts.
  if (!env::LoadDotEnv(".env")) base::Log("No .env file found");

  auto pool = mysql::Pool::Open(DatabaseSettings());
  if (!pool) Fatal("Failed to connect to database:", pool.error());
  if (auto ping = (*pool)->Ping(base::Context::Background()); !ping) {
    Fatal("Failed to ping database:", ping.error());
  }
  base::Log("Connected to database successfully");

  // The quote follow-up (queries, page templates, e-mail service, its
  // handler and the reminder scheduler) is built here, between the database
  // and the listener, once those subsystems exist.

  http::Router::Serving routes = BuildRoutes();

  const std::string port = env::getEnv("PORT", "8080");
  base::Logf("Starting server on port {}", port);
  const base::Error failure = http::ListenAndServe(":" + port, std::move(routes.handler),
                                                   {.runs_inline = std::move(routes.runs_inline)});
  Fatal("Failed to start server:", failure);
}

}  // namespace server
