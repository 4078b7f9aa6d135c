#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "base/error.hpp"
#include "http/response_writer.hpp"

namespace http {

// Limits that keep a hostile or broken client from holding resources for
// ever. The defaults suit a service that takes no request bodies.
struct ServerOptions {
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(120);  // waiting for a request
  std::chrono::milliseconds read_timeout = std::chrono::seconds(30);   // rest of a started request
  std::chrono::milliseconds write_timeout = std::chrono::seconds(60);  // each write making progress
  std::size_t max_header_bytes = 64 * 1024;
  std::size_t max_body_bytes = 1024 * 1024;
  unsigned io_threads = 0;  // 0: one per core
  // Handlers that may block run on at most this many threads; beyond them
  // requests wait in a queue of at most max_queued_requests, and beyond that
  // they are answered 503 with Retry-After. No normal load comes near.
  std::size_t max_workers = 128;
  std::size_t max_queued_requests = 1024;
  // Requests for which this says true run their handler on the I/O thread
  // that read them, saving two thread switches. Only for handlers that never
  // block for long: local files, fixed answers. Their context never ends.
  std::function<bool(const Request&)> runs_inline;
  // Called, on an I/O thread, for each request answered 503 for want of a
  // worker (to count them).
  std::function<void()> on_refused;
};

// A plain-HTTP/1.1 server with one handler for every request. Connections
// are read and written asynchronously; each request's handler runs on a
// worker thread of its own, so handlers may block. While a handler runs, the
// request's context ends if the client goes away.
class Server {
 public:
  explicit Server(Handler handler, ServerOptions options = {});
  ~Server();  // stops serving and waits for running handlers
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds "host:port", or ":port" for every interface (IPv6 and IPv4).
  base::Result<void> Listen(std::string_view address);
  // Serves a listening TCP socket made by someone else (a service manager
  // that keeps it open across restarts), taking ownership of `fd`. Anything
  // else (a file, an unbound or datagram socket) is refused and left open.
  base::Result<void> Adopt(int fd);
  std::uint16_t Port() const;
  // Serves until Stop, Shutdown or a failure of the listener; returns only
  // with an error ("http: Server closed" after Stop and Shutdown).
  base::Error Serve();
  // Ends serving at once: requests in flight are cut off.
  void Stop();
  // Ends serving in order: accepts no more connections, closes the idle
  // ones, lets the requests in flight finish (a connection closes after its
  // response in hand) for up to `grace`, then stops. Gives whether every request finished in time.
  // Callable from any thread while Serve runs.
  bool Shutdown(std::chrono::milliseconds grace);

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};

// Listen and Serve in one: returns only with an error.
base::Error ListenAndServe(std::string_view address, Handler handler, ServerOptions options = {});

}  // namespace http
