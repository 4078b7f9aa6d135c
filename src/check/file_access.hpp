#pragma once

// Whether the service's own user can read a file. Under systemd the service
// runs as a user of its own, made up at each start (so neither the file's
// owner nor root), with the supplementary group ruk: a check run as root
// must answer for that user, not for itself.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace check {

// The group the shipped unit gives the service for reading its files.
inline constexpr const char* kServiceGroup = "ruk";

// Whether a user who owns nothing on the way and belongs to `group` (when
// given) alone may read `file`: search rights on every folder that leads to
// it, and read rights on the file itself, by the file's group or by others.
// Links are followed. Gives the reason when not.
std::optional<std::string> WhyNotReadableBy(const std::filesystem::path& file,
                                            std::optional<gid_t> group);

}  // namespace check
