#include "http/file_server.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.hpp"
#include "http/http_date.hpp"
#include "http/serve_content.hpp"
#include "http/small_file_cache.hpp"
#include "http/url_path.hpp"

namespace http {
namespace {

constexpr std::string_view kIndexPage = "/index.html";

struct OpenedFile {
  base::UniqueFd fd;
  struct stat info {};
};

// The file at `path`, or the errno of the failure. Opening never waits, so
// a FIFO in the tree cannot hold the request up.
std::expected<OpenedFile, int> Open(const std::string& path) {
  OpenedFile file{base::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)), {}};
  if (!file.fd.valid()) return std::unexpected(errno);
  if (::fstat(file.fd.get(), &file.info) != 0) return std::unexpected(errno);
  return file;
}

// The answer to a file that cannot be opened: missing, forbidden, or broken.
void ReplyOpenError(ResponseWriter& writer, int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:  // a file standing where the path wants a directory
      return ErrorReply(writer, "404 page not found", 404);
    case EACCES:
    case EPERM:
      return ErrorReply(writer, "403 Forbidden", 403);
    default:
      return ErrorReply(writer, "500 Internal Server Error", 500);
  }
}

// A reference to `path` relative to where it is linked or redirected from:
// escaped, so that a name holding "?", "#" or a blank stays a path, and made
// explicitly relative when its first segment holds a colon, which would read
// as a URL scheme ("javascript:...").
std::string RelativeReference(std::string_view path) {
  std::string reference = EscapePath(path);
  const std::string_view first_segment = path.substr(0, path.find('/'));
  if (first_segment.find(':') != std::string_view::npos) reference.insert(0, "./");
  return reference;
}

// A redirect relative to the request's own path; the query goes along.
void LocalRedirect(ResponseWriter& writer, const Request& request, std::string target) {
  if (!request.raw_query.empty()) target.append("?").append(request.raw_query);
  writer.Header().Set("Location", target);
  writer.WriteHeader(301);
}

// The last segment of a URL path, trailing slashes aside.
std::string_view LastSegment(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  if (path.empty()) return ".";
  if (path == "/") return "/";
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::chrono::sys_seconds Modified(const struct stat& info) {
  return std::chrono::sys_seconds(std::chrono::seconds(info.st_mtim.tv_sec));
}
std::chrono::sys_seconds Modified(const FileVersion& version) {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::sys_time<std::chrono::nanoseconds>(
      std::chrono::nanoseconds(version.modified_ns)));
}

struct Entry {
  std::string name;
  bool directory = false;
};

std::expected<std::vector<Entry>, int> ReadEntries(int directory_fd) {
  const int own_fd = ::dup(directory_fd);
  if (own_fd < 0) return std::unexpected(errno);
  DIR* directory = ::fdopendir(own_fd);
  if (directory == nullptr) {
    const int error = errno;
    ::close(own_fd);
    return std::unexpected(error);
  }
  std::vector<Entry> entries;
  errno = 0;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool is_directory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      is_directory = ::fstatat(directory_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                     S_ISDIR(info.st_mode);
    }
    entries.push_back({std::string(name), is_directory});
  }
  const int error = errno;
  ::closedir(directory);
  if (error != 0) return std::unexpected(error);
  std::ranges::sort(entries, {}, &Entry::name);
  return entries;
}

// A link target for an entry name, for an attribute value.
std::string EntryHref(std::string_view name) {
  return EscapeHtml(RelativeReference(name));
}

void ListDirectory(ResponseWriter& writer, const Request& request, const OpenedFile& directory) {
  const auto modified = Modified(directory.info);
  if (NotModifiedSince(request, modified)) return WriteNotModified(writer);
  writer.Header().Set("Last-Modified", FormatHttpDate(modified));
  const auto entries = ReadEntries(directory.fd.get());
  if (!entries) return ErrorReply(writer, "Error reading directory", 500);

  std::string page =
      "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
  for (const Entry& entry : *entries) {
    const std::string name = entry.directory ? entry.name + "/" : entry.name;
    page += "<a href=\"" + EntryHref(name) + "\">" + EscapeHtml(name) + "</a>\n";
  }
  page += "</pre>\n";
  writer.Header().Set("Content-Type", "text/html; charset=utf-8");
  (void)writer.Write(page);
}

// The whole of a file of `size` bytes, or nullopt when it ends early.
std::optional<std::string> ReadWhole(int fd, std::uint64_t size) {
  std::string bytes(size, '\0');
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got =
        ::pread(fd, bytes.data() + filled, size - filled, static_cast<off_t>(filled));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

void ServeFile(ResponseWriter& writer, Request& request, const std::string& root,
               SmallFileCache& cache) {
  if (!request.path.starts_with('/')) request.path.insert(0, "/");
  const std::string name = CleanPath(request.path);
  if (request.path.ends_with(kIndexPage)) return LocalRedirect(writer, request, "./");
  // The kernel cannot name a file with a NUL byte in it.
  if (name.find('\0') != std::string::npos)
    return ErrorReply(writer, "500 Internal Server Error", 500);

  const std::string path = root + name;
  const std::string_view url = request.path;
  const std::string base_name(LastSegment(name));
  if (!url.ends_with('/')) {
    const std::optional<FileVersion> version = CurrentVersion(path);
    if (const auto cached = version ? cache.Find(path, *version) : nullptr) {
      return ServeContent(writer, request,
                          FileContent{.name = base_name,
                                      .size = cached->bytes.size(),
                                      .modified = Modified(*version),
                                      .bytes = cached->bytes});
    }
  }

  auto file = Open(path);
  if (!file) return ReplyOpenError(writer, file.error());
  const bool is_directory = S_ISDIR(file->info.st_mode);
  if (is_directory && !url.ends_with('/')) {
    return LocalRedirect(writer, request, RelativeReference(std::string(LastSegment(url)) + "/"));
  }
  if (!is_directory && url.ends_with('/')) {
    // After "../" a colon can no longer read as a scheme.
    return LocalRedirect(writer, request, "../" + EscapePath(LastSegment(url)));
  }

  if (is_directory) {
    const std::string index_path = (name == "/" ? root : root + name) + std::string(kIndexPage);
    auto index = Open(index_path);
    if (!index || S_ISDIR(index->info.st_mode)) return ListDirectory(writer, request, *file);
    file = std::move(index);
  }
  if (!S_ISREG(file->info.st_mode)) return ErrorReply(writer, "403 Forbidden", 403);

  FileContent content{.fd = file->fd.get(),
                      .name = is_directory ? LastSegment(kIndexPage) : std::string_view(base_name),
                      .size = static_cast<std::uint64_t>(file->info.st_size),
                      .modified = Modified(file->info),
                      .bytes = std::nullopt};
  std::shared_ptr<const SmallFileCache::File> kept;
  if (!is_directory && cache.Fits(content.size)) {
    const auto read_at = std::chrono::system_clock::now();
    if (auto bytes = ReadWhole(file->fd.get(), content.size)) {
      const FileVersion version = FileVersion::Of(file->info);
      kept = std::make_shared<const SmallFileCache::File>(
          SmallFileCache::File{version, std::move(*bytes)});
      cache.Keep(path, kept, read_at);
      content.bytes = kept->bytes;
    }
  }
  ServeContent(writer, request, content);
}

}  // namespace

Handler FileServer(std::filesystem::path root, SmallFileCache::Options cache_options) {
  std::string root_text = root.string();
  if (root_text.empty()) root_text = ".";
  while (root_text.size() > 1 && root_text.ends_with('/')) root_text.pop_back();
  return [root_text, cache = std::make_shared<SmallFileCache>(cache_options)](
             ResponseWriter& writer, Request& request) {
    ServeFile(writer, request, root_text, *cache);
  };
}

}  // namespace http
