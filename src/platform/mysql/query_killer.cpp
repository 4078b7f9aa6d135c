/*
 * Stops abandoned statements by sending KILL QUERY over connections of its own, away from the
 * callers. Kill only queues a request and wakes the worker thread, which the first request starts.
 * Run takes requests in order and counts each as sent or given up. One mutex guards the queue, the
 * counters and the thread's start.
 */
#include "mysql/query_killer.hpp"

#include <fmt/format.h>
#include <mysql.h>

#include "mysql/connect.hpp"

namespace mysql {

QueryKiller::QueryKiller(Config config, std::vector<Endpoint> servers,
                         std::shared_ptr<const internal::Security> security)
    : config_(std::move(config)), servers_(std::move(servers)), security_(std::move(security)) {
  // Replaces the pool's own timeouts, since a server that does not answer holds up every request
  // queued behind it.
  config_.connect_timeout = kTimeout;
  config_.io_timeout = kTimeout;
}

QueryKiller::~QueryKiller() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

void QueryKiller::Kill(std::size_t server, unsigned long thread_id) {
  const std::lock_guard lock(mutex_);
  if (pending_.size() >= kMaxPending) {
    ++given_up_;
    return;
  }
  pending_.push_back({server, thread_id});
  if (!thread_.joinable()) {
    thread_ = std::jthread([this](std::stop_token stop) { Run(std::move(stop)); });
  }
  ready_.notify_one();
}

std::size_t QueryKiller::Sent() const {
  const std::lock_guard lock(mutex_);
  return sent_;
}

std::size_t QueryKiller::GivenUp() const {
  const std::lock_guard lock(mutex_);
  return given_up_;
}

void QueryKiller::Run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // After a stop request the wait still returns true while requests are queued, so the
  // destructor's join lasts until they have been tried.
  while (ready_.wait(lock, stop, [this] { return !pending_.empty(); })) {
    const Pending kill = pending_.front();
    pending_.pop_front();
    // Unlocked while sending, so that Kill and the counters never wait on the network.
    lock.unlock();
    const bool sent = Send(kill);
    lock.lock();
    ++(sent ? sent_ : given_up_);
  }
}

bool QueryKiller::Send(const Pending& pending) const {
  if (pending.server >= servers_.size()) return false;
  auto mysql = internal::ConnectContext(base::Context::Background(), config_,
                                        servers_[pending.server], *security_);
  if (!mysql) return false;
  const std::string kill = fmt::format("KILL QUERY {}", pending.thread_id);
  // A statement that already ended is no error worth reporting.
  const bool sent = mysql_real_query(*mysql, kill.data(), kill.size()) == 0 ||
                    mysql_errno(*mysql) == 1094;  // ER_NO_SUCH_THREAD
  mysql_close(*mysql);
  return sent;
}

}  // namespace mysql
