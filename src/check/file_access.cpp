/*
 * Resolves a path to its real location, then judges each folder below the root and finally the
 * file from their mode bits and owning group. The first obstacle ends the walk and becomes the
 * reason; nullopt means none was found.
 */
#include "check/file_access.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace check {
namespace {

// Whether `mode` lets the group `group` (when given) or anyone else do what
// `group_bit` and `other_bit` stand for, given the owning group `owner_group`.
bool Allows(const struct stat& status, std::optional<gid_t> group, mode_t group_bit,
            mode_t other_bit) {
  if ((status.st_mode & other_bit) != 0) return true;
  return group && status.st_gid == *group && (status.st_mode & group_bit) != 0;
}

}  // namespace

std::optional<std::string> WhyNotReadableBy(const std::filesystem::path& file,
                                            std::optional<gid_t> group) {
  std::error_code error;
  // Links are resolved first, so the folders walked are those of the target, not those that hold
  // the link.
  const std::filesystem::path real = std::filesystem::canonical(file, error);
  if (error) return fmt::format("cannot be found: {}", error.message());
  struct stat status {};
  std::filesystem::path folder = real.root_path();
  for (const auto& part : real.parent_path().relative_path()) {
    folder /= part;
    if (::stat(folder.c_str(), &status) != 0)
      return fmt::format("{}: {}", folder.string(), std::strerror(errno));
    // Entering a folder takes its execute bit, not its read bit: 0711 lets anyone pass, 0750 only
    // the group.
    if (!Allows(status, group, S_IXGRP, S_IXOTH)) {
      return fmt::format("its folder {} may be entered by its owner only", folder.string());
    }
  }
  if (::stat(real.c_str(), &status) != 0) return std::string(std::strerror(errno));
  if (!Allows(status, group, S_IRGRP, S_IROTH)) return std::string("may be read by its owner only");
  return std::nullopt;
}

}  // namespace check
