// The README's demo command, run twice side by side on the debug build:
// neither touches the other's scratch directory, a killed demo's leftovers
// are cleared, and SIGINT or SIGTERM to the script stops all it started.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "base/testing/process.hpp"
#include "http/testing/http_client.hpp"
#include "smtp/testing/smtp_peer.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_support::ChildProcess;

const fs::path kSource = RUK_SOURCE_DIR;
using testing_support::ReadFile;

bool Running(int pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t state = stat.rfind(") ");
  return state != std::string::npos && stat.substr(state + 2, 1) != "Z";
}

// Stands in for the demo's mail catcher (fetched from the npm registry when
// the demo first runs): the tests' own SMTP server, in the catcher's place
// under `tools` and taking its options.
void InstallMailCatcher(const fs::path& tools) {
  std::smatch version;
  const std::string demo = ReadFile(kSource / "scripts/demo");
  ASSERT_TRUE(std::regex_search(demo, version, std::regex("MAILDEV_VERSION=([0-9.]+)")));
  const fs::path bin = tools / ("maildev-" + version[1].str()) / "node_modules/.bin";
  fs::create_directories(bin);
  std::ofstream(bin / "maildev")
      << "#!/bin/bash\n"
         "while (($# > 0)); do\n"
         "  case $1 in --smtp) port=$2 ;; --mail-directory) dir=$2 ;; esac\n"
         "  shift\n"
         "done\n"
         "exec /usr/bin/python3 '"
      << (kSource / "src/platform/smtp/testing/smtp_server.py").string()
      << "' --host 127.0.0.1 --port \"$port\" --out \"$dir/deliveries.txt\"\n";
  fs::permissions(bin / "maildev", fs::perms::owner_all);
}

// One run of scripts/demo on ports of its own, its scratch space under `tmp`.
struct Demo {
  std::uint16_t port = testing_support::FreePort();
  std::optional<ChildProcess> process;

  void Start(const fs::path& tmp, const fs::path& tools) {
    std::map<std::string, std::string> environment = {
        {"PORT", std::to_string(port)},
        {"DEMO_SMTP_PORT", std::to_string(testing_support::FreePort())},
        {"DEMO_MAIL_WEB_PORT", std::to_string(testing_support::FreePort())},
        {"DEMO_TOOLS_DIR", tools.string()},
        {"RUK_DEMO_SERVER", RUK_SERVER_BINARY},
        {"TMPDIR", tmp.string()}};
    for (const char* name : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) environment[name] = value;
    }
    auto started =
        ChildProcess::Start("/bin/bash", environment, tmp, {(kSource / "scripts/demo").string()});
    ASSERT_TRUE(started);
    process.emplace(std::move(*started));
  }

  // Waits until the demo's page answers.
  bool Serving() {
    for (int i = 0; i < 600; ++i) {
      const auto page = testing_support::Fetch(port, "GET", "/go/quotes");
      if (page && page->status == 200) return true;
      if (process->WaitForExit(100ms)) return false;
    }
    return false;
  }

  // The scratch directory whose demo.pid names this demo's script.
  fs::path Scratch(const fs::path& tmp) const {
    for (const auto& entry : fs::directory_iterator(tmp)) {
      if (entry.path().filename().string().starts_with("ruk-demo.") &&
          ReadFile(entry.path() / "demo.pid") == std::to_string(process->pid()) + "\n") {
        return entry.path();
      }
    }
    return {};
  }
};

// The pid of the database server a demo started, from its dev-db state.
int DatabasePid(const fs::path& scratch) {
  std::istringstream state(ReadFile(scratch / "db.env"));
  for (std::string line; std::getline(state, line);) {
    if (line.starts_with("RUK_DEV_DB_PID=")) return std::atoi(line.c_str() + 15);
  }
  return 0;
}

TEST(DemoTest, TwoDemosSideBySideEachStoppedBySignal) {
  const testing_support::TempDir tmp, tools;
  InstallMailCatcher(tools.path());
  if (HasFatalFailure()) return;
  // What a demo killed outright leaves: its directory, naming a pid that is gone.
  const fs::path leftover = tmp.path() / "ruk-demo.killed";
  fs::create_directories(leftover / "work");
  std::ofstream(leftover / "demo.pid") << "2147483646\n";

  Demo first, second;
  first.Start(tmp.path(), tools.path());
  ASSERT_TRUE(first.Serving()) << first.process->Stderr();
  const fs::path first_scratch = first.Scratch(tmp.path());
  ASSERT_FALSE(first_scratch.empty());
  EXPECT_FALSE(fs::exists(leftover)) << "a killed demo's directory is cleared";

  // The demo's reminders name the office and offer an unsubscribe that
  // works against the demo itself.
  const fs::path caught = first_scratch / "mail/deliveries.txt";
  for (int i = 0; i < 600 && testing_support::ReadDeliveries(caught).size() < 5; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  const auto reminders = testing_support::ReadDeliveries(caught);
  ASSERT_EQ(reminders.size(), 5u) << first.process->Stderr();
  const std::string& reminder = reminders[0].data;
  EXPECT_NE(reminder.find("Sent by Example Sales Office Pty Ltd"), std::string::npos);
  std::smatch link;
  ASSERT_TRUE(std::regex_search(
      reminder, link,
      std::regex("List-Unsubscribe: <http://localhost:" + std::to_string(first.port) +
                 "(/go/unsubscribe\\?token=[A-Za-z0-9_.-]+)>")))
      << reminder;
  const auto asked = testing_support::Fetch(first.port, "GET", link[1].str());
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->status, 200);
  EXPECT_NE(asked->body.find(reminders[0].recipients[0]), std::string::npos) << asked->body;
  const auto done = testing_support::Fetch(first.port, "POST", link[1].str());
  ASSERT_TRUE(done);
  EXPECT_NE(done->body.find("You are unsubscribed"), std::string::npos) << done->body;

  second.Start(tmp.path(), tools.path());
  ASSERT_TRUE(second.Serving()) << second.process->Stderr();
  const fs::path second_scratch = second.Scratch(tmp.path());
  ASSERT_FALSE(second_scratch.empty());
  EXPECT_TRUE(fs::exists(first_scratch)) << "a live demo's directory is left alone";
  const auto page = testing_support::Fetch(first.port, "GET", "/go/quotes");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200) << "the first demo still reaches its database";

  struct Stop {
    Demo& demo;
    fs::path scratch;
    int signal;
  };
  for (const Stop& stop :
       {Stop{first, first_scratch, SIGINT}, Stop{second, second_scratch, SIGTERM}}) {
    SCOPED_TRACE(strsignal(stop.signal));
    const int database = DatabasePid(stop.scratch);
    ASSERT_GT(database, 0);
    stop.demo.process->Signal(stop.signal);
    EXPECT_TRUE(stop.demo.process->WaitForExit(60s).has_value()) << stop.demo.process->Stderr();
    EXPECT_FALSE(fs::exists(stop.scratch)) << "its directory is removed";
    EXPECT_FALSE(testing_support::TestConnection::Open(stop.demo.port).has_value())
        << "its service is gone";
    for (int i = 0; i < 100 && Running(database); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(Running(database)) << "its database is stopped";
  }
}

}  // namespace
