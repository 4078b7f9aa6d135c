/*
 * Plays the service manager's side with a bound datagram socket and checks what a Notifier
 * delivers to it, for both kinds of name, and which names it reports as errors.
 */
#include "service_manager/notifier.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "base/testing/process.hpp"
#include "base/unique_fd.hpp"

namespace service_manager {
namespace {

// A datagram socket bound where a service manager would listen: a path,
// or an abstract name when `name` starts with "@".
base::UniqueFd ListenOn(const std::string& name) {
  base::UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.data(), name.size());
  if (name[0] == '@') address.sun_path[0] = '\0';
  // Has to be computed as the sender does it, or an abstract name would not match.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length), 0) << name;
  return fd;
}

std::string Received(const base::UniqueFd& fd) {
  char buffer[256];
  // Does not wait: a local datagram is already queued once sendto has returned, and a missing one
  // gives "" instead of hanging the test.
  const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
  return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

TEST(NotifierTest, SendsEachStateAsOneDatagramToAPathOrAnAbstractName) {
  testing_support::TempDir dir;
  // Abstract names lie outside any directory, so the pid keeps test runs in parallel apart.
  const std::string names[] = {(dir.path() / "notify").string(),
                               "@ruk-notify-test-" + std::to_string(::getpid())};
  for (const std::string& name : names) {
    const base::UniqueFd manager = ListenOn(name);
    const Notifier notifier(name);
    ASSERT_TRUE(notifier.Enabled());
    ASSERT_TRUE(notifier.Notify("READY=1")) << name;
    EXPECT_EQ(Received(manager), "READY=1") << name;
    ASSERT_TRUE(notifier.Notify("STOPPING=1")) << name;
    EXPECT_EQ(Received(manager), "STOPPING=1") << name;
  }
}

TEST(NotifierTest, WithoutASocketNothingIsSentAndBadOnesAreReported) {
  EXPECT_FALSE(Notifier("").Enabled());
  EXPECT_TRUE(Notifier("").Notify("READY=1"));
  testing_support::TempDir dir;
  // The first name is refused for its form before a socket is opened; the second is well formed
  // and fails only at sendto, as nothing exists at that path.
  for (const std::string& bad :
       {std::string("relative/notify"), (dir.path() / "nobody-listens").string()}) {
    EXPECT_FALSE(Notifier(bad).Notify("READY=1")) << bad;
  }
}

}  // namespace
}  // namespace service_manager
