/*
 * Sends bytes and file regions over a non-blocking socket, keeping in a queue what it will not
 * take yet. Send and SendFile write directly while nothing is ahead of them; a remainder becomes
 * an Item, and AfterAppend tells the caller whether to start Drain. `mutex_` guards the items, the
 * byte count, the drain flag and the failure text, and is held across the socket writes so that
 * output stays in order. The first failure is kept in `failure_` and ends further sending, while
 * WaitBelow lets a producer wait for the backlog to shrink.
 */
#include "http/output_queue.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

namespace http {
namespace {

bool WouldBlock() {
  return errno == EAGAIN || errno == EWOULDBLOCK;
}

// Writes as much of `iov` as the socket takes now; gives the count written,
// or -1 with errno set on a failure other than a full socket.
ssize_t WriteNow(int socket, std::vector<iovec>& iov, int flags) {
  std::size_t total = 0;
  std::size_t next = 0;
  while (next < iov.size()) {
    msghdr message{};
    message.msg_iov = &iov[next];
    // One sendmsg call takes at most IOV_MAX entries, so longer lists go out in several rounds.
    message.msg_iovlen = std::min<std::size_t>(iov.size() - next, IOV_MAX);
    const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL | flags);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (WouldBlock()) break;
      return -1;
    }
    total += static_cast<std::size_t>(sent);
    // Steps past the entries sent whole and trims the one cut in two: 7 bytes sent from entries of
    // 5 and 4 leave the second starting at its byte 2 with 2 to go.
    auto left = static_cast<std::size_t>(sent);
    while (next < iov.size() && left >= iov[next].iov_len) left -= iov[next++].iov_len;
    if (left > 0) {
      iov[next].iov_base = static_cast<char*>(iov[next].iov_base) + left;
      iov[next].iov_len -= left;
    }
  }
  return static_cast<ssize_t>(total);
}

std::string WriteError(std::string_view call) {
  return std::string(call) + ": " + std::strerror(errno);
}

}  // namespace

OutputQueue::Item::~Item() {
  if (fd >= 0) ::close(fd);
}

// The descriptor is taken out of `other`, so that only one of the two destructors closes it.
OutputQueue::Item::Item(Item&& other) noexcept
    : bytes(std::move(other.bytes)),
      sent(other.sent),
      fd(std::exchange(other.fd, -1)),
      offset(other.offset),
      length(other.length) {
}

base::Result<bool> OutputQueue::Send(std::span<const std::string_view> pieces, bool file_follows) {
  std::vector<iovec> iov;
  std::size_t total = 0;
  for (const std::string_view piece : pieces) {
    if (piece.empty()) continue;
    iov.push_back({const_cast<char*>(piece.data()), piece.size()});
    total += piece.size();
  }
  const std::lock_guard lock(mutex_);
  if (!failure_.empty()) return base::Fail(failure_);
  std::size_t written = 0;
  // Writing directly while older items wait would put these bytes ahead of them on the wire.
  if (items_.empty() && !draining_) {
    const ssize_t sent = WriteNow(socket_, iov, file_follows ? MSG_MORE : 0);
    if (sent < 0) {
      failure_ = WriteError("write");
      return base::Fail(failure_);
    }
    written = static_cast<std::size_t>(sent);
  }
  if (written == total) return false;
  Item item;
  item.bytes.reserve(total - written);
  // With 7 bytes written from pieces of 5 and 4, `from` is 5 and then 2, so only the last 2 bytes
  // are copied.
  std::size_t skip = written;
  for (const std::string_view piece : pieces) {
    const std::size_t from = std::min(skip, piece.size());
    skip -= from;
    item.bytes.append(piece.substr(from));
  }
  queued_bytes_ += item.bytes.size();
  items_.push_back(std::move(item));
  return AfterAppend();
}

base::Result<bool> OutputQueue::SendFile(int fd, std::uint64_t offset, std::uint64_t length) {
  const std::lock_guard lock(mutex_);
  if (!failure_.empty()) return base::Fail(failure_);
  if (items_.empty() && !draining_) {
    // sendfile advances this local position and leaves the descriptor's own offset alone, so it
    // also tells where the queued rest must begin.
    auto position = static_cast<off_t>(offset);
    while (length > 0) {
      const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(length, 1 << 30));
      const ssize_t sent = ::sendfile(socket_, fd, &position, chunk);
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && WouldBlock()) break;
      if (sent <= 0) {
        failure_ = sent == 0 ? "sendfile: file ended early" : WriteError("sendfile");
        return base::Fail(failure_);
      }
      length -= static_cast<std::uint64_t>(sent);
    }
    offset = static_cast<std::uint64_t>(position);
    if (length == 0) return false;
  }
  Item item;
  item.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);  // the caller closes its own when it returns
  if (item.fd < 0) {
    failure_ = WriteError("dup");
    return base::Fail(failure_);
  }
  item.offset = offset;
  item.length = length;
  queued_bytes_ += length;
  items_.push_back(std::move(item));
  return AfterAppend();
}

base::Result<bool> OutputQueue::AfterAppend() {
  // Only the append that sets the flag returns true, so one drain is started and not one per
  // append.
  if (draining_) return false;
  draining_ = true;
  return true;
}

// Runs with the mutex held. Progress is stored in the item, so after kWouldBlock the next call
// goes on from the same byte.
OutputQueue::WriteResult OutputQueue::WriteItem(Item& item) {
  while (item.Remaining() > 0) {
    ssize_t sent = 0;
    if (item.fd >= 0) {
      auto position = static_cast<off_t>(item.offset);
      const std::size_t chunk =
          static_cast<std::size_t>(std::min<std::uint64_t>(item.length, 1 << 30));
      sent = ::sendfile(socket_, item.fd, &position, chunk);
      if (sent == 0) {
        failure_ = "sendfile: file ended early";
        return WriteResult::kFailed;
      }
    } else {
      sent = ::send(socket_, item.bytes.data() + item.sent, item.bytes.size() - item.sent,
                    MSG_NOSIGNAL);
    }
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (WouldBlock()) return WriteResult::kWouldBlock;
      failure_ = WriteError(item.fd >= 0 ? "sendfile" : "write");
      return WriteResult::kFailed;
    }
    const auto count = static_cast<std::uint64_t>(sent);
    if (item.fd >= 0) {
      item.offset += count;
      item.length -= count;
    } else {
      item.sent += count;
    }
    queued_bytes_ -= count;
  }
  return WriteResult::kDone;
}

OutputQueue::DrainResult OutputQueue::Drain() {
  const std::lock_guard lock(mutex_);
  DrainResult result = DrainResult::kEmpty;
  while (!items_.empty() && failure_.empty()) {
    const WriteResult written = WriteItem(items_.front());
    if (written == WriteResult::kWouldBlock) {
      result = DrainResult::kWouldBlock;
      break;
    }
    if (written == WriteResult::kFailed) break;
    items_.pop_front();
  }
  if (!failure_.empty()) {
    items_.clear();
    queued_bytes_ = 0;
    result = DrainResult::kFailed;
  }
  // A full socket leaves the flag set: the drain is only paused and must be called again, and
  // appends meanwhile queue up without asking for another.
  if (result != DrainResult::kWouldBlock) draining_ = false;
  progress_.notify_all();
  return result;
}

base::Result<void> OutputQueue::WaitBelow(std::uint64_t limit, const std::atomic<bool>& stopping) {
  std::unique_lock lock(mutex_);
  while (queued_bytes_ > limit && failure_.empty()) {
    if (stopping) return base::Fail("http: Server closed");
    // Nothing here signals `progress_` when `stopping` changes, so the wait is limited to 100 ms
    // before the flag is looked at again.
    progress_.wait_for(lock, std::chrono::milliseconds(100));
  }
  if (!failure_.empty()) return base::Fail(failure_);
  return {};
}

void OutputQueue::Fail(std::string why) {
  const std::lock_guard lock(mutex_);
  // An earlier failure keeps its text. Clearing the items also closes the descriptors they own.
  if (failure_.empty()) failure_ = std::move(why);
  items_.clear();
  queued_bytes_ = 0;
  draining_ = false;
  progress_.notify_all();
}

bool OutputQueue::Idle() const {
  const std::lock_guard lock(mutex_);
  return items_.empty() && !draining_;
}

bool OutputQueue::Failed() const {
  const std::lock_guard lock(mutex_);
  return !failure_.empty();
}

}  // namespace http
