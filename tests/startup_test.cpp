// Runs the built service as a process, the way it is deployed: settings from
// the environment and .env, the throwaway database from scripts/dev-db.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <thread>

#include "base/testing/process.hpp"
#include "http/testing/http_client.hpp"
#include "support/service.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Environment;
using testing_support::LogMessages;

Environment BaseEnvironment(std::uint16_t port) {
  return testing_support::ServiceEnvironment(port);
}

std::unique_ptr<testing_support::ServiceRun> StartServer(const Environment& environment,
                                                         const char* dotenv = nullptr) {
  if (dotenv == nullptr) return testing_support::StartService(environment);
  return testing_support::StartService(environment, {{".env", dotenv}});
}

// Holds a listening socket on a loopback port.
class OccupiedPort {
 public:
  OccupiedPort() : fd_(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_any;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 1);
    socklen_t length = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin6_port);
  }
  ~OccupiedPort() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

TEST(StartupTest, ConnectsThenAnswersEveryPathWithTheNotFoundPage) {
  const std::uint16_t port = testing_support::FreePort();
  const auto run = StartServer(BaseEnvironment(port));
  ASSERT_TRUE(run->process->WaitForStderr("Starting server on port", 30s))
      << run->process->Stderr();

  std::optional<testing_support::RawResponse> response;
  for (int attempt = 0; attempt < 200 && !response; ++attempt) {
    response = testing_support::Fetch(port, "GET", "/go/anything?x=1");
    if (!response) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(response) << run->process->Stderr();
  EXPECT_EQ(response->status, 404);
  EXPECT_EQ(response->body, "404 page not found");
  EXPECT_EQ(response->Header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(response->Header("content-length"), "18");

  const auto head = testing_support::Fetch(port, "HEAD", "/");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 404);
  EXPECT_EQ(head->Header("content-length"), "18");

  EXPECT_EQ(LogMessages(run->process->Stderr()),
            (std::vector<std::string>{"No .env file found", "Connected to database successfully",
                                      "Starting server on port " + std::to_string(port)}));
}

TEST(StartupTest, FatalConditionsLogOneLineAndExitWithStatusOne) {
  struct Case {
    const char* name;
    Environment overrides;
    std::string fatal_prefix;
    std::string detail;  // expected within the error text
    bool reaches_database;
    std::map<std::string, std::string> files = {};
  };
  OccupiedPort occupied;
  const Case cases[] = {
      {"database down",
       {{"DB_PORT", std::to_string(testing_support::FreePort())}},
       "Failed to ping database:",
       "Can't connect",
       false},
      {"wrong password",
       {{"DB_PASSWORD", "not-the-password"}},
       "Failed to ping database:",
       "Access denied",
       false},
      {"unusable database port",
       {{"DB_PORT", "33o6"}},
       "Failed to connect to database:",
       "33o6",
       false},
      {"listener port in use",
       {{"PORT", std::to_string(occupied.port())}},
       "Failed to start server:",
       "in use",
       true},
      {"listener port not a number",
       {{"PORT", "eighty"}},
       "Failed to start server:",
       "eighty",
       true},
      {"page templates missing",
       {},
       "Failed to initialize templates:",
       "index.html",
       true,
       {{"templates/README", "no pages here"}}},
  };
  for (const Case& c : cases) {
    Environment environment = BaseEnvironment(testing_support::FreePort());
    for (const auto& [name, value] : c.overrides) environment[name] = value;
    const auto run = testing_support::StartService(environment, c.files);
    const auto status = run->process->WaitForExit(30s);
    ASSERT_EQ(status, 1) << c.name << "\n" << run->process->Stderr();

    const auto messages = LogMessages(run->process->Stderr());
    ASSERT_FALSE(messages.empty()) << c.name;
    const std::string& fatal = messages.back();
    EXPECT_TRUE(fatal.starts_with(c.fatal_prefix)) << c.name << ": " << fatal;
    EXPECT_NE(fatal.find(c.detail), std::string::npos) << c.name << ": " << fatal;
    // The error text follows the colon directly.
    EXPECT_NE(fatal.substr(c.fatal_prefix.size(), 1), " ") << c.name << ": " << fatal;
    const bool connected = std::find(messages.begin(), messages.end(),
                                     "Connected to database successfully") != messages.end();
    EXPECT_EQ(connected, c.reaches_database) << c.name;
  }
}

TEST(StartupTest, DotEnvFillsOnlyWhatTheEnvironmentLacksAndABadFileCountsForNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> unset;
    Environment overrides;
    std::string dotenv;  // empty: no file
    bool expect_no_env_line;
    std::string expected_last;  // the last log message once start-up settles
  };
  const Environment base = BaseEnvironment(0);
  auto setting = [&](const char* name) {
    return base.count(name) ? base.at(name) : std::string();
  };
  const std::string db_lines = "DB_HOST=" + setting("DB_HOST") +
                               "\nexport DB_PORT=" + setting("DB_PORT") +
                               "\nDB_USER: " + setting("DB_USER") + "\nDB_PASSWORD='" +
                               setting("DB_PASSWORD") + "'  # secret\n";
  const std::uint16_t file_port = testing_support::FreePort();
  const Case cases[] = {
      {"settings from the file",
       {"DB_HOST", "DB_PORT", "DB_USER", "DB_PASSWORD", "PORT"},
       {},
       db_lines + "PORT=" + std::to_string(file_port) + "\n",
       false,
       "Starting server on port " + std::to_string(file_port)},
      {"empty variable beats the file",
       {},
       {{"DB_HOST", ""}},
       "DB_HOST=db.invalid\n",
       false,
       "Starting server on port "},
      {"one bad line spoils the file",
       {"PORT"},
       {},
       "PORT=" + std::to_string(file_port) + "\nNOT VALID\n",
       true,
       "Starting server on port 8080"},
      {"no file, PORT unset", {"PORT"}, {}, "", true, "Starting server on port 8080"},
  };
  for (const Case& c : cases) {
    Environment environment = BaseEnvironment(testing_support::FreePort());
    for (const std::string& name : c.unset) environment.erase(name);
    for (const auto& [name, value] : c.overrides) environment[name] = value;
    const auto run = StartServer(environment, c.dotenv.empty() ? nullptr : c.dotenv.c_str());
    ASSERT_TRUE(run->process->WaitForStderr("Starting server on port", 30s))
        << c.name << "\n"
        << run->process->Stderr();
    const auto messages = LogMessages(run->process->Stderr());
    const bool no_env_line = !messages.empty() && messages.front() == "No .env file found";
    EXPECT_EQ(no_env_line, c.expect_no_env_line) << c.name;
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Connected to database successfully"),
              messages.end())
        << c.name;
    const auto starting = std::find_if(messages.begin(), messages.end(), [](const std::string& m) {
      return m.starts_with("Starting server on port ");
    });
    ASSERT_NE(starting, messages.end());
    EXPECT_TRUE(starting->starts_with(c.expected_last)) << c.name << ": " << *starting;
  }
}

}  // namespace
