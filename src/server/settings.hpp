#pragma once

// The service's settings as the environment (and .env) give them, shared by
// ruk-server and ruk-check.

#include <chrono>

#include "base/error.hpp"
#include "http/server.hpp"
#include "mysql/pool.hpp"

namespace server {

// The database settings; an unusable value of DB_TLS or a switch is an error.
base::Result<mysql::Config> DatabaseSettings();

// An empty SSL_CERT_FILE, SSL_CERT_DIR or TZ is removed from the
// environment, so that the libraries that read them see them unset. Runs
// before any thread starts.
void ForgetEmptyLibrarySettings();

// The HTTP listener's limits (HTTP_MAX_WORKERS, HTTP_MAX_QUEUED).
http::ServerOptions HttpSettings();

// How old a claim on a reminder must be before another run takes it over
// (REMINDER_CLAIM_TIMEOUT, in seconds; 600 when unset or unusable).
std::chrono::seconds ReminderClaimTimeout();

// Where the HTTP listener binds: the host of HTTP_LISTEN_HOST (unset: every
// interface) with `port`, as "host:port".
std::string HttpListenAddress(std::string_view port);

}  // namespace server
