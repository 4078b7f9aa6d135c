#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace env {

// One assignment from a .env file, with its value fully resolved.
struct Variable {
  std::string name;
  std::string value;

  friend bool operator==(const Variable&, const Variable&) = default;
};

// The assignments of a .env file's text, in file order; a name assigned twice
// appears twice. References in values resolve against earlier assignments in
// the same text only, never against the process environment, so the result
// depends on `content` alone. Fails on the first malformed statement.
base::Result<std::vector<Variable>> ParseDotEnv(std::string_view content);

// Reads and parses the file at `path`, then sets each variable it assigns
// (the last assignment of a name wins) that the process environment does not
// already hold. A variable already present is left alone even when empty, so
// the real environment always overrides the file. When the file cannot be
// read or any statement is malformed, nothing is set.
base::Result<void> LoadDotEnv(const std::filesystem::path& path = ".env");

}  // namespace env
