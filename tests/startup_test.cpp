// Runs the built service as a process, the way it is deployed: settings from
// the environment and .env, the throwaway database from scripts/dev-db.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "base/testing/process.hpp"
#include "http/testing/http_client.hpp"
#include "support/service.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Environment;
using testing_support::LogMessages;

// Starts the service with chosen settings and files, then checks what it logs and, where it should
// stop, how it exits. Cases begin from the same base environment, erase or replace a few settings,
// and run in a process of their own. The log is the main evidence: whether the line about the
// database connection appears tells how far start-up came before a failure. The last test starts
// the binary directly, because it must know the output files before the process exists.
Environment BaseEnvironment(std::uint16_t port) {
  return testing_support::ServiceEnvironment(port);
}

std::unique_ptr<testing_support::ServiceRun> StartServer(const Environment& environment,
                                                         const char* dotenv = nullptr) {
  // A null `dotenv` means no .env file at all, whereas an empty string would still create an empty
  // one.
  if (dotenv == nullptr) return testing_support::StartService(environment);
  return testing_support::StartService(environment, {{".env", dotenv}});
}

// Holds a listening socket on a loopback port.
class OccupiedPort {
 public:
  // Bound to the IPv6 wildcard address, which with Linux's default dual-stack setting takes the
  // port for IPv4 as well.
  OccupiedPort() : fd_(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_any;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 1);
    // The port in `addr` was zero, so the kernel chose a free one at bind. getsockname reads it
    // back in network byte order, hence the ntohs.
    socklen_t length = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin6_port);
  }
  // Closing the socket frees the port, so the object must outlive the run that is meant to find it
  // taken.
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
  // The log line can appear before the port accepts connections, so the first request is retried
  // for up to 200 x 20 ms, about 4 seconds.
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

  // Compares the whole log, so an extra line, such as a warning about a setting, fails the test as
  // well.
  EXPECT_EQ(LogMessages(run->process->Stderr()),
            (std::vector<std::string>{"No .env file found", "Connected to database successfully",
                                      "Starting server on port " + std::to_string(port)}));
}

TEST(StartupTest, FatalConditionsLogOneLineAndExitWithStatusOne) {
  struct Case {
    const char* name;
    Environment overrides;
    // Must run up to the character just before the error text, including the space where the
    // message has one, because the check below looks at the character that follows.
    std::string fatal_prefix;
    std::string detail;  // expected within the error text
    // Tells at which stage start-up fails: the unsubscribe settings are refused before the
    // database is reached, while the templates and the listener fail after it.
    bool reaches_database;
    std::map<std::string, std::string> files = {};
  };
  // Lives to the end of the test, so the port is still taken when its case runs.
  OccupiedPort occupied;
  // The shipped templates but for the partial that defines "header".
  std::map<std::string, std::string> without_chrome = testing_support::ShippedTemplates();
  without_chrome.erase("templates/partials/chrome.html");
  // "33o6" has a letter o in it, so it fails as a setting and no connection is tried. The free
  // port of the first case is a valid number with nobody listening, so there it is the ping that
  // fails.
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
      {"an unsubscribe link without its secret",
       {{"UNSUBSCRIBE_BASE_URL", "https://www.office.example"}},
       "Failed to set up unsubscribe links: ",
       "UNSUBSCRIBE_BASE_URL is set but UNSUBSCRIBE_SECRETS is empty",
       false},
      {"an unsubscribe secret too short to keep links safe",
       {{"UNSUBSCRIBE_BASE_URL", "https://www.office.example"}, {"UNSUBSCRIBE_SECRETS", "hunter2"}},
       "Failed to set up unsubscribe links: ",
       "must be at least 16 characters long",
       false},
      {"an unsubscribe link that is no web address",
       {{"UNSUBSCRIBE_BASE_URL", "www.office.example"},
        {"UNSUBSCRIBE_SECRETS", "a secret of the office for 2026"}},
       "Failed to set up unsubscribe links: ",
       "is not an http:// or https:// address",
       false},
      {"the partial of the page's header missing",
       {},
       "Failed to initialize templates:",
       "quotes/index.html: template: base.html:15: in \"base\": no such template \"header\"",
       true,
       without_chrome},
  };
  for (const Case& c : cases) {
    Environment environment = BaseEnvironment(testing_support::FreePort());
    for (const auto& [name, value] : c.overrides) environment[name] = value;
    const auto run = testing_support::StartService(environment, c.files);
    const auto status = run->process->WaitForExit(30s);
    // A service that is still running after 30 seconds has no status and fails here too.
    ASSERT_EQ(status, 1) << c.name << "\n" << run->process->Stderr();

    const auto messages = LogMessages(run->process->Stderr());
    ASSERT_FALSE(messages.empty()) << c.name;
    // The fatal message must be the last line logged; lines before it, such as the one about the
    // .env file, are allowed.
    const std::string& fatal = messages.back();
    EXPECT_TRUE(fatal.starts_with(c.fatal_prefix)) << c.name << ": " << fatal;
    EXPECT_NE(fatal.find(c.detail), std::string::npos) << c.name << ": " << fatal;
    // The error text follows the colon directly.
    EXPECT_NE(fatal.substr(c.fatal_prefix.size(), 1), " ") << c.name << ": " << fatal;
    // Looked for in the whole error output of each case, though a single case sets this value.
    EXPECT_EQ(run->process->Stderr().find("hunter2"), std::string::npos) << "a secret shown";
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
  // Used just to read the database settings for the .env text. No service is started with it, so
  // port 0 does no harm.
  const Environment base = BaseEnvironment(0);
  auto setting = [&](const char* name) {
    return base.count(name) ? base.at(name) : std::string();
  };
  // Each line uses a different form the parser must accept: plain, with "export", with a colon,
  // and quoted with a comment after it.
  const std::string db_lines = "DB_HOST=" + setting("DB_HOST") +
                               "\nexport DB_PORT=" + setting("DB_PORT") +
                               "\nDB_USER: " + setting("DB_USER") + "\nDB_PASSWORD='" +
                               setting("DB_PASSWORD") + "'  # secret\n";
  const std::uint16_t file_port = testing_support::FreePort();
  // In the second case the file names db.invalid, so reaching the database proves that the
  // environment's entry won. In the third the PORT line is valid and comes first, yet the port
  // falls back to 8080: one bad line discards the whole file, and the log reads as if there were
  // none.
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
    // Names are erased rather than set to nothing, because a variable that is present but empty
    // still counts as set.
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
    // Searched for by its prefix, since other lines may follow it. The expected text is a prefix
    // too: where it stops before the number, any port will do.
    const auto starting = std::find_if(messages.begin(), messages.end(), [](const std::string& m) {
      return m.starts_with("Starting server on port ");
    });
    ASSERT_NE(starting, messages.end());
    EXPECT_TRUE(starting->starts_with(c.expected_last)) << c.name << ": " << *starting;
  }
}

// Under systemd, standard output and error are the journal's stream, which
// JOURNAL_STREAM names by device and inode: each line then carries its
// priority ("<3>" for errors, "<6>" for the rest) and no time of its own.
// A stream that is not the one named keeps the lines as they are.
TEST(StartupTest, LinesForTheJournalCarryTheirPriorityInsteadOfATime) {
  struct Case {
    const char* what;
    const char* journal;  // the stream JOURNAL_STREAM names
    bool database_up;
    std::vector<std::string> stderr_lines;  // expected among the lines, in order
    std::vector<std::string> stdout_lines;
  };
  // With the database down the service exits by itself and shows three priorities on standard
  // error: 6 for information, 4 for a warning, 3 for an error. With it up, the reminder run writes
  // to standard output and the service has to be told to stop.
  const Case cases[] = {
      {"standard error",
       ".stderr",
       false,
       {"<6>No .env file found",
        "<4>Setting HTTP_MAX_WORKERS \"12O\" is not a whole number above 0; the service uses 128 "
        "instead",
        "<3>Failed to ping database:"},
       {}},
      {"standard output",
       ".stdout",
       true,
       {},
       {"<6>Running DailyQuoteExpirationCheck...", "<6>No FirstReminder emails to send"}},
  };
  for (const Case& c : cases) {
    testing_support::TempDir dir;
    // The process is started here without StartService, so the templates it loads from its working
    // directory have to be put there first.
    std::filesystem::copy(std::filesystem::path(RUK_SOURCE_DIR) / "templates",
                          dir.path() / "templates", std::filesystem::copy_options::recursive);
    // Both files must exist before the process starts, because their device and inode numbers go
    // into its environment.
    dir.Write(".stderr", "");
    dir.Write(".stdout", "");
    struct stat stream {};
    ASSERT_EQ(::stat((dir.path() / c.journal).c_str(), &stream), 0);
    Environment environment = BaseEnvironment(testing_support::FreePort());
    // Written as device, colon, inode in decimal: device 2049 and inode 77 give "2049:77".
    environment["JOURNAL_STREAM"] = fmt::format("{}:{}", stream.st_dev, stream.st_ino);
    if (!c.database_up) environment["DB_PORT"] = std::to_string(testing_support::FreePort());
    environment["HTTP_MAX_WORKERS"] = "12O";  // a letter O: warned of, and put aside
    auto process = testing_support::ChildProcess::Start(RUK_SERVER_BINARY, environment, dir.path());
    ASSERT_TRUE(process);
    if (c.database_up) {
      // Waits for the last expected line before the signal, or the service might stop before
      // writing it.
      ASSERT_TRUE(process->WaitForStdout("emails to send", 30s)) << process->Stderr();
      process->Signal(SIGTERM);
    }
    // Either exit status is accepted, since one case ends in a failure and the other in an orderly
    // stop.
    ASSERT_TRUE(process->WaitForExit(30s).has_value()) << c.what;
    // Each expected line starts a line of `text`, after the one before it.
    const auto in_order = [&](const std::string& text, const std::vector<std::string>& lines) {
      // The added newline lets the first line of the text match in the same way as the later ones.
      const std::string all = "\n" + text;
      std::size_t at = 0;
      for (const std::string& line : lines) {
        at = all.find("\n" + line, at);
        ASSERT_NE(at, std::string::npos) << c.what << ": " << line << " in\n" << text;
        // Steps past the match so that the next search cannot find the same line again. In
        // "<6>a\n<4>b" the first line matches at 0, the search resumes at 1 and finds the second
        // at 5.
        ++at;
      }
    };
    in_order(process->Stderr(), c.stderr_lines);
    in_order(process->Stdout(), c.stdout_lines);
    // The other stream keeps its lines as they were.
    if (c.database_up) {
      // Standard error is not the named stream in this case, so its lines must still be readable
      // as ordinary log messages.
      EXPECT_FALSE(LogMessages(process->Stderr()).empty()) << process->Stderr();
    } else {
      EXPECT_EQ(process->Stdout().find('<'), std::string::npos) << process->Stdout();
    }
  }
}

}  // namespace
