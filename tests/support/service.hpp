#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/process.hpp"

namespace testing_support {

using Environment = std::map<std::string, std::string>;

// What every run of the service gets: PATH, the database of the test run
// (DB_*), sanitizer options and TZ from the test's own environment, `port`
// as PORT, and a sender address (SMTP_FROM).
Environment ServiceEnvironment(std::uint16_t port);

// The built service, run as a process in a fresh working directory.
struct ServiceRun {
  TempDir dir;
  std::optional<ChildProcess> process;
};

// A command line that runs the service in place of the built binary (a
// wrapper such as the systemd unit's), with `environment` as given.
struct ServiceCommand {
  std::string program;
  std::vector<std::string> arguments;
};

// Starts the service with `environment`; `files` are written into its
// working directory first (".env", "static/site.css", ...). The working
// directory gets the shipped page templates unless `files` brings its own
// "templates/..." files.
// With `passed_socket`, the service gets that listening socket as a service
// manager passes one on (file descriptor 3, LISTEN_FDS, LISTEN_PID).
std::unique_ptr<ServiceRun> StartService(const Environment& environment,
                                         const std::map<std::string, std::string>& files = {},
                                         const std::optional<ServiceCommand>& command = {},
                                         int passed_socket = -1);

// Starts the service and waits until it answers HTTP on `port`.
std::unique_ptr<ServiceRun> StartServing(std::uint16_t port,
                                         const std::map<std::string, std::string>& files = {});
// The same with an environment of the caller's, which must set PORT to `port`.
std::unique_ptr<ServiceRun> StartServing(const Environment& environment, std::uint16_t port,
                                         const std::map<std::string, std::string>& files = {},
                                         const std::optional<ServiceCommand>& command = {});

// The notify socket of a service manager (NOTIFY_SOCKET), at `path`.
class NotifySocket {
 public:
  explicit NotifySocket(const std::filesystem::path& path);
  const std::string& path() const { return path_; }
  // The next notice ("READY=1", ...), or "" when none comes within `wait`.
  std::string Next(std::chrono::milliseconds wait) const;

 private:
  std::string path_;
  base::UniqueFd fd_;
};

// The shipped templates as `files` for StartService ("templates/...", each
// with its content), for a test to change or leave out some of them.
std::map<std::string, std::string> ShippedTemplates();

// The messages of the log lines on standard error, each checked for the
// "YYYY/MM/DD HH:MM:SS " prefix.
std::vector<std::string> LogMessages(const std::string& stderr_text);

}  // namespace testing_support
