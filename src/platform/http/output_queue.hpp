#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace http {

// What a connection still has to send, in order: bytes and file regions.
// Handlers append from any thread and whatever the non-blocking socket takes
// at once goes out right away; the rest waits here until the connection's
// I/O thread drains it as the socket makes room. A handler on an I/O thread
// therefore never blocks on a slow reader.
class OutputQueue {
 public:
  explicit OutputQueue(int socket) : socket_(socket) {}
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;

  // Both give true when the caller must start a drain on the I/O thread:
  // something is left over and no drain is under way yet. `file_follows`
  // holds the bytes back (MSG_MORE) to leave with the next SendFile's first
  // ones: a response head sent as a packet of its own slows the whole
  // transfer of a large file.
  base::Result<bool> Send(std::span<const std::string_view> pieces, bool file_follows);
  base::Result<bool> SendFile(int fd, std::uint64_t offset, std::uint64_t length);

  enum class DrainResult { kEmpty, kWouldBlock, kFailed };
  // I/O thread: writes on until the queue is empty or the socket is full.
  DrainResult Drain();

  // Blocks until no more than `limit` bytes wait, the queue failed, or
  // `stopping` is set.
  base::Result<void> WaitBelow(std::uint64_t limit, const std::atomic<bool>& stopping);

  // Drops what waits; every later Send fails with `why`.
  void Fail(std::string why);
  bool Idle() const;  // nothing waits and no drain is under way
  bool Failed() const;

 private:
  struct Item {
    std::string bytes;  // what is left of a byte run, from `sent`
    std::size_t sent = 0;
    int fd = -1;  // an owned duplicate for a file region
    std::uint64_t offset = 0;
    std::uint64_t length = 0;  // of the file region still to send
    ~Item();
    Item() = default;
    Item(Item&& other) noexcept;
    Item& operator=(Item&&) = delete;
    std::uint64_t Remaining() const { return fd >= 0 ? length : bytes.size() - sent; }
  };
  enum class WriteResult { kDone, kWouldBlock, kFailed };
  WriteResult WriteItem(Item& item);
  base::Result<bool> AfterAppend();

  const int socket_;
  mutable std::mutex mutex_;
  std::condition_variable progress_;
  std::deque<Item> items_;
  std::uint64_t queued_bytes_ = 0;
  bool draining_ = false;
  std::string failure_;  // empty while healthy
};

}  // namespace http
