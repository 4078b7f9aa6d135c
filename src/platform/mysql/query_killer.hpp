#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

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

  // Connects as the pool does, with `security`.
  QueryKiller(Config config, unsigned port, std::shared_ptr<const internal::Security> security);
  ~QueryKiller();  // drops what waits; waits out a kill under way
  QueryKiller(const QueryKiller&) = delete;
  QueryKiller& operator=(const QueryKiller&) = delete;

  // Queues `KILL QUERY thread_id`; never blocks.
  void Kill(unsigned long thread_id);

  // Kills sent, and kills given up (dropped, or not taken by the server).
  std::size_t Sent() const;
  std::size_t GivenUp() const;

 private:
  void Run(std::stop_token stop);
  bool Send(unsigned long thread_id) const;

  Config config_;
  const unsigned port_;
  const std::shared_ptr<const internal::Security> security_;
  mutable std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<unsigned long> pending_;
  std::size_t sent_ = 0;
  std::size_t given_up_ = 0;
  std::jthread thread_;  // started with the first kill
};

}  // namespace mysql
