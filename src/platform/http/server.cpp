#include "http/server.hpp"

#include <fmt/format.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/log.hpp"
#include "base/port.hpp"
#include "http/output_queue.hpp"
#include "http/response.hpp"
#include "http/worker_pool.hpp"

namespace http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace beast_http = boost::beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

constexpr std::size_t kReadChunk = 4096;
// How long a closing connection keeps reading what the client still sends,
// so that the kernel does not reset the connection under the last response.
constexpr auto kLingerTime = 500ms;
// A shutdown closes a connection waiting for its next request at once,
// unless it was accepted or answered a request this recently: its client
// may be sending the next one as the close goes out, and would see the
// connection end unanswered. Such a connection gets up to kDrainGrace for
// one more request, answered with "Connection: close".
constexpr auto kRecentUse = 1s;
constexpr auto kDrainGrace = 1s;

class Connection;

// What the server and all its connections share.
struct ServerState {
  ServerState(Handler handler, ServerOptions options)
      : handler(std::move(handler)),
        options(std::move(options)),
        workers({.max_threads = this->options.max_workers,
                 .max_queued = this->options.max_queued_requests}) {}

  Handler handler;
  ServerOptions options;
  WorkerPool workers;
  std::atomic<bool> stopping{false};
  // Set by Shutdown: connections end after the response in hand.
  std::atomic<bool> draining{false};
  // Requests from being read to being answered in full (or abandoned).
  // Shared, because a connection may outlive the state when the server is
  // torn down.
  struct RequestCount {
    std::mutex mutex;
    std::condition_variable none_left;
    std::size_t count = 0;
  };
  std::shared_ptr<RequestCount> in_flight = std::make_shared<RequestCount>();
  // Connections waiting for their next request, which a shutdown closes at
  // once: a client (a proxy's pool) then stops reusing them and opens new
  // connections, which whoever holds the listening socket next will serve.
  std::mutex idle_mutex;
  std::unordered_map<const Connection*, std::weak_ptr<Connection>> idle;
};

// Counts one request as in flight for as long as it lives.
class InFlight {
 public:
  explicit InFlight(std::shared_ptr<ServerState::RequestCount> requests)
      : requests_(std::move(requests)) {
    const std::lock_guard lock(requests_->mutex);
    ++requests_->count;
  }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  ~InFlight() {
    const std::lock_guard lock(requests_->mutex);
    if (--requests_->count == 0) requests_->none_left.notify_all();
  }

 private:
  std::shared_ptr<ServerState::RequestCount> requests_;
};

// One client connection. Reading, parsing and the connection's lifecycle run
// on the one I/O thread that owns it; handlers run on a worker thread, or on
// that I/O thread itself for requests the server was told never block.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, ServerState& state)
      : stream_(std::move(socket)),
        state_(state),
        buffer_(state.options.max_header_bytes + state.options.max_body_bytes + kReadChunk),
        output_(stream_.socket().native_handle()),
        write_timer_(stream_.get_executor()) {
    beast::error_code ec;
    const tcp::endpoint peer = stream_.socket().remote_endpoint(ec);
    if (!ec) remote_ = fmt::format("{}:{}", peer.address().to_string(), peer.port());
    stream_.socket().native_non_blocking(true, ec);
    // Responses leave in as few writes as possible; the tail of one must not
    // wait for the peer to acknowledge its start.
    stream_.socket().set_option(tcp::no_delay(true), ec);
  }

  void Start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->WaitForRequest(); });
  }

  auto Executor() { return stream_.get_executor(); }

 private:
  // Bytes that may wait for a slow reader before a blocking handler is held
  // up; handlers on the I/O thread are never held up.
  static constexpr std::uint64_t kMaxQueued = 256 * 1024;

  // The response's way out: the output queue, drained on the I/O thread.
  class Sink final : public ResponseSink {
   public:
    Sink(Connection& connection, bool may_block) : connection_(connection), may_block_(may_block) {}
    base::Result<void> Send(std::span<const std::string_view> pieces, bool file_follows) override {
      return connection_.AfterQueued(connection_.output_.Send(pieces, file_follows), may_block_);
    }
    base::Result<void> SendFile(int fd, std::uint64_t offset, std::uint64_t length) override {
      return connection_.AfterQueued(connection_.output_.SendFile(fd, offset, length), may_block_);
    }
    bool Ending() const override { return connection_.state_.draining; }

   private:
    Connection& connection_;
    const bool may_block_;
  };

  base::Result<void> AfterQueued(base::Result<bool> queued, bool may_block) {
    if (!queued) return base::Fail(queued.error());
    if (*queued) {
      asio::post(stream_.get_executor(), [self = shared_from_this()] { self->DrainOutput(); });
    }
    if (may_block) return output_.WaitBelow(kMaxQueued, state_.stopping);
    return {};
  }

  // I/O thread: sends what waits, then waits for room under the write limit.
  void DrainOutput() {
    switch (output_.Drain()) {
      case OutputQueue::DrainResult::kWouldBlock:
        write_timer_.expires_after(state_.options.write_timeout);
        write_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
          if (ec) return;  // the socket made room first
          self->output_.Fail("write: i/o timeout");
          self->Abort();
        });
        stream_.socket().async_wait(tcp::socket::wait_write,
                                    [self = shared_from_this()](beast::error_code ec) {
                                      self->write_timer_.cancel();
                                      if (ec) self->output_.Fail("write: " + ec.message());
                                      self->DrainOutput();
                                    });
        return;
      case OutputQueue::DrainResult::kEmpty:
      case OutputQueue::DrainResult::kFailed:
        if (response_done_) FinishResponse();
        return;
    }
  }

  // Waits for the first byte of the next request under the idle limit.
  void WaitForRequest() {
    if (buffer_.size() > 0) return ReadRequest();  // already sent, pipelined
    std::chrono::steady_clock::duration limit = state_.options.idle_timeout;
    if (!SetIdle(true)) {  // the server is shutting down
      // Held: accepted a moment ago, or promised the connection before.
      const bool held = fresh_ || in_flight_.has_value();
      if (!held) return CloseUnlessRequestWaiting();
      HoldWhileDraining();
      limit = kDrainGrace;
    }
    stream_.expires_after(limit);
    stream_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->stream_.expires_never();
                              self->SetIdle(false);
                              if (ec == asio::error::operation_aborted && self->closing_idle_) {
                                return self->CloseUnlessRequestWaiting();
                              }
                              if (ec) return self->Abort();
                              self->buffer_.commit(n);
                              self->ReadRequest();
                            });
  }

  // I/O thread, shutting down: the connection's next request may be on its
  // way; the shutdown waits for it (up to kDrainGrace).
  void HoldWhileDraining() {
    if (!in_flight_) in_flight_.emplace(state_.in_flight);
  }

  // I/O thread, shutting down: a request that crossed the decision to close
  // (already in the socket, unread) is still answered, with
  // "Connection: close"; a client whose request meets the close instead
  // sees the connection end before any answer, which it may retry anywhere.
  void CloseUnlessRequestWaiting() {
    char byte;
    if (::recv(stream_.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
      return ReadRequest();
    }
    Close();
  }

  // I/O thread: enters or leaves the server's list of idle connections;
  // false when the server drains and takes no more requests.
  bool SetIdle(bool idle) {
    const std::lock_guard lock(state_.idle_mutex);
    if (!idle) {
      state_.idle.erase(this);
      return true;
    }
    if (state_.draining) return false;
    state_.idle.emplace(this, weak_from_this());
    return true;
  }

 public:
  // I/O thread: a shutdown has begun. A connection still waiting for its
  // next request stops waiting and closes in order, unless it is in use
  // (see kRecentUse).
  void CloseIfIdle() {
    bool idle = false;
    {
      const std::lock_guard lock(state_.idle_mutex);
      idle = state_.idle.contains(this);
    }
    if (!idle) return;
    if (fresh_ || std::chrono::steady_clock::now() - last_used_ < kRecentUse) {
      HoldWhileDraining();
      stream_.expires_after(kDrainGrace);
      return;
    }
    closing_idle_ = true;
    stream_.cancel();  // the wait ends with operation_aborted, then Close
  }

 private:
  // Reads the rest of a started request under the read limit. From its
  // first byte the request counts as in flight, so a shutdown waits for it.
  void ReadRequest() {
    if (!in_flight_) in_flight_.emplace(state_.in_flight);
    fresh_ = false;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(state_.options.max_header_bytes));
    parser_->body_limit(state_.options.max_body_bytes);
    stream_.expires_after(state_.options.read_timeout);
    beast_http::async_read(stream_, buffer_, *parser_,
                           [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             self->stream_.expires_never();
                             self->OnRead(ec);
                           });
  }

  void OnRead(beast::error_code ec) {
    if (ec) return OnReadError(ec);
    auto& message = parser_->get();
    if (message.version() != 10 && message.version() != 11) {
      return RespondAndClose("505 HTTP Version Not Supported");
    }
    const auto hosts = std::distance(message.equal_range(beast_http::field::host).first,
                                     message.equal_range(beast_http::field::host).second);
    if (message.version() == 11 && hosts == 0) {
      return RespondAndClose("400 Bad Request", "missing required Host header");
    }
    if (hosts > 1) return RespondAndClose("400 Bad Request", "too many Host headers");
    auto target = ParseTarget(std::string_view(message.target().data(), message.target().size()));
    if (!target) return RespondAndClose("400 Bad Request");

    Request request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    request.path = std::move(target->path);
    request.raw_path = std::move(target->raw_path);
    request.raw_query = std::move(target->raw_query);
    request.version = message.version();
    for (const auto& field : message) request.headers.AddRaw(field.name_string(), field.value());
    request.body = std::move(message.body());
    request.remote_address = remote_;
    parser_.reset();
    Dispatch(std::move(request));
  }

  void OnReadError(beast::error_code ec) {
    if (ec == beast_http::error::header_limit) {
      return RespondAndClose("431 Request Header Fields Too Large");
    }
    if (ec == beast_http::error::body_limit) return RespondAndClose("413 Request Entity Too Large");
    if (ec == beast_http::error::bad_version && NamesAnotherHttpVersion()) {
      return RespondAndClose("505 HTTP Version Not Supported");
    }
    if (ec == beast_http::error::end_of_stream || ec == beast_http::error::partial_message ||
        ec == beast::error::timeout || ec.category() == asio::error::get_system_category() ||
        ec.category() == asio::error::get_misc_category()) {
      return Abort();  // the client went away or stalled: nobody to answer
    }
    RespondAndClose("400 Bad Request");
  }

  // Whether the request line that failed to parse ends in a well-formed
  // version we do not speak, such as "HTTP/2.0", rather than in garbage.
  bool NamesAnotherHttpVersion() const {
    const auto data = buffer_.cdata();
    const std::string_view received(static_cast<const char*>(data.data()), data.size());
    const std::string_view line = received.substr(0, received.find("\r\n"));
    if (line.size() < 9) return false;
    const std::string_view version = line.substr(line.size() - 9);
    return version.starts_with(" HTTP/") && std::isdigit(static_cast<unsigned char>(version[6])) &&
           version[7] == '.' && std::isdigit(static_cast<unsigned char>(version[8]));
  }

  void Dispatch(Request request) {
    response_done_ = false;
    if (!in_flight_) in_flight_.emplace(state_.in_flight);
    if (state_.options.runs_inline && state_.options.runs_inline(request)) {
      // Never blocks, so it needs no worker and nobody to watch for hang-ups.
      const bool keep_alive = RunHandler(request, /*may_block=*/false);
      return OnHandlerDone(keep_alive);
    }
    auto [context, cancel] = base::Context::WithCancel(base::Context::Background());
    request.context = context;
    cancel_request_ = cancel;
    const bool accepted =
        state_.workers.Submit([self = shared_from_this(), request = std::move(request)]() mutable {
          const bool keep_alive = self->RunHandler(request, /*may_block=*/true);
          asio::post(self->stream_.get_executor(),
                     [self, keep_alive] { self->OnHandlerDone(keep_alive); });
        });
    if (!accepted) {
      cancel_request_();
      cancel_request_ = {};
      if (state_.options.on_refused) state_.options.on_refused();
      return RespondAndClose("503 Service Unavailable", {}, "Retry-After: 1\r\n");
    }
    WatchForHangup();
  }

  // Runs the handler and completes its response; gives whether the
  // connection may carry another request.
  bool RunHandler(Request& request, bool may_block) {
    Sink sink(*this, may_block);
    ServerResponse response(request, sink);
    bool completed = false;
    try {
      state_.handler(response, request);
      completed = response.Finish().has_value();
    } catch (const std::exception& e) {
      base::Logf(base::Priority::kError, "http: panic serving {}: {}", remote_, e.what());
    } catch (...) {
      base::Logf(base::Priority::kError, "http: panic serving {}: unknown exception", remote_);
    }
    if (!completed) cancel_request_();
    return completed && response.KeepAlive();
  }

  // I/O thread: the handler has returned; what it wrote may still be queued.
  void OnHandlerDone(bool keep_alive) {
    cancel_request_();  // the request is over; whatever it started may stop
    cancel_request_ = {};
    keep_alive_ = keep_alive;
    response_done_ = true;
    if (output_.Idle()) FinishResponse();  // else the drain finishes it
  }

  // I/O thread: the response is fully sent (or failed); on to the next request.
  void FinishResponse() {
    response_done_ = false;
    last_used_ = std::chrono::steady_clock::now();
    const bool may_continue = keep_alive_ && !output_.Failed();
    // A response that promised its client the connection before a shutdown
    // began: the client may send one more request, still answered (with
    // "Connection: close"); the request count holds the shutdown for it.
    if (!(may_continue && state_.draining)) in_flight_.reset();
    if (watching_) {
      ++watch_generation_;
      watching_ = false;
      beast::error_code ignored;
      stream_.socket().cancel(ignored);  // ends the hang-up watch
    }
    if (!may_continue) return Close();
    WaitForRequest();
  }

  // While a handler runs (or waits for a worker), a client that closes its
  // end ends the request's context and its connection at once. Bytes of a
  // pipelined request end the watch instead.
  void WatchForHangup() {
    const unsigned generation = ++watch_generation_;
    watching_ = true;
    stream_.socket().async_wait(
        tcp::socket::wait_read, [self = shared_from_this(), generation](beast::error_code ec) {
          if (generation != self->watch_generation_) return;
          self->watching_ = false;
          if (ec == asio::error::operation_aborted) return;
          if (ec) return self->OnHangup();
          char byte;
          const ssize_t n =
              ::recv(self->stream_.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
          if (n > 0) return;  // a pipelined request: the client is still there
          if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return self->WatchForHangup();
          }
          self->OnHangup();
        });
  }

  // Nobody is left to read the answer: it is never written (the output
  // fails before it touches the socket), the handler's context ends, and the
  // socket closes now rather than when the handler returns.
  void OnHangup() {
    output_.Fail("client went away");
    cancel_request_();
    Abort();
  }

  // The plain-text answer to a request that could not be read or served,
  // then close.
  void RespondAndClose(std::string_view status_line, std::string_view detail = {},
                       std::string_view extra_headers = {}) {
    std::string body(status_line);
    if (!detail.empty()) body.append(": ").append(detail);
    auto bytes = std::make_shared<std::string>(fmt::format(
        "HTTP/1.1 {}\r\nContent-Type: text/plain; charset=utf-8\r\n{}Connection: close\r\n\r\n{}",
        status_line, extra_headers, body));
    stream_.expires_after(state_.options.write_timeout);
    asio::async_write(stream_, asio::buffer(*bytes),
                      [self = shared_from_this(), bytes](beast::error_code, std::size_t) {
                        self->stream_.expires_never();
                        self->Close();
                      });
  }

  // Ends the connection gracefully: no more bytes from us, then read and
  // drop what the client still sends for a moment before closing.
  void Close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kLingerTime);
    Drain();
  }

  void Drain() {
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->Abort();
                              self->Drain();
                            });
  }

  void Abort() {
    in_flight_.reset();
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  ServerState& state_;
  beast::flat_buffer buffer_;
  OutputQueue output_;
  asio::steady_timer write_timer_;
  std::string remote_;
  std::optional<beast_http::request_parser<beast_http::string_body>> parser_;
  std::optional<InFlight> in_flight_;
  base::CancelFunc cancel_request_;
  bool response_done_ = false;  // the handler returned; output may still drain
  bool keep_alive_ = false;
  bool watching_ = false;
  bool closing_idle_ = false;
  bool fresh_ = true;                                // no request read yet
  std::chrono::steady_clock::time_point last_used_;  // when the last response was sent
  unsigned watch_generation_ = 0;
};

bool IsTemporaryAcceptError(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
         ec.value() == ENFILE;
}

}  // namespace

class Server::Impl {
 public:
  Impl(Handler handler, ServerOptions options)
      : contexts_(MakeContexts(options.io_threads)),
        acceptor_(*contexts_.front()),
        state_(std::make_unique<ServerState>(std::move(handler), options)),
        retry_timer_(*contexts_.front()) {}

  ~Impl() {
    Stop();
    JoinIoThreads();
    state_.reset();  // waits for running handlers; their writes fail fast now
  }

  base::Result<void> Listen(std::string_view address) {
    const std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) {
      return base::Fail(fmt::format("listen tcp {}: missing port in address", address));
    }
    std::string_view host = address.substr(0, colon);
    const std::string_view port_text = address.substr(colon + 1);
    const auto port = base::ParsePort(port_text);
    if (!port) {
      return base::Fail(fmt::format("listen tcp {}: unknown port {:?}", address, port_text));
    }
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);

    std::vector<tcp::endpoint> candidates;
    if (host.empty()) {
      candidates = {tcp::endpoint(tcp::v6(), *port), tcp::endpoint(tcp::v4(), *port)};
    } else {
      tcp::resolver resolver(*contexts_.front());
      boost::system::error_code resolve_error;
      const auto results = resolver.resolve(host, port_text, tcp::resolver::passive, resolve_error);
      if (resolve_error) {
        return base::Fail(fmt::format("listen tcp {}: {}", address, resolve_error.message()));
      }
      for (const auto& entry : results) candidates.push_back(entry.endpoint());
    }
    boost::system::error_code error = asio::error::address_family_not_supported;
    for (const tcp::endpoint& endpoint : candidates) {
      error = OpenOn(endpoint, /*dual_stack=*/host.empty());
      if (!error) return {};
      if (error != asio::error::address_family_not_supported) break;
    }
    return base::Fail(fmt::format("listen tcp {}: bind: {}", address, error.message()));
  }

  base::Result<void> Adopt(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int type = 0;
    socklen_t type_length = sizeof type;
    int listening = 0;
    socklen_t listening_length = sizeof listening;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_length) != 0 ||
        ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &listening_length) != 0) {
      return base::Fail(fmt::format("listen on fd {}: not a socket", fd));
    }
    if ((address.ss_family != AF_INET && address.ss_family != AF_INET6) || type != SOCK_STREAM) {
      return base::Fail(fmt::format("listen on fd {}: not a TCP socket", fd));
    }
    if (listening == 0)
      return base::Fail(fmt::format("listen on fd {}: socket is not listening", fd));
    boost::system::error_code ec;
    acceptor_.close(ec);
    acceptor_.assign(address.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), fd, ec);
    if (ec) return base::Fail(fmt::format("listen on fd {}: {}", fd, ec.message()));
    return {};
  }

  std::uint16_t Port() const {
    boost::system::error_code ec;
    const auto endpoint = acceptor_.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
  }

  base::Error Serve() {
    if (!acceptor_.is_open()) return base::Error("http: Server is not listening");
    asio::post(*contexts_.front(), [this] { Accept(); });
    {
      const std::lock_guard lock(mutex_);
      for (const auto& context : contexts_) {
        // Keeps a context without connections running until the server stops.
        io_threads_.emplace_back([context = context.get()] {
          const auto work = asio::make_work_guard(*context);
          context->run();
        });
      }
    }
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return failure_.has_value(); });
    return *failure_;
  }

  void Stop() { End(base::Error("http: Server closed")); }

  bool Shutdown(std::chrono::milliseconds grace) {
    asio::post(*contexts_.front(), [this] {
      boost::system::error_code ignored;
      acceptor_.close(ignored);
    });
    std::vector<std::shared_ptr<Connection>> idle;
    {
      const std::lock_guard lock(state_->idle_mutex);
      state_->draining = true;
      for (const auto& [key, connection] : state_->idle) {
        if (auto alive = connection.lock()) idle.push_back(std::move(alive));
      }
    }
    for (auto& connection : idle) {
      auto executor = connection->Executor();
      asio::post(executor, [connection = std::move(connection)] { connection->CloseIfIdle(); });
    }
    bool finished = false;
    {
      auto& requests = *state_->in_flight;
      std::unique_lock lock(requests.mutex);
      finished = requests.none_left.wait_for(lock, grace, [&] { return requests.count == 0; });
    }
    Stop();
    return finished;
  }

 private:
  boost::system::error_code OpenOn(const tcp::endpoint& endpoint, bool dual_stack) {
    boost::system::error_code ec;
    acceptor_.close(ec);
    if (acceptor_.open(endpoint.protocol(), ec)) return ec;
    if (endpoint.protocol() == tcp::v6() && dual_stack) {
      acceptor_.set_option(asio::ip::v6_only(false), ec);
    }
    acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (acceptor_.bind(endpoint, ec) ||
        acceptor_.listen(asio::socket_base::max_listen_connections, ec)) {
      boost::system::error_code ignored;
      acceptor_.close(ignored);
    }
    return ec;
  }

  void Accept() {
    // Connections are dealt out to the I/O threads in turn; each lives on one.
    asio::io_context& home = *contexts_[next_context_++ % contexts_.size()];
    acceptor_.async_accept(home, [this](boost::system::error_code ec, tcp::socket socket) {
      if (!ec) {
        accept_delay_ = {};
        std::make_shared<Connection>(std::move(socket), *state_)->Start();
        return Accept();
      }
      if (ec == asio::error::operation_aborted) return;
      if (IsTemporaryAcceptError(ec)) {
        accept_delay_ = accept_delay_ == std::chrono::milliseconds{}
                            ? 5ms
                            : std::min(accept_delay_ * 2, std::chrono::milliseconds(1s));
        base::Logf(base::Priority::kWarning, "http: Accept error: {}; retrying in {}ms",
                   ec.message(), accept_delay_.count());
        retry_timer_.expires_after(accept_delay_);
        retry_timer_.async_wait([this](boost::system::error_code wait_error) {
          if (!wait_error) Accept();
        });
        return;
      }
      End(base::Error(fmt::format("accept tcp: {}", ec.message())));
    });
  }

  void End(base::Error why) {
    {
      const std::lock_guard lock(mutex_);
      if (failure_) return;
      failure_ = std::move(why);
    }
    state_->stopping = true;
    asio::post(*contexts_.front(), [this] {
      boost::system::error_code ignored;
      acceptor_.close(ignored);
    });
    for (const auto& context : contexts_) context->stop();
    ended_.notify_all();
  }

  void JoinIoThreads() {
    std::vector<std::thread> threads;
    {
      const std::lock_guard lock(mutex_);
      threads.swap(io_threads_);
    }
    for (std::thread& thread : threads) thread.join();
  }

  // One context per I/O thread, each run by that thread alone, so a
  // connection's handlers never need a strand or another thread's wake-up.
  static std::vector<std::unique_ptr<asio::io_context>> MakeContexts(unsigned threads) {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    for (unsigned i = 0; i < threads; ++i)
      contexts.push_back(std::make_unique<asio::io_context>(1));
    return contexts;
  }

  // First: they outlive every socket and pending handler.
  std::vector<std::unique_ptr<asio::io_context>> contexts_;
  tcp::acceptor acceptor_;
  std::unique_ptr<ServerState> state_;
  asio::steady_timer retry_timer_;
  std::chrono::milliseconds accept_delay_{};
  std::size_t next_context_ = 0;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::optional<base::Error> failure_;
  std::vector<std::thread> io_threads_;
};

Server::Server(Handler handler, ServerOptions options)
    : impl_(std::make_shared<Impl>(std::move(handler), options)) {
}

Server::~Server() = default;

base::Result<void> Server::Listen(std::string_view address) {
  return impl_->Listen(address);
}
base::Result<void> Server::Adopt(int fd) {
  return impl_->Adopt(fd);
}
std::uint16_t Server::Port() const {
  return impl_->Port();
}
base::Error Server::Serve() {
  return impl_->Serve();
}
void Server::Stop() {
  impl_->Stop();
}
bool Server::Shutdown(std::chrono::milliseconds grace) {
  return impl_->Shutdown(grace);
}

base::Error ListenAndServe(std::string_view address, Handler handler, ServerOptions options) {
  Server server(std::move(handler), options);
  if (auto listening = server.Listen(address); !listening) return listening.error();
  return server.Serve();
}

}  // namespace http
