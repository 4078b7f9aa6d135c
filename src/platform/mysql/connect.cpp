#include "mysql/connect.hpp"

#include <mysql.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <stop_token>
#include <string_view>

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

constexpr unsigned kClientSsl = 2048;

// What the server's greeting, looked at before the client reads it, says.
enum class Greeting { kNotYet, kOffersTls, kNoTls, kUnknown };

Greeting PeekGreeting(int socket) {
  std::array<char, 1024> buffer;
  const ssize_t n = ::recv(socket, buffer.data(), buffer.size(), MSG_PEEK | MSG_DONTWAIT);
  if (n <= 0) return Greeting::kUnknown;  // closed or failed: the client reports it
  const auto capabilities =
      GreetingCapabilities(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  if (capabilities) return (*capabilities & kClientSsl) ? Greeting::kOffersTls : Greeting::kNoTls;
  // A greeting still arriving; anything else (an error packet) is the client's to read.
  const bool partial = n < 5 || (static_cast<unsigned char>(buffer[4]) == 10 &&
                                 static_cast<std::size_t>(n) < buffer.size());
  return partial ? Greeting::kNotYet : Greeting::kUnknown;
}

// How one attempt ended.
struct Attempt {
  base::Result<MYSQL*> result;
  // The server offered no TLS to an attempt that asked for it; nothing but
  // the TCP handshake reached it.
  bool server_lacks_tls = false;
};

// Gives up a connection half-way: nothing more is said to the server.
void Abandon(MYSQL* mysql, const Security& security) {
  security.AfterLogin(mysql);
  if (const int socket = static_cast<int>(mysql_get_socket(mysql)); socket >= 0) {
    ::shutdown(socket, SHUT_RDWR);
  }
  mysql_close(mysql);
}

// One connection attempt, asking for TLS or not. The client goes on without
// TLS when the server does not offer it, and would then treat the session as
// protected and send the password readable; so the greeting is looked at
// before the client reads it (the client yields first while its TCP connect
// completes), and an attempt that asked for TLS ends there when the server
// offers none.
Attempt ConnectOnce(const base::Context& ctx, const Config& config, const Endpoint& server,
                    const Security& security, bool tls) {
  MYSQL* mysql = mysql_init(nullptr);
  if (mysql == nullptr) return {base::Fail("out of memory for a database connection")};
  const unsigned protocol = MYSQL_PROTOCOL_TCP;
  const unsigned connect_timeout = static_cast<unsigned>(config.connect_timeout.count());
  const unsigned io_timeout = static_cast<unsigned>(config.io_timeout.count());
  mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
  mysql_optionsv(mysql, MYSQL_OPT_READ_TIMEOUT, &io_timeout);
  mysql_optionsv(mysql, MYSQL_OPT_WRITE_TIMEOUT, &io_timeout);
  security.Apply(mysql, tls);
  // Only the connect runs step by step, so that the context can interrupt
  // it; every later call on the connection blocks as usual.
  mysql_optionsv(mysql, MYSQL_OPT_NONBLOCK, 0);

  const Wakeup wakeup;
  const std::stop_callback on_stop(ctx.StopToken(), [&wakeup] { wakeup.Set(); });
  const auto greeting_deadline = std::chrono::steady_clock::now() + config.connect_timeout;
  bool greeting_checked = false;
  MYSQL* connected = nullptr;
  int status = mysql_real_connect_start(&connected, mysql, server.host.c_str(), config.user.c_str(),
                                        config.password.c_str(), config.database.c_str(),
                                        server.port, nullptr, 0);
  while (status != 0) {
    const int socket = static_cast<int>(mysql_get_socket(mysql));
    if (!greeting_checked && mysql->server_capabilities != 0) {
      // Read without a pause in between (not seen on Linux): judged as read.
      greeting_checked = true;
      if (tls && !(mysql->server_capabilities & kClientSsl)) {
        Abandon(mysql, security);
        return {base::Fail(security.NoTlsOffered()), true};
      }
    }
    // Until the greeting has been looked at, the client waits for it to
    // arrive, whatever it waits for itself.
    const short events = greeting_checked ? PollEvents(status) : short{POLLIN};
    pollfd fds[2] = {
        {.fd = socket, .events = events, .revents = 0},
        {.fd = wakeup.fd(), .events = POLLIN, .revents = 0},
    };
    const int timeout_ms =
        (status & MYSQL_WAIT_TIMEOUT) ? static_cast<int>(mysql_get_timeout_value_ms(mysql)) : -1;
    int ready = ::poll(fds, 2, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (fds[1].revents != 0 || ctx.Err().has_value()) {
      Abandon(mysql, security);
      return {base::Fail(*ctx.Err())};
    }
    if (!greeting_checked && fds[0].revents == POLLIN) {
      const Greeting greeting = PeekGreeting(socket);
      if (greeting == Greeting::kNotYet) {
        if (std::chrono::steady_clock::now() > greeting_deadline) {
          Abandon(mysql, security);
          return {base::Fail("the database server's greeting did not arrive in time")};
        }
        ::poll(nullptr, 0, 10);  // the rest of it is on its way
        continue;
      }
      greeting_checked = true;
      if (greeting == Greeting::kNoTls && tls) {
        Abandon(mysql, security);
        return {base::Fail(security.NoTlsOffered()), true};
      }
      if (greeting == Greeting::kOffersTls && !tls) security.NoteServerOffersTls(true);
      continue;  // now to wait for what the client itself waits for
    } else if (!greeting_checked && fds[0].revents != 0) {
      // Refused or reset: the client reports it, from the socket's error
      // (which a peek would clear).
      greeting_checked = true;
      continue;
    }
    status = mysql_real_connect_cont(&connected, mysql,
                                     ready == 0 ? MYSQL_WAIT_TIMEOUT : WaitStatus(fds[0].revents));
  }
  security.AfterLogin(mysql);
  if (connected == nullptr) {
    base::Error error = security.Explain(mysql, tls);
    mysql_close(mysql);
    return {base::Fail(std::move(error))};
  }
  KeepAlive(mysql);
  return {mysql};
}

}  // namespace

base::Result<MYSQL*> ConnectContext(const base::Context& ctx, const Config& config,
                                    const Endpoint& server, const Security& security) {
  if (auto err = ctx.Err()) return base::Fail(*err);
  Attempt attempt = ConnectOnce(ctx, config, server, security, security.AsksForTls());
  if (attempt.server_lacks_tls && security.mode() == TlsMode::kPreferred) {
    // Preferred mode goes on without TLS, on a connection that never asked
    // for it; later connections start that way until a greeting offers TLS.
    security.NoteServerOffersTls(false);
    attempt = ConnectOnce(ctx, config, server, security, false);
  }
  return std::move(attempt.result);
}

}  // namespace mysql::internal
