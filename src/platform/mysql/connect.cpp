#include "mysql/connect.hpp"

#include <mysql.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stop_token>

namespace mysql::internal {
namespace {

// An eventfd that a stop callback sets, so one poll waits for the socket and
// for the call's context at once.
class Wakeup {
 public:
  Wakeup() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Wakeup() {
    if (fd_ >= 0) ::close(fd_);
  }
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  int fd() const { return fd_; }
  void Set() const { (void)::eventfd_write(fd_, 1); }

 private:
  int fd_;
};

short PollEvents(int wait_status) {
  short events = 0;
  if (wait_status & MYSQL_WAIT_READ) events |= POLLIN;
  if (wait_status & MYSQL_WAIT_WRITE) events |= POLLOUT;
  if (wait_status & MYSQL_WAIT_EXCEPT) events |= POLLPRI;
  return events;
}

int WaitStatus(short revents) {
  int status = 0;
  if (revents & (POLLIN | POLLHUP | POLLERR)) status |= MYSQL_WAIT_READ;
  if (revents & (POLLOUT | POLLHUP | POLLERR)) status |= MYSQL_WAIT_WRITE;
  if (revents & POLLPRI) status |= MYSQL_WAIT_EXCEPT;
  return status;
}

// Finds a peer that vanished (host down, network cut) within about two
// minutes of silence, even while no call waits on the connection.
void KeepAlive(MYSQL* mysql) {
  const int socket = static_cast<int>(mysql_get_socket(mysql));
  const int on = 1, idle = 60, interval = 10, count = 6;
  (void)::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  (void)::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  (void)::setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  (void)::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

}  // namespace

base::Result<MYSQL*> ConnectContext(const base::Context& ctx, const Config& config, unsigned port) {
  if (auto err = ctx.Err()) return base::Fail(*err);
  MYSQL* mysql = mysql_init(nullptr);
  if (mysql == nullptr) return base::Fail("out of memory for a database connection");
  const unsigned protocol = MYSQL_PROTOCOL_TCP;
  const unsigned connect_timeout = static_cast<unsigned>(config.connect_timeout.count());
  const unsigned io_timeout = static_cast<unsigned>(config.io_timeout.count());
  mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
  mysql_optionsv(mysql, MYSQL_OPT_READ_TIMEOUT, &io_timeout);
  mysql_optionsv(mysql, MYSQL_OPT_WRITE_TIMEOUT, &io_timeout);
  // Only the connect runs step by step, so that the context can interrupt
  // it; every later call on the connection blocks as usual.
  mysql_optionsv(mysql, MYSQL_OPT_NONBLOCK, 0);

  const Wakeup wakeup;
  const std::stop_callback on_stop(ctx.StopToken(), [&wakeup] { wakeup.Set(); });
  MYSQL* connected = nullptr;
  int status =
      mysql_real_connect_start(&connected, mysql, config.host.c_str(), config.user.c_str(),
                               config.password.c_str(), config.database.c_str(), port, nullptr, 0);
  while (status != 0) {
    pollfd fds[2] = {
        {.fd = static_cast<int>(mysql_get_socket(mysql)),
         .events = PollEvents(status),
         .revents = 0},
        {.fd = wakeup.fd(), .events = POLLIN, .revents = 0},
    };
    const int timeout_ms =
        (status & MYSQL_WAIT_TIMEOUT) ? static_cast<int>(mysql_get_timeout_value_ms(mysql)) : -1;
    const int ready = ::poll(fds, 2, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (fds[1].revents != 0 || ctx.Err().has_value()) {
      // Given up half-way: nothing more is said to the server.
      if (const int socket = static_cast<int>(mysql_get_socket(mysql)); socket >= 0) {
        ::shutdown(socket, SHUT_RDWR);
      }
      mysql_close(mysql);
      return base::Fail(*ctx.Err());
    }
    status = mysql_real_connect_cont(&connected, mysql,
                                     ready == 0 ? MYSQL_WAIT_TIMEOUT : WaitStatus(fds[0].revents));
  }
  if (connected == nullptr) {
    base::Error error = ClientError(mysql);
    mysql_close(mysql);
    return base::Fail(std::move(error));
  }
  KeepAlive(mysql);
  return mysql;
}

}  // namespace mysql::internal
