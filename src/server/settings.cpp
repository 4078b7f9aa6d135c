#include "server/settings.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>

#include "base/ascii.hpp"
#include "env/getenv.hpp"

namespace server {
namespace {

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
  const std::string text = base::ascii::Lowered(env::getEnv(name, ""));
  if (text.empty()) return fallback;
  if (text == "true" || text == "1" || text == "yes") return true;
  if (text == "false" || text == "0" || text == "no") return false;
  return base::Fail(fmt::format("invalid {} {:?} (true or false)", name, text));
}

}  // namespace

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

std::string HttpListenAddress(std::string_view port) {
  std::string host = env::getEnv("HTTP_LISTEN_HOST", "");
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  // An IPv6 address keeps its colons apart from the port's.
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return fmt::format("{}:{}", host, port);
}

std::chrono::seconds ReminderClaimTimeout() {
  return std::chrono::seconds(CountSetting("REMINDER_CLAIM_TIMEOUT", 600));
}

http::ServerOptions HttpSettings() {
  http::ServerOptions options;
  options.max_workers = CountSetting("HTTP_MAX_WORKERS", options.max_workers);
  options.max_queued_requests = CountSetting("HTTP_MAX_QUEUED", options.max_queued_requests);
  return options;
}

}  // namespace server
