#include "base/log.hpp"

#include <fmt/chrono.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace base {
namespace {

std::string FormatLine(std::string_view message) {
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

void Log(std::string_view message) {
  const std::string line = FormatLine(message);
  const std::lock_guard lock(StderrMutex());
  WriteAll(STDERR_FILENO, line);
}

void Print(std::string_view text) {
  static std::mutex stdout_mutex;
  const std::lock_guard lock(stdout_mutex);
  WriteAll(STDOUT_FILENO, text);
}

void Fatal(std::string_view message) {
  Log(message);
  std::_Exit(1);
}

}  // namespace base
