#include "check/file_access.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/testing/process.hpp"

namespace check {
namespace {

// The files are this test's own, in its own group; the group checked is
// that group (as ruk is the service's) or none at all.
TEST(FileAccessTest, FollowsTheFoldersAndTheFileForAUserInTheGroupOrNone) {
  struct Case {
    const char* what;
    mode_t folder;
    mode_t file;
    bool in_group;
    const char* refused;  // part of the reason, or null when readable
  };
  const Case cases[] = {
      {"private file", 0755, 0600, true, "read by its owner only"},
      {"file for the group", 0750, 0640, true, nullptr},
      {"file for the group, user not in it", 0750, 0640, false, "entered by its owner only"},
      {"file for the group in a private folder", 0700, 0640, true, "entered by its owner only"},
      {"file for everyone", 0711, 0644, false, nullptr},
      {"folder others may only pass", 0701, 0604, false, nullptr},
  };
  for (const Case& c : cases) {
    testing_support::TempDir dir;
    dir.Write("tls/ca.pem", "pem");
    const auto folder = dir.path() / "tls";
    const auto file = folder / "ca.pem";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folder), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.file), 0);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    const auto why =
        WhyNotReadableBy(file, c.in_group ? std::optional(status.st_gid) : std::nullopt);
    if (c.refused == nullptr) {
      EXPECT_FALSE(why) << c.what << ": " << *why;
    } else {
      ASSERT_TRUE(why) << c.what;
      EXPECT_NE(why->find(c.refused), std::string::npos) << c.what << ": " << *why;
    }
  }
  testing_support::TempDir dir;
  const auto missing = WhyNotReadableBy(dir.path() / "missing.pem", std::nullopt);
  ASSERT_TRUE(missing);
  EXPECT_NE(missing->find("cannot be found"), std::string::npos) << *missing;
}

}  // namespace
}  // namespace check
