// The deployment files as they ship: the systemd unit passes systemd's own
// check, `cmake --install` lays out the working directory the service
// expects, and the nginx configuration serves /go from two replicas.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "http/testing/http_client.hpp"
#include "support/service.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_support::TempDir;

const fs::path kSource = RUK_SOURCE_DIR;

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs a shell command; gives its exit status and what it printed.
std::pair<int, std::string> Shell(const std::string& command) {
  const std::string output =
      (fs::temp_directory_path() / "ruk-deploy-test-output").string() + std::to_string(::getpid());
  const int status = std::system((command + " >" + output + " 2>&1").c_str());
  std::string printed = ReadFile(output);
  fs::remove(output);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, printed};
}

TEST(DeployTest, TheSystemdUnitPassesSystemdsCheck) {
  TempDir dir;
  // As installed, with the programs and directories of this build.
  std::string unit = ReadFile(kSource / "deploy/ruk@.service");
  unit = std::regex_replace(unit, std::regex("/usr/local/bin/ruk-server"), RUK_SERVER_BINARY);
  unit = std::regex_replace(unit, std::regex("/usr/local/share/ruk"), dir.path().string());
  dir.Write("ruk@8081.service", unit);
  const auto [status, printed] =
      Shell("systemd-analyze verify '" + (dir.path() / "ruk@8081.service").string() + "'");
  EXPECT_EQ(status, 0) << printed;
  EXPECT_EQ(printed, "") << "systemd warns about the unit";
}

TEST(DeployTest, InstallLaysOutTheWorkingDirectoryAndTheDeploymentFiles) {
  TempDir prefix;
  const auto [status, printed] = Shell("cmake --install '" + std::string(RUK_BUILD_DIR) +
                                       "' --prefix '" + prefix.path().string() + "'");
  ASSERT_EQ(status, 0) << printed;
  const fs::path share = prefix.path() / "share/ruk";
  for (const fs::path& expected :
       {prefix.path() / "bin/ruk-server", share / "templates/quotes/index.html",
        share / "templates/quotes/first_reminder.html", share / "static/robots.txt",
        share / "webroot/pdf", share / "README.md", share / "deploy/ruk@.service",
        share / "deploy/env.example", share / "deploy/ruk.conf"}) {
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
      EXPECT_NE(example.find("\n" + (*it)[group].str() + "="), std::string::npos)
          << (*it)[group].str() << " is missing from deploy/env.example";
    }
  }
  EXPECT_GE(listed, 15);
}

TEST(DeployTest, NginxServesGoFromTwoReplicasAndRidesOutOneGoingDown) {
  const std::uint16_t front = testing_support::FreePort();
  const std::uint16_t ports[] = {testing_support::FreePort(), testing_support::FreePort()};
  std::unique_ptr<testing_support::ServiceRun> replicas[2];
  for (int i = 0; i < 2; ++i) {
    replicas[i] = testing_support::StartServing(
        ports[i], {{"static/site.css", "body { margin: 0; }\n"}, {"webroot/pdf/.keep", ""}});
    ASSERT_TRUE(replicas[i]->process);
  }

  // The shipped configuration, on this test's ports, inside a minimal
  // main configuration of the test's own.
  TempDir dir;
  std::string site = ReadFile(kSource / "deploy/nginx/ruk.conf");
  site = std::regex_replace(site, std::regex("127\\.0\\.0\\.1:8081"),
                            "127.0.0.1:" + std::to_string(ports[0]));
  site = std::regex_replace(site, std::regex("127\\.0\\.0\\.1:8082"),
                            "127.0.0.1:" + std::to_string(ports[1]));
  site = std::regex_replace(site, std::regex("listen 80;"),
                            "listen 127.0.0.1:" + std::to_string(front) + ";");
  site = std::regex_replace(site, std::regex("listen \\[::\\]:80;"), "");
  dir.Write("site.conf", site);
  const std::string root = dir.path().string();
  dir.Write("nginx.conf", "daemon off;\nworker_processes 1;\npid " + root +
                              "/nginx.pid;\nerror_log " + root +
                              "/error.log;\nevents {}\nhttp {\n  access_log off;\n"
                              "  client_body_temp_path " +
                              root +
                              "/body;\n"
                              "  proxy_temp_path " +
                              root +
                              "/proxy;\n"
                              "  include " +
                              root + "/site.conf;\n}\n");
  const std::string conf = (dir.path() / "nginx.conf").string();
  const auto [checked, printed] = Shell("nginx -t -p '" + root + "' -c '" + conf + "'");
  ASSERT_EQ(checked, 0) << printed;

  auto nginx = testing_support::ChildProcess::Start(
      "/usr/sbin/nginx", {{"PATH", std::getenv("PATH")}}, dir.path(), {"-p", root, "-c", conf});
  ASSERT_TRUE(nginx);
  bool up = false;
  for (int i = 0; i < 500 && !up; ++i) {
    up = testing_support::TestConnection::Open(front).has_value();
    if (!up) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(up) << ReadFile(dir.path() / "error.log");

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
  replicas[0]->process->Signal(SIGTERM);
  ASSERT_EQ(replicas[0]->process->WaitForExit(20s), 0);
  check("with one replica stopped");
  nginx->Signal(SIGQUIT);
  EXPECT_TRUE(nginx->WaitForExit(10s).has_value());
}

}  // namespace
