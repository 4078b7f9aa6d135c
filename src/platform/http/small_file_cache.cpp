/*
 * Keeps small files in memory and answers for them only while the caller's freshly read version
 * equals the stored one. A caller takes the version from CurrentVersion, passes it to Find, and
 * after a miss reads the file and offers it to Keep. Versions from stat and statx are built field
 * by field to be comparable. The map and its running byte total change together under one mutex.
 */
#include "http/small_file_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <mutex>

namespace http {
namespace {

std::int64_t Nanoseconds(std::int64_t seconds, std::int64_t nanoseconds) {
  return seconds * 1'000'000'000 + nanoseconds;
}

}  // namespace

FileVersion FileVersion::Of(const struct stat& info) {
  return FileVersion{
      .device = static_cast<std::uint64_t>(info.st_dev),
      .inode = static_cast<std::uint64_t>(info.st_ino),
      .size = static_cast<std::uint64_t>(info.st_size),
      .modified_ns = Nanoseconds(info.st_mtim.tv_sec, info.st_mtim.tv_nsec),
      .changed_ns = Nanoseconds(info.st_ctim.tv_sec, info.st_ctim.tv_nsec),
  };
}

std::optional<FileVersion> CurrentVersion(const std::string& path) {
  struct statx info {};
  if (::statx(AT_FDCWD, path.c_str(), AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &info) != 0 ||
      !S_ISREG(info.stx_mode)) {
    return std::nullopt;
  }
  // statx splits the device number in two; makedev joins the parts into the form of st_dev, so
  // this version can equal one from FileVersion::Of.
  return FileVersion{
      .device = static_cast<std::uint64_t>(makedev(info.stx_dev_major, info.stx_dev_minor)),
      .inode = info.stx_ino,
      .size = info.stx_size,
      .modified_ns = Nanoseconds(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec),
      .changed_ns = Nanoseconds(info.stx_ctime.tv_sec, info.stx_ctime.tv_nsec),
  };
}

std::shared_ptr<const SmallFileCache::File> SmallFileCache::Find(const std::string& path,
                                                                 const FileVersion& current) const {
  const std::shared_lock lock(mutex_);
  const auto found = files_.find(path);
  // A stale entry stays in the map, still counted, until Keep replaces or evicts it.
  if (found == files_.end() || found->second->version != current) return nullptr;
  return found->second;
}

void SmallFileCache::Keep(const std::string& path, std::shared_ptr<const File> file,
                          std::chrono::system_clock::time_point read_at) {
  const FileVersion& version = file->version;
  if (!Fits(version.size) || file->bytes.size() != version.size) return;
  const auto settled_by = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              (read_at - options_.settle).time_since_epoch())
                              .count();
  // Both times must be at or before the cutoff: read at 10 s with a 2 s settle, a change at 8 s
  // passes and one at 9 s is refused.
  if (version.changed_ns > settled_by || version.modified_ns > settled_by) return;

  const std::unique_lock lock(mutex_);
  // The old entry goes first, since emplace would not overwrite it and its bytes would be counted
  // twice.
  if (const auto old = files_.find(path); old != files_.end()) {
    total_size_ -= old->second->bytes.size();
    files_.erase(old);
  }
  // Over budget, whichever entries come first make room: a site's small
  // files normally fit, and this only bounds what a crawl of many can take.
  while (!files_.empty() && total_size_ + file->bytes.size() > options_.max_total_size) {
    total_size_ -= files_.begin()->second->bytes.size();
    files_.erase(files_.begin());
  }
  // True only once the map is empty and this file alone exceeds the budget.
  if (total_size_ + file->bytes.size() > options_.max_total_size) return;
  total_size_ += file->bytes.size();
  files_.emplace(path, std::move(file));
}

}  // namespace http
