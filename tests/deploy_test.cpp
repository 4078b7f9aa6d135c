// The deployment files as they ship: the systemd unit passes systemd's own
// check and starts each replica on its instance's port, `cmake --install`
// lays out the working directory the service expects, and the nginx files
// serve /go from two replicas inside Debian's stock nginx configuration.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "http/testing/http_client.hpp"
#include "smtp/testing/smtp_peer.hpp"
#include "support/service.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_support::TempDir;

const fs::path kSource = RUK_SOURCE_DIR;
using testing_support::ReadFile;

// Runs a shell command; gives its exit status and what it printed.
std::pair<int, std::string> Shell(const std::string& command) {
  const std::string output =
      (fs::temp_directory_path() / "ruk-deploy-test-output").string() + std::to_string(::getpid());
  const int status = std::system((command + " >" + output + " 2>&1").c_str());
  std::string printed = ReadFile(output);
  fs::remove(output);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, printed};
}

TEST(DeployTest, TheSystemdUnitsPassSystemdsCheck) {
  TempDir dir;
  // As installed, with the programs and directories of this build.
  const auto installed = [&](const char* name) {
    std::string unit = ReadFile(kSource / "deploy" / name);
    unit = std::regex_replace(unit, std::regex("/usr/local/bin/ruk-server"), RUK_SERVER_BINARY);
    unit =
        std::regex_replace(unit, std::regex("/usr/local/share/ruk|/srv/ruk"), dir.path().string());
    return unit;
  };
  dir.Write("ruk@8081.service", installed("ruk@.service"));
  dir.Write("ruk@8081.socket", installed("ruk@.socket"));
  const auto [status, printed] =
      Shell("systemd-analyze verify '" + (dir.path() / "ruk@8081.service").string() + "' '" +
            (dir.path() / "ruk@8081.socket").string() + "'");
  EXPECT_EQ(status, 0) << printed;
  EXPECT_EQ(printed, "") << "systemd warns about the units";
}

TEST(DeployTest, InstallLaysOutTheWorkingDirectoryAndTheDeploymentFiles) {
  TempDir prefix;
  const auto [status, printed] = Shell("cmake --install '" + std::string(RUK_BUILD_DIR) +
                                       "' --prefix '" + prefix.path().string() + "'");
  ASSERT_EQ(status, 0) << printed;
  const fs::path share = prefix.path() / "share/ruk";
  for (const fs::path& expected :
       {prefix.path() / "bin/ruk-server", prefix.path() / "bin/ruk-check",
        prefix.path() / "bin/ruk-optout", share / "db/upgrades/reminder_opt_outs.sql",
        share / "templates/quotes/index.html", share / "templates/quotes/first_reminder.html",
        share / "static/robots.txt", share / "webroot/pdf", share / "README.md",
        share / "deploy/ruk@.service", share / "deploy/ruk@.socket", share / "deploy/install-site",
        share / "deploy/nginx/ruk-upstream.conf", share / "deploy/nginx/ruk-go.conf",
        share / "deploy/prometheus/ruk-scrape.yml", share / "deploy/prometheus/ruk-alerts.yml",
        share / "db/schema.sql", share / "deploy/env.example"}) {
    EXPECT_TRUE(fs::exists(expected)) << expected;
  }
  EXPECT_TRUE(fs::is_directory(share / "webroot/pdf"));
}

TEST(DeployTest, EnvExampleListsEverySettingOfTheReadme) {
  const std::string example = ReadFile(kSource / "deploy/env.example");
  const std::string readme = ReadFile(kSource / "README.md");
  // The service's settings: the first table of the README's settings.
  const std::size_t start = readme.find("| Variable | Default | Meaning |");
  const std::size_t end = readme.find("\n\n", start);
  ASSERT_NE(start, std::string::npos);
  const std::string table = readme.substr(start, end - start);
  const std::regex variable(R"(\| `([A-Z_]+)`(?:, `([A-Z_]+)`)? \|)");
  int listed = 0;
  for (std::sregex_iterator it(table.begin(), table.end(), variable), last; it != last; ++it) {
    for (int group = 1; group <= 2; ++group) {
      if (!(*it)[group].matched) continue;
      ++listed;
      // Listed with its default, or commented out where it must stay unset.
      const std::string name = (*it)[group].str();
      EXPECT_TRUE(example.find("\n" + name + "=") != std::string::npos ||
                  example.find("\n#" + name + "=") != std::string::npos)
          << name << " is missing from deploy/env.example";
    }
  }
  EXPECT_GE(listed, 15);
}

// How systemd starts instance `instance` of the shipped unit with
// `settings` as its settings file: Environment= first, the file's lines
// overriding them, then the ExecStart= command with %i filled in.
struct UnitStart {
  testing_support::Environment environment;
  testing_support::ServiceCommand command;
};

UnitStart AsSystemdWould(const std::string& unit, const std::string& instance,
                         const std::string& settings) {
  const auto fill = [&](std::string text) {
    return std::regex_replace(text, std::regex("%i"), instance);
  };
  const auto words = [](const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
  };
  UnitStart start;
  for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) start.environment[name] = value;
  }
  std::istringstream lines(unit);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Environment=")) {
      for (const std::string& word : words(fill(line.substr(12)))) {
        const std::size_t equals = word.find('=');
        start.environment[word.substr(0, equals)] = word.substr(equals + 1);
      }
    } else if (line.starts_with("ExecStart=")) {
      const auto command = words(fill(line.substr(10)));
      start.command.program = command.front();
      start.command.arguments.assign(command.begin() + 1, command.end());
    }
  }
  std::istringstream file(settings);
  for (std::string line; std::getline(file, line);) {
    const std::size_t equals = line.find('=');
    if (line.empty() || line.starts_with("#") || equals == std::string::npos) continue;
    start.environment[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return start;
}

// deploy/env.example as an office would fill it in: this test run's database.
std::string FilledInSettings() {
  std::string settings = ReadFile(kSource / "deploy/env.example");
  for (const char* name : {"DB_HOST", "DB_PORT", "DB_USER", "DB_PASSWORD", "DB_NAME"}) {
    const char* value = std::getenv(name);
    settings = std::regex_replace(settings, std::regex("\n" + std::string(name) + "=[^\n]*"),
                                  "\n" + std::string(name) + "=" + (value ? value : ""));
  }
  return settings;
}

// Debian's own nginx configuration (/etc/nginx, its default site included),
// copied into `dir` and moved onto `front`, with the shipped files added as
// the README's recipe adds them.
void InstallStockNginx(const fs::path& dir, std::uint16_t front,
                       const std::uint16_t (&replicas)[2]) {
  const std::string root = dir.string();
  ASSERT_EQ(Shell("cp -a /etc/nginx/. '" + root + "'").first, 0);
  std::string main = ReadFile(dir / "nginx.conf");
  main = std::regex_replace(main, std::regex("/etc/nginx/"), root + "/");
  main = std::regex_replace(main, std::regex("pid [^;]*;"), "pid " + root + "/nginx.pid;");
  main =
      std::regex_replace(main, std::regex("error_log [^;]*;"), "error_log " + root + "/error.log;");
  main = std::regex_replace(main, std::regex("access_log [^;]*;"),
                            "access_log " + root + "/access.log;");
  if (::geteuid() != 0) main = std::regex_replace(main, std::regex("user [^;]*;"), "");
  std::ofstream(dir / "nginx.conf") << main;
  fs::remove(dir / "sites-enabled/default");
  fs::create_symlink(dir / "sites-available/default", dir / "sites-enabled/default");
  std::string site = ReadFile(dir / "sites-available/default");
  site = std::regex_replace(site, std::regex("listen 80 default_server;"),
                            "listen 127.0.0.1:" + std::to_string(front) + " default_server;");
  site = std::regex_replace(site, std::regex("listen \\[::\\]:80 default_server;"), "");
  std::ofstream(dir / "sites-available/default") << site;

  std::string upstream = ReadFile(kSource / "deploy/nginx/ruk-upstream.conf");
  upstream = std::regex_replace(upstream, std::regex("127\\.0\\.0\\.1:8081"),
                                "127.0.0.1:" + std::to_string(replicas[0]));
  upstream = std::regex_replace(upstream, std::regex("127\\.0\\.0\\.1:8082"),
                                "127.0.0.1:" + std::to_string(replicas[1]));
  std::ofstream(dir / "conf.d/ruk-upstream.conf") << upstream;
  fs::copy_file(kSource / "deploy/nginx/ruk-go.conf", dir / "snippets/ruk-go.conf");
  // The recipe's own line for Debian's default site.
  const auto [edited, printed] =
      Shell("sed -i '0,/^\\s*server_name _;/s//&\\n\\tinclude snippets\\/ruk-go.conf;/' '" + root +
            "/sites-available/default'");
  ASSERT_EQ(edited, 0) << printed;
}

// Runs nginx on the configuration InstallStockNginx made in `dir`, once it
// answers on `front`.
std::optional<testing_support::ChildProcess> StartNginx(const fs::path& dir, std::uint16_t front) {
  auto nginx = testing_support::ChildProcess::Start(
      "/usr/sbin/nginx", {{"PATH", std::getenv("PATH")}}, dir,
      {"-c", (dir / "nginx.conf").string(), "-g", "daemon off;"});
  for (int i = 0; nginx && i < 500; ++i) {
    if (testing_support::TestConnection::Open(front)) return nginx;
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

// Two replicas started as their systemd units would be, from the shipped
// settings example (which says PORT=8080), behind Debian's stock nginx with
// the shipped upstream and /go snippet: each listens on its instance's
// port, /go is served by both and rides out one going down, and the page
// and the listings answer only the allowed network while files stay public.
TEST(DeployTest, StockNginxServesGoFromTwoReplicasStartedAsSystemdWould) {
  const std::uint16_t front = testing_support::FreePort();
  const std::uint16_t ports[] = {testing_support::FreePort(), testing_support::FreePort()};
  const std::string unit = ReadFile(kSource / "deploy/ruk@.service");
  const std::string settings = FilledInSettings() +
                               "UNSUBSCRIBE_BASE_URL=https://www.office.example\n"
                               "UNSUBSCRIBE_SECRETS=a secret of the office for 2026\n";
  ASSERT_NE(settings.find("\nPORT=8080"), std::string::npos);
  const std::map<std::string, std::string> files = {{"static/site.css", "body { margin: 0; }\n"},
                                                    {"webroot/pdf/Q-1.pdf", "%PDF-1.4 quote\n"},
                                                    {"webroot/pdf/2024/Q-2.pdf", "%PDF-1.4\n"}};
  std::unique_ptr<testing_support::ServiceRun> replicas[2];
  for (int i = 0; i < 2; ++i) {
    UnitStart start = AsSystemdWould(unit, std::to_string(ports[i]), settings);
    for (std::string& argument : start.command.arguments) {
      if (argument == "/usr/local/bin/ruk-server") argument = RUK_SERVER_BINARY;
    }
    replicas[i] = testing_support::StartServing(start.environment, ports[i], files, start.command);
    ASSERT_TRUE(replicas[i]->process);
    EXPECT_NE(
        replicas[i]->process->Stderr().find("Starting server on port " + std::to_string(ports[i])),
        std::string::npos)
        << replicas[i]->process->Stderr();
  }

  TempDir dir;
  InstallStockNginx(dir.path(), front, ports);
  if (HasFatalFailure()) return;
  const std::string root = dir.path().string();
  const std::string conf = root + "/nginx.conf";
  // Debian's prefix, where the stock configuration finds its modules.
  const auto [checked, printed] = Shell("nginx -t -c '" + conf + "'");
  ASSERT_EQ(checked, 0) << printed;
  EXPECT_EQ(printed.find("[warn]"), std::string::npos) << printed;

  auto nginx = StartNginx(dir.path(), front);
  ASSERT_TRUE(nginx) << ReadFile(dir.path() / "error.log");

  const auto status = [&](const char* target, const char* method = "GET") {
    const auto response = testing_support::Fetch(front, method, target);
    return response ? response->status : 0;
  };
  const auto check = [&](const char* when) {
    for (int i = 0; i < 4; ++i) {  // both replicas take turns
      const auto page = testing_support::Fetch(front, "GET", "/go/quotes");
      ASSERT_TRUE(page) << when;
      EXPECT_EQ(page->status, 200) << when;
      EXPECT_EQ(page->Header("content-type"), "text/html; charset=utf-8") << when;
      const auto css = testing_support::Fetch(front, "GET", "/go/static/site.css");
      ASSERT_TRUE(css) << when;
      EXPECT_EQ(css->status, 200) << when;
      EXPECT_EQ(css->body, "body { margin: 0; }\n") << when;
    }
  };
  check("with both replicas");
  EXPECT_EQ(status("/go/pdf/"), 200) << "the listing, from this machine";
  EXPECT_EQ(status("/"), 200) << "the stock site goes on serving the rest";

  // An office network that this machine is not part of.
  std::string go = ReadFile(dir.path() / "snippets/ruk-go.conf");
  go = std::regex_replace(go, std::regex("allow (127\\.0\\.0\\.1|::1);"), "");
  std::ofstream(dir.path() / "snippets/ruk-go.conf") << go;
  nginx->Signal(SIGHUP);
  // Until the old workers are gone, a connection may still meet one of them.
  for (int i = 0, in_a_row = 0; i < 1000 && in_a_row < 20; ++i) {
    in_a_row = status("/go/quotes") == 403 ? in_a_row + 1 : 0;
    std::this_thread::sleep_for(10ms);
  }
  struct Case {
    const char* target;
    int status;
    const char* method = "GET";
  };
  // The unsubscribe page is public and the one route that takes POST: a
  // token that is no good reaches the service, which refuses it (400).
  const Case outside[] = {
      {"/go/quotes", 403},
      {"/go/quot%65s", 403},
      {"/go/pdf/", 403},
      {"/go/pdf/2024/", 403},
      {"/go/pdf//2024/", 403},
      {"/go/static/", 403},
      {"/go/pdf/Q-1.pdf", 200},
      {"/go/pdf/2024/Q-2.pdf", 200},
      {"/go/static/site.css", 200},
      {"/go/unsubscribe?token=bad", 400},
      {"/go/unsubscribe?token=bad", 400, "POST"},
      {"/go/unsubscribe?token=bad", 400, "HEAD"},
      {"/go/unsubscribe?token=bad", 403, "PUT"},
      {"/go/quotes", 403, "POST"},
      {"/go/static/site.css", 403, "POST"},
      {"/go/pdf/Q-1.pdf", 403, "DELETE"},
  };
  for (const Case& c : outside) {
    EXPECT_EQ(status(c.target, c.method), c.status) << c.method << " " << c.target;
  }

  replicas[0]->process->Signal(SIGTERM);
  ASSERT_EQ(replicas[0]->process->WaitForExit(20s), 0);
  EXPECT_EQ(status("/go/pdf/Q-1.pdf"), 200) << "with one replica stopped";
  EXPECT_EQ(status("/go/static/site.css"), 200) << "with one replica stopped";
  nginx->Signal(SIGQUIT);
  EXPECT_TRUE(nginx->WaitForExit(10s).has_value());
}

// Starts replica `instance` of the shipped unit on `socket`, as systemd
// does with the socket of ruk@<instance>.socket, and waits until it says it
// is ready.
std::unique_ptr<testing_support::ServiceRun> StartUnitOnSocket(
    const testing_support::HeldSocket& socket, const std::string& settings,
    const testing_support::NotifySocket& manager, const std::map<std::string, std::string>& files) {
  UnitStart start = AsSystemdWould(ReadFile(kSource / "deploy/ruk@.service"),
                                   std::to_string(socket.port()), settings);
  for (std::string& argument : start.command.arguments) {
    if (argument == "/usr/local/bin/ruk-server") argument = RUK_SERVER_BINARY;
  }
  start.environment["NOTIFY_SOCKET"] = manager.path();
  auto run = testing_support::StartService(start.environment, files, start.command, socket.fd());
  EXPECT_EQ(manager.Next(30s), "READY=1") << run->process->Stderr();
  return run;
}

// The README's upgrade, under load through the shipped nginx files: each
// replica's socket held open as its socket unit holds it, one replica
// stopped with SIGTERM and started again, the next only once the new one is
// ready. Not one request is refused or answered with anything but 200.
TEST(DeployTest, ARollingRestartUnderLoadAnswersEveryRequest) {
  // Held as the socket unit holds it: on loopback, at the instance's port.
  ASSERT_NE(ReadFile(kSource / "deploy/ruk@.socket").find("\nListenStream=127.0.0.1:%i\n"),
            std::string::npos);
  const testing_support::HeldSocket sockets[2];
  const std::uint16_t ports[] = {sockets[0].port(), sockets[1].port()};
  const std::uint16_t front = testing_support::FreePort();
  const std::string settings = FilledInSettings();
  TempDir scratch;
  const testing_support::NotifySocket managers[] = {
      testing_support::NotifySocket(scratch.path() / "notify-1"),
      testing_support::NotifySocket(scratch.path() / "notify-2")};
  const std::map<std::string, std::string> files = {{"static/site.css", "body { margin: 0; }\n"}};
  std::unique_ptr<testing_support::ServiceRun> replicas[2];
  for (int i = 0; i < 2; ++i)
    replicas[i] = StartUnitOnSocket(sockets[i], settings, managers[i], files);

  TempDir dir;
  InstallStockNginx(dir.path(), front, ports);
  if (HasFatalFailure()) return;
  auto nginx = StartNginx(dir.path(), front);
  ASSERT_TRUE(nginx) << ReadFile(dir.path() / "error.log");

  TempDir load_dir;
  auto load = testing_support::ChildProcess::Start(
      "/usr/bin/wrk", {{"PATH", std::getenv("PATH")}}, load_dir.path(),
      // A request that waits while a replica restarts is answered late, not lost.
      {"-t2", "-c16", "-d12s", "--timeout", "30s",
       "http://127.0.0.1:" + std::to_string(front) + "/go/quotes"});
  ASSERT_TRUE(load);
  std::this_thread::sleep_for(2s);
  for (int i = 0; i < 2; ++i) {
    replicas[i]->process->Signal(SIGTERM);
    EXPECT_EQ(managers[i].Next(10s), "STOPPING=1");
    ASSERT_EQ(replicas[i]->process->WaitForExit(20s), 0) << replicas[i]->process->Stderr();
    replicas[i] = StartUnitOnSocket(sockets[i], settings, managers[i], files);
    std::this_thread::sleep_for(1s);
  }
  ASSERT_TRUE(load->WaitForExit(60s).has_value());
  const std::string report = load->Stdout();
  std::smatch answered;
  ASSERT_TRUE(std::regex_search(report, answered, std::regex(R"((\d+) requests in)"))) << report;
  EXPECT_GT(std::stoi(answered[1]), 100) << report;
  EXPECT_EQ(report.find("Non-2xx"), std::string::npos)
      << report << ReadFile(dir.path() / "error.log");
  EXPECT_EQ(report.find("Socket errors"), std::string::npos)
      << report << ReadFile(dir.path() / "error.log");
  // Both new replicas serve, on loopback only.
  for (int i = 0; i < 2; ++i) {
    const auto page = testing_support::Fetch(ports[i], "GET", "/go/static/site.css");
    ASSERT_TRUE(page) << i;
    EXPECT_EQ(page->status, 200) << i;
    EXPECT_FALSE(testing_support::TestConnection::Open(ports[i], "127.0.0.2")) << i;
  }
  std::cout << "rolling restart under load: " << answered[1] << " requests, all 200\n"
            << ReadFile(dir.path() / "error.log");
  nginx->Signal(SIGQUIT);
  EXPECT_TRUE(nginx->WaitForExit(10s).has_value());
}

// The README's way to give the service its TLS files: a folder and files of
// group ruk (here a group number of the test's), read by a user that is
// neither their owner nor root and has that group besides its own, as the
// unit's made-up user with SupplementaryGroups=ruk. Without the group, the
// same user cannot start, which is what a folder only root may enter did.
TEST(DeployTest, TheServicesOwnUserReadsTheTlsFilesWhereTheReadmePutsThem) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr unsigned kUser = 47110;
  constexpr unsigned kGroup = 47111;
  TempDir conf;
  conf.Write("tls/db-ca.pem", ReadFile(testing_support::TestCertificates::Get().ca));
  const std::string folder = conf.path().string();
  // install -d -m 750 -g ruk ...; install -m 640 -g ruk db-ca.pem ...
  const auto [installed, printed] =
      Shell("chmod 750 '" + folder + "' '" + folder + "/tls' && chmod 640 '" + folder +
            "/tls/db-ca.pem' && chgrp " + std::to_string(kGroup) + " '" + folder + "' '" + folder +
            "/tls' '" + folder + "/tls/db-ca.pem'");
  ASSERT_EQ(installed, 0) << printed;

  struct Case {
    const char* what;
    const char* groups;
    const char* expected;
  };
  const Case cases[] = {
      {"with the group", "47111", "Starting server on port"},
      {"without it", "", "cannot read DB_TLS_CA file "},
  };
  for (const Case& c : cases) {
    TempDir run;
    std::filesystem::permissions(run.path(), std::filesystem::perms(0755));
    fs::copy(kSource / "templates", run.path() / "templates", fs::copy_options::recursive);
    testing_support::Environment environment =
        testing_support::ServiceEnvironment(testing_support::FreePort());
    environment["DB_TLS_CA"] = folder + "/tls/db-ca.pem";
    std::vector<std::string> arguments = {"--reuid", std::to_string(kUser), "--regid",
                                          std::to_string(kUser)};
    if (*c.groups != '\0') {
      arguments.insert(arguments.end(), {"--groups", c.groups});
    } else {
      arguments.push_back("--clear-groups");
    }
    arguments.push_back(RUK_SERVER_BINARY);
    auto process = testing_support::ChildProcess::Start("/usr/bin/setpriv", environment, run.path(),
                                                        arguments);
    ASSERT_TRUE(process);
    EXPECT_TRUE(process->WaitForStderr(c.expected, 30s)) << c.what << "\n" << process->Stderr();
  }
}

}  // namespace
