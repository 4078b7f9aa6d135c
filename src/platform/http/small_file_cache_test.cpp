/*
 * Checks version reading against real files in a temporary directory, and the cache against
 * made-up versions and bytes with no disk access. The cache tests fix one `now` and place change
 * times relative to it, so the settle rule is exercised without sleeping. Small limits make the
 * size and budget boundaries reachable with strings of a few bytes.
 */
#include "http/small_file_cache.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/testing/process.hpp"

namespace http {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

std::int64_t Ns(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

TEST(FileVersionTest, NamesRegularFilesOnlyThroughLinks) {
  testing_support::TempDir dir;
  dir.Write("a.txt", "alpha");
  const std::string file = (dir.path() / "a.txt").string();
  // The relative target resolves from the link's own directory, so it reaches a.txt whatever the
  // working directory is.
  std::filesystem::create_symlink("a.txt", dir.path() / "link");
  ::mkfifo((dir.path() / "fifo").c_str(), 0644);

  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  const auto version = CurrentVersion(file);
  ASSERT_TRUE(version);
  // Compares all five fields, so the stat and statx conversions must agree on device number and
  // nanoseconds too.
  EXPECT_EQ(*version, FileVersion::Of(info));
  EXPECT_EQ(version->size, 5u);
  EXPECT_EQ(CurrentVersion((dir.path() / "link").string()), version);

  EXPECT_FALSE(CurrentVersion(dir.path().string()));
  EXPECT_FALSE(CurrentVersion((dir.path() / "fifo").string()));
  EXPECT_FALSE(CurrentVersion((dir.path() / "missing").string()));
  // A regular file used as a directory makes the lookup itself fail, unlike the directory and FIFO
  // above, which are found but refused by type.
  EXPECT_FALSE(CurrentVersion(file + "/below"));

  // Renamed over by a file of the same size: another version.
  dir.Write("b.txt", "bravo");
  // Both files exist until the rename, so their inodes differ even though each holds five bytes.
  std::filesystem::rename(dir.path() / "b.txt", file);
  const auto replaced = CurrentVersion(file);
  ASSERT_TRUE(replaced);
  EXPECT_NE(*replaced, *version);
}

TEST(SmallFileCacheTest, KeepsSmallSettledFilesAndAnswersOnlyTheirVersion) {
  const Clock::time_point now = Clock::now();
  const auto file = [&](std::string bytes, Clock::time_point changed) {
    // The size is taken before `bytes` is moved into the File below; Keep refuses a file whose
    // version and content disagree on length.
    const FileVersion version{.device = 1,
                              .inode = 42,
                              .size = bytes.size(),
                              .modified_ns = Ns(changed),
                              .changed_ns = Ns(changed)};
    return std::make_shared<const SmallFileCache::File>(
        SmallFileCache::File{version, std::move(bytes)});
  };
  struct Case {
    const char* name;
    std::shared_ptr<const SmallFileCache::File> file;
    bool kept;
  };
  // With a 2 s settle the cutoff is now - 2s: a change an hour ago passes, one a second ago does
  // not. Sizes 16 and 17 straddle the inclusive limit of 16.
  const Case cases[] = {
      {"changed long before it was read", file("body {}", now - 1h), true},
      {"changed just before it was read", file("body {}", now - 1s), false},
      {"changed after it was read", file("body {}", now + 1s), false},
      {"at the size limit", file(std::string(16, 'x'), now - 1h), true},
      {"over the size limit", file(std::string(17, 'x'), now - 1h), false},
  };
  for (const Case& c : cases) {
    // A new cache for each case, since all use the same path and an earlier entry could otherwise
    // affect the result.
    SmallFileCache cache({.max_file_size = 16, .max_total_size = 1024, .settle = 2s});
    cache.Keep("/site/a.css", c.file, now);
    const auto found = cache.Find("/site/a.css", c.file->version);
    EXPECT_EQ(found != nullptr, c.kept) << c.name;
    if (found) {
      EXPECT_EQ(found->bytes, c.file->bytes) << c.name;
    }
  }

  SmallFileCache cache({.max_file_size = 16, .max_total_size = 1024, .settle = 2s});
  const auto kept = file("body {}", now - 1h);
  cache.Keep("/site/a.css", kept, now);
  // The right version under another path must miss: the path is the key, and the version only
  // confirms it.
  EXPECT_FALSE(cache.Find("/site/b.css", kept->version));
  const auto changed = [&](auto change) {
    FileVersion version = kept->version;
    change(version);
    return version;
  };
  // Each differs from the kept version in exactly one field, so a comparison that skipped a field
  // would fail here.
  const FileVersion others[] = {
      changed([](FileVersion& v) { ++v.device; }),
      changed([](FileVersion& v) { ++v.inode; }),
      changed([](FileVersion& v) { ++v.size; }),
      changed([](FileVersion& v) { ++v.modified_ns; }),
      changed([](FileVersion& v) { ++v.changed_ns; }),
  };
  for (const FileVersion& other : others) EXPECT_FALSE(cache.Find("/site/a.css", other));
  // The mismatched lookups above must not have dropped the entry.
  EXPECT_TRUE(cache.Find("/site/a.css", kept->version));
}

TEST(SmallFileCacheTest, StaysWithinItsBudget) {
  const Clock::time_point now = Clock::now();
  // Two 10-byte files fit in 25 bytes; a third would make 30, so one is evicted and the total
  // returns to 20. A zero settle leaves only the budget to decide.
  SmallFileCache cache({.max_file_size = 10, .max_total_size = 25, .settle = 0s});
  std::vector<std::pair<std::string, FileVersion>> kept;
  for (int i = 0; i < 6; ++i) {
    const FileVersion version{.inode = static_cast<std::uint64_t>(i),
                              .size = 10,
                              .modified_ns = Ns(now - 1h),
                              .changed_ns = Ns(now - 1h)};
    const std::string path = "/site/" + std::to_string(i);
    cache.Keep(path,
               std::make_shared<const SmallFileCache::File>(
                   SmallFileCache::File{version, std::string(10, 'a' + i)}),
               now);
    kept.emplace_back(path, version);
    // The newest is always there, and never more than the budget holds.
    EXPECT_TRUE(cache.Find(path, version)) << i;
    // Only the number of survivors is checked, because eviction follows the unordered map's
    // iteration order and which older file remains is unspecified.
    int found = 0;
    for (const auto& [p, v] : kept) found += cache.Find(p, v) != nullptr;
    EXPECT_LE(found, 2) << i;
  }
}

}  // namespace
}  // namespace http
