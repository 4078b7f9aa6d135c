#include "service_manager/listen_sockets.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace service_manager {
namespace {

// What a child process saw of the handover (the descriptors 3 and on are
// the child's own, so the test's are never touched).
enum Outcome : int {
  kNone = 10,        // no sockets, and the variables are gone
  kOne = 11,         // one socket, close-on-exec, and the variables are gone
  kError = 12,       // an error, and the variables are gone
  kUnexpected = 13,  // anything else
};

struct Case {
  const char* what;
  const char* fds;  // LISTEN_FDS, or null for unset
  bool pid_is_own;  // LISTEN_PID names the child itself, else its parent
  bool socket_on_3;
  Outcome expected;
};

int RunInChild(const Case& c) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(3);
  ::close(4);
  if (c.socket_on_3) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0 || ::dup2(socket, 3) != 3) ::_exit(kUnexpected);
  }
  if (c.fds != nullptr) ::setenv("LISTEN_FDS", c.fds, 1);
  ::setenv("LISTEN_PID", std::to_string(c.pid_is_own ? ::getpid() : parent).c_str(), 1);
  ::setenv("LISTEN_FDNAMES", "http", 1);
  const auto taken = TakeListenSockets();
  const bool cleared = std::getenv("LISTEN_FDS") == nullptr &&
                       std::getenv("LISTEN_PID") == nullptr &&
                       std::getenv("LISTEN_FDNAMES") == nullptr;
  if (!cleared) ::_exit(kUnexpected);
  if (!taken) ::_exit(kError);
  if (taken->empty()) ::_exit(kNone);
  if (taken->size() == 1 && (*taken)[0].get() == 3 && (::fcntl(3, F_GETFD) & FD_CLOEXEC) != 0) {
    ::_exit(kOne);
  }
  ::_exit(kUnexpected);
}

TEST(ListenSocketsTest, TakesWhatWasPassedToThisProcessOnly) {
  const Case cases[] = {
      {"nothing passed", nullptr, true, false, kNone},
      {"one socket for this process", "1", true, true, kOne},
      {"meant for the parent", "1", false, true, kNone},
      {"not a number", "one", true, true, kError},
      {"no number at all", "0", true, true, kError},
      {"more than were opened", "2", true, true, kError},
  };
  for (const Case& c : cases) EXPECT_EQ(RunInChild(c), c.expected) << c.what;
}

}  // namespace
}  // namespace service_manager
