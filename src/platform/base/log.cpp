#include "base/log.hpp"

#include <fmt/chrono.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace base {
namespace {

// Whether `fd` is the stream the journal reads (JOURNAL_STREAM holds its
// device and inode as "dev:ino"), rather than a terminal or file it was
// redirected to since.
bool IsJournalStream(int fd) {
  const char* stream = std::getenv("JOURNAL_STREAM");
  struct stat status {};
  if (stream == nullptr || ::fstat(fd, &status) != 0) return false;
  unsigned long long device = 0, inode = 0;
  char end = 0;
  return std::sscanf(stream, "%llu:%llu%c", &device, &inode, &end) == 2 &&
         device == status.st_dev && inode == status.st_ino;
}

// Checked once, at the first line: where the lines go does not change.
bool ToJournal(int fd) {
  static const bool stderr_journal = IsJournalStream(STDERR_FILENO);
  static const bool stdout_journal = IsJournalStream(STDOUT_FILENO);
  return fd == STDERR_FILENO ? stderr_journal : stdout_journal;
}

// "<N>" before every line of `text`, which ends in a line feed.
std::string WithPriority(std::string_view text, Priority priority) {
  const std::string prefix = fmt::format("<{}>", static_cast<int>(priority));
  std::string lines;
  lines.reserve(text.size() + prefix.size());
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end + 1;
    lines.append(prefix).append(text.substr(start, stop - start));
    start = stop;
  }
  if (lines.empty() || lines.back() != '\n') lines.push_back('\n');
  return lines;
}

std::string FormatLine(std::string_view message, Priority priority) {
  if (ToJournal(STDERR_FILENO)) return WithPriority(message, priority);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string line = fmt::format("{:%Y/%m/%d %H:%M:%S} ", local);
  line.append(message);
  if (line.back() != '\n') line.push_back('\n');
  return line;
}

void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::mutex& StderrMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

void Log(std::string_view message, Priority priority) {
  const std::string line = FormatLine(message, priority);
  const std::lock_guard lock(StderrMutex());
  WriteAll(STDERR_FILENO, line);
}

void Print(std::string_view text, Priority priority) {
  static std::mutex stdout_mutex;
  const std::string lines =
      ToJournal(STDOUT_FILENO) ? WithPriority(text, priority) : std::string(text);
  const std::lock_guard lock(stdout_mutex);
  WriteAll(STDOUT_FILENO, lines);
}

void Fatal(std::string_view message) {
  Log(message, Priority::kError);
  std::_Exit(1);
}

}  // namespace base
