// Runs the built service as a process, the way it is deployed: settings from
// the environment and .env, the throwaway database from scripts/dev-db.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>

#include "support/http_client.hpp"
#include "support/process.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::TempDir;
using Environment = std::map<std::string, std::string>;

// What every run gets: the database of the test run and a port of its own.
Environment BaseEnvironment(std::uint16_t port) {
  Environment environment;
  for (const char* name : {"PATH", "DB_HOST", "DB_PORT", "DB_USER", "DB_PASSWORD", "DB_NAME",
                           "ASAN_OPTIONS", "UBSAN_OPTIONS", "TZ"}) {
    if (const char* value = std::getenv(name)) environment[name] = value;
  }
  environment["PORT"] = std::to_string(port);
  return environment;
}

// The messages of the log lines, each checked for the "YYYY/MM/DD HH:MM:SS " prefix.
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

struct Run {
  TempDir dir;
  std::optional<ChildProcess> process;
};

std::unique_ptr<Run> StartServer(const Environment& environment, const char* dotenv = nullptr) {
  auto run = std::make_unique<Run>();
  if (dotenv != nullptr) run->dir.Write(".env", dotenv);
  run->process.emplace(*ChildProcess::Start(RUK_SERVER_BINARY, environment, run->dir.path()));
  EXPECT_TRUE(run->process.has_value());
  return run;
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
  };
  for (const Case& c : cases) {
    Environment environment = BaseEnvironment(testing_support::FreePort());
    for (const auto& [name, value] : c.overrides) environment[name] = value;
    const auto run = StartServer(environment);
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
