#include "support/service.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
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
    if (const char* value = std::getenv(name)) environment[name] = value;
  }
  environment["PORT"] = std::to_string(port);
  return environment;
}

std::unique_ptr<ServiceRun> StartService(const Environment& environment,
                                         const std::map<std::string, std::string>& files,
                                         const std::optional<ServiceCommand>& command) {
  auto run = std::make_unique<ServiceRun>();
  bool own_templates = false;
  for (const auto& [name, content] : files) {
    run->dir.Write(name, content);
    own_templates = own_templates || name.starts_with("templates/");
  }
  if (!own_templates) {
    std::filesystem::copy(std::filesystem::path(RUK_SOURCE_DIR) / "templates",
                          run->dir.path() / "templates", std::filesystem::copy_options::recursive);
  }
  const ServiceCommand run_binary{RUK_SERVER_BINARY, {}};
  const ServiceCommand& started = command ? *command : run_binary;
  auto process =
      ChildProcess::Start(started.program, environment, run->dir.path(), started.arguments);
  EXPECT_TRUE(process.has_value()) << "could not start " << started.program;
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
  if (!run->process) return run;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (TestConnection::Open(port)) return run;
    if (run->process->WaitForExit(std::chrono::milliseconds(20))) break;
  }
  ADD_FAILURE() << "the service did not start serving:\n" << run->process->Stderr();
  return run;
}

std::vector<std::string> LogMessages(const std::string& stderr_text) {
  static const std::regex kLine(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*)$)");
  std::vector<std::string> messages;
  std::istringstream lines(stderr_text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    EXPECT_TRUE(std::regex_match(line, match, kLine)) << "not a log line: " << line;
    if (!match.empty()) messages.push_back(match[1]);
  }
  return messages;
}

}  // namespace testing_support
