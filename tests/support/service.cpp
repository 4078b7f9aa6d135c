/*
 * Runs the service as a child process for tests and gives them the means to watch it. StartService
 * fills the run's directory with the caller's files and the templates, then starts the process
 * there; StartServing builds on it and returns once the port takes a connection or the wait fails.
 * Problems are reported as test failures and the run is still returned, so callers look at
 * `process` before they use it.
 */
#include "support/service.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "http/testing/http_client.hpp"

namespace testing_support {

Environment ServiceEnvironment(std::uint16_t port) {
  Environment environment;
  for (const char* name : {"PATH", "DB_HOST", "DB_PORT", "DB_USER", "DB_PASSWORD", "DB_NAME",
                           "ASAN_OPTIONS", "UBSAN_OPTIONS", "TZ"}) {
    // A variable that is unset in the test's own environment stays out of the map, rather than
    // being passed on as an empty string.
    if (const char* value = std::getenv(name)) environment[name] = value;
  }
  environment["PORT"] = std::to_string(port);
  // Without one the service warns at start and sends no reminder.
  environment["SMTP_FROM"] = "sales@office.example";
  return environment;
}

std::unique_ptr<ServiceRun> StartService(const Environment& environment,
                                         const std::map<std::string, std::string>& files,
                                         const std::optional<ServiceCommand>& command,
                                         int passed_socket) {
  auto run = std::make_unique<ServiceRun>();
  bool own_templates = false;
  for (const auto& [name, content] : files) {
    run->dir.Write(name, content);
    // A single file under "templates/" turns off the copy below, so a test that changes one
    // template starts from ShippedTemplates() to keep the others.
    own_templates = own_templates || name.starts_with("templates/");
  }
  if (!own_templates) {
    std::filesystem::copy(std::filesystem::path(RUK_SOURCE_DIR) / "templates",
                          run->dir.path() / "templates", std::filesystem::copy_options::recursive);
  }
  const ServiceCommand run_binary{RUK_SERVER_BINARY, {}};
  const ServiceCommand& started = command ? *command : run_binary;
  auto process =
      passed_socket < 0
          ? ChildProcess::Start(started.program, environment, run->dir.path(), started.arguments)
          : ChildProcess::StartWithSocket(passed_socket, started.program, environment,
                                          run->dir.path(), started.arguments);
  EXPECT_TRUE(process.has_value()) << "could not start " << started.program;
  // After a failed start `process` stays empty, while the run itself is never null.
  if (process) run->process.emplace(std::move(*process));
  return run;
}

std::unique_ptr<ServiceRun> StartServing(std::uint16_t port,
                                         const std::map<std::string, std::string>& files) {
  return StartServing(ServiceEnvironment(port), port, files);
}

std::unique_ptr<ServiceRun> StartServing(const Environment& environment, std::uint16_t port,
                                         const std::map<std::string, std::string>& files,
                                         const std::optional<ServiceCommand>& command) {
  auto run = StartService(environment, files, command);
  // StartService has already reported this failure, and the loop below would dereference the empty
  // `process`.
  if (!run->process) return run;
  // WaitForExit doubles as the pause between tries: 1000 tries of up to 20 ms give a living
  // process about 20 seconds, and one that exits ends the wait at once.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (TestConnection::Open(port)) return run;
    if (run->process->WaitForExit(std::chrono::milliseconds(20))) break;
  }
  ADD_FAILURE() << "the service did not start serving:\n" << run->process->Stderr();
  return run;
}

NotifySocket::NotifySocket(const std::filesystem::path& path)
    : path_(path.string()), fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most one byte less than the field holds, so the zeroed address keeps its terminating
  // NUL.
  std::memcpy(address.sun_path, path_.data(), std::min(path_.size(), sizeof address.sun_path - 1));
  // Binding creates the socket file, so construct this object before the service that is to write
  // to it; a file already at the path makes the bind fail.
  EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
}

std::string NotifySocket::Next(std::chrono::milliseconds wait) const {
  pollfd ready{.fd = fd_.get(), .events = POLLIN, .revents = 0};
  // Zero means the wait ran out and -1 an error; both give "", and recv is reached only when it
  // need not block.
  if (::poll(&ready, 1, static_cast<int>(wait.count())) != 1) return "";
  char buffer[256];
  const ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
  return n < 0 ? "" : std::string(buffer, static_cast<std::size_t>(n));
}

std::map<std::string, std::string> ShippedTemplates() {
  std::map<std::string, std::string> files;
  const std::filesystem::path shipped = std::filesystem::path(RUK_SOURCE_DIR) / "templates";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(shipped)) {
    if (!entry.is_regular_file()) continue;
    // Keys are relative to the source directory with "templates/" in front, the prefix that
    // StartService looks for.
    files["templates/" + entry.path().lexically_relative(shipped).string()] =
        ReadFile(entry.path());
  }
  return files;
}

std::vector<std::string> LogMessages(const std::string& stderr_text) {
  static const std::regex kLine(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*)$)");
  std::vector<std::string> messages;
  std::istringstream lines(stderr_text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    EXPECT_TRUE(std::regex_match(line, match, kLine)) << "not a log line: " << line;
    // A line without the prefix is reported and left out, so later messages move up one place in
    // the result.
    if (!match.empty()) messages.push_back(match[1]);
  }
  return messages;
}

}  // namespace testing_support
