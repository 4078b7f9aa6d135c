#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "mysql/endpoints.hpp"
#include "mysql/pool.hpp"

namespace mysql {

// Stops, on the server, statements whose calls were abandoned: a cancelled
// call shuts its connection's socket and returns at once, but the server
// would go on running the statement. The kills go out one at a time from a
// thread of their own, each over a fresh connection with short time limits,
// so a server that does not answer costs the cancelled callers nothing; a
// kill it does not take in time is dropped, as are kills beyond a backlog
// that only a stalled server builds up.
class QueryKiller {
 public:
  static constexpr std::size_t kMaxPending = 64;
  static constexpr std::chrono::seconds kTimeout{2};

  // Connects as the pool does, to the pool's `servers`, with `security`.
  QueryKiller(Config config, std::vector<Endpoint> servers,
              std::shared_ptr<const internal::Security> security);
  ~QueryKiller();  // drops what waits; waits out a kill under way
  QueryKiller(const QueryKiller&) = delete;
  QueryKiller& operator=(const QueryKiller&) = delete;

  // Queues `KILL QUERY thread_id` for servers[server], where the thread is
  // (each server numbers its own); never blocks.
  void Kill(std::size_t server, unsigned long thread_id);

  // Kills sent, and kills given up (dropped, or not taken by the server).
  std::size_t Sent() const;
  std::size_t GivenUp() const;

 private:
  void Run(std::stop_token stop);
  struct Pending {
    std::size_t server;
    unsigned long thread_id;
  };
  bool Send(const Pending& kill) const;

  Config config_;
  const std::vector<Endpoint> servers_;
  const std::shared_ptr<const internal::Security> security_;
  mutable std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<Pending> pending_;
  std::size_t sent_ = 0;
  std::size_t given_up_ = 0;
  std::jthread thread_;  // started with the first kill
};

}  // namespace mysql
