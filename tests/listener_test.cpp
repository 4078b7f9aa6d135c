// The HTTP listener as operators and service managers open it: on one
// address only when told, on a socket that systemd's own tool passes on, and
// with the service manager told when the service serves and when it stops.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <thread>

#include "base/testing/process.hpp"
#include "base/unique_fd.hpp"
#include "http/testing/http_client.hpp"
#include "support/service.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Environment;
using testing_support::TestConnection;

// Whether something accepts connections on `host`:`port` within `wait`.
bool Reachable(std::uint16_t port, const char* host, std::chrono::milliseconds wait = 0ms) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  do {
    if (TestConnection::Open(port, host)) return true;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

TEST(ListenerTest, HttpListenHostBindsThatAddressAlone) {
  struct Case {
    const char* host;
    const char* reachable;
    std::vector<const char*> unreachable;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1", {"127.0.0.2", "::1"}},
      {"::1", "::1", {"127.0.0.1"}},
      {"[::1]", "::1", {"127.0.0.1"}},
      {"localhost", "127.0.0.1", {"127.0.0.2"}},
  };
  for (const Case& c : cases) {
    const std::uint16_t port = testing_support::FreePort();
    Environment environment = testing_support::ServiceEnvironment(port);
    environment["HTTP_LISTEN_HOST"] = c.host;
    const auto run = testing_support::StartService(environment);
    ASSERT_TRUE(Reachable(port, c.reachable, 30s)) << c.host << "\n" << run->process->Stderr();
    const auto page = testing_support::Fetch(port, "GET", "/nowhere");
    if (std::string_view(c.reachable) == "127.0.0.1") {
      ASSERT_TRUE(page) << c.host;
      EXPECT_EQ(page->status, 404) << c.host;
    }
    for (const char* other : c.unreachable)
      EXPECT_FALSE(Reachable(port, other)) << c.host << " on " << other;
    EXPECT_TRUE(run->process->WaitForStderr("Starting server on port " + std::to_string(port), 1s));
  }
}

// systemd-socket-activate holds the socket, starts the service when the
// first connection comes and passes the socket on: that connection waits in
// the queue and is answered, PORT and HTTP_LISTEN_HOST give way to the
// socket, and the service tells the manager when it serves and stops.
TEST(ListenerTest, ServesTheSocketSystemdPassesAndTellsItsManager) {
  const std::uint16_t port = testing_support::FreePort();
  testing_support::TempDir scratch;
  const testing_support::NotifySocket manager(scratch.path() / "notify");
  Environment environment = testing_support::ServiceEnvironment(testing_support::FreePort());
  environment["HTTP_LISTEN_HOST"] = "::1";
  environment["NOTIFY_SOCKET"] = manager.path();
  // The tool gives the service only the variables it is told to.
  testing_support::ServiceCommand activate{"/usr/bin/systemd-socket-activate",
                                           {"-l", "127.0.0.1:" + std::to_string(port)}};
  for (const auto& [name, value] : environment)
    activate.arguments.push_back("--setenv=" + name + "=" + value);
  activate.arguments.push_back(RUK_SERVER_BINARY);
  const auto run = testing_support::StartService(environment, {}, activate);
  ASSERT_TRUE(run->process->WaitForStderr("Listening on 127.0.0.1:" + std::to_string(port), 10s))
      << run->process->Stderr();
  auto first = TestConnection::Open(port);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->Send("GET /go/quotes HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(manager.Next(30s), "READY=1") << run->process->Stderr();
  const auto page = first->ReadResponse(false, 30s);
  ASSERT_TRUE(page) << run->process->Stderr();
  EXPECT_EQ(page->status, 200);
  EXPECT_TRUE(run->process->WaitForStderr(
      "Serving the socket passed by the service manager (port " + std::to_string(port) + ")", 1s))
      << run->process->Stderr();

  run->process->Signal(SIGTERM);
  EXPECT_EQ(manager.Next(10s), "STOPPING=1");
  EXPECT_EQ(run->process->WaitForExit(20s), 0) << run->process->Stderr();
}

TEST(ListenerTest, APassedDescriptorThatIsNoListeningSocketEndsStartUp) {
  testing_support::TempDir scratch;
  scratch.Write("not-a-socket", "x");
  const base::UniqueFd file(
      ::open((scratch.path() / "not-a-socket").c_str(), O_RDONLY | O_CLOEXEC));
  const std::uint16_t port = testing_support::FreePort();
  testing_support::TempDir dir;
  std::filesystem::copy(std::filesystem::path(RUK_SOURCE_DIR) / "templates",
                        dir.path() / "templates", std::filesystem::copy_options::recursive);
  auto process = testing_support::ChildProcess::StartWithSocket(
      file.get(), RUK_SERVER_BINARY, testing_support::ServiceEnvironment(port), dir.path());
  ASSERT_TRUE(process);
  EXPECT_EQ(process->WaitForExit(30s), 1) << process->Stderr();
  EXPECT_NE(process->Stderr().find("Failed to start server:listen on fd 3: not a socket"),
            std::string::npos)
      << process->Stderr();
  EXPECT_FALSE(Reachable(port, "127.0.0.1")) << "fell back to PORT";
}

}  // namespace
