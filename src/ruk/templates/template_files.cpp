#include "ruk/templates/template_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/unique_fd.hpp"

namespace ruk::templates {
namespace {

base::Error ReadError(const std::filesystem::path& file, int error) {
  return base::Error(
      fmt::format("cannot read template {}: {}", file.string(), std::strerror(error)));
}

}  // namespace

std::vector<std::filesystem::path> ListHtmlFiles(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return files;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return {};
    // Whatever its type: an entry named like a template that is not a
    // readable file should stop start-up, not vanish from the page.
    if (it->path().filename().string().ends_with(".html")) files.push_back(it->path());
  }
  if (ec) return {};
  std::ranges::sort(files, {}, [](const auto& p) { return p.filename().string(); });
  return files;
}

bool FileExists(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::exists(file, ec);
}

base::Result<std::string> ReadTemplateFile(const std::filesystem::path& file) {
  // Read with plain system calls: a stream opened on a directory reads as
  // empty instead of failing, which would load a blank page silently.
  const base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(ReadError(file, errno));
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return text;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ReadError(file, errno));
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace ruk::templates
