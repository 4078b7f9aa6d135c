#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

struct stat;

namespace http {

// What identifies one version of a file: a change of content, a rename over
// it, a deletion and a new file in its place all change at least one field.
struct FileVersion {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // content last written
  std::int64_t changed_ns = 0;   // content or attributes last changed

  static FileVersion Of(const struct stat& info);
  bool operator==(const FileVersion&) const = default;
};

// The version of the regular file at `path` now (following symbolic links);
// nullopt for anything else or when it cannot be read. Attributes a network
// file system caches are fetched afresh, so a version read here is never
// older than what open() would see.
std::optional<FileVersion> CurrentVersion(const std::string& path);

// Small files kept in memory, so that a request for one costs a single
// status call instead of an open, a status, a read and a close. An entry is
// answered only while the file's current version is the one it was read
// at, so a change on disk shows on the very next request.
//
// A version is trusted only when the file last changed well before it was
// read: file times come from a coarse clock, and a write in the same tick as
// an earlier one can leave every field as it was. A file that changed in the
// last `settle` is therefore read from disk until it has been quiet that long.
class SmallFileCache {
 public:
  struct Options {
    std::uint64_t max_file_size = 16 * 1024;
    std::uint64_t max_total_size = 4 * 1024 * 1024;
    std::chrono::nanoseconds settle = std::chrono::seconds(2);
  };
  struct File {
    FileVersion version;
    std::string bytes;
  };

  SmallFileCache() : SmallFileCache(Options{}) {}
  explicit SmallFileCache(Options options) : options_(options) {}

  // The kept copy of `path` when it is of version `current`, else null.
  std::shared_ptr<const File> Find(const std::string& path, const FileVersion& current) const;

  // Whether a file of `size` bytes would be kept at all.
  bool Fits(std::uint64_t size) const { return size <= options_.max_file_size; }

  // Keeps `file`, read from `path` no earlier than `read_at`, when it is
  // small and had settled by then.
  void Keep(const std::string& path, std::shared_ptr<const File> file,
            std::chrono::system_clock::time_point read_at);

 private:
  const Options options_;
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const File>> files_;
  std::uint64_t total_size_ = 0;
};

}  // namespace http
