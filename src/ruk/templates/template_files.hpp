#pragma once

// The file system side of loading page templates.

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace ruk::templates {

// The entries of `dir` whose names end in ".html", in ascending byte order of
// their names. A directory that is missing or cannot be listed gives none:
// layouts and partials are optional.
std::vector<std::filesystem::path> ListHtmlFiles(const std::filesystem::path& dir);

// True when the status of `file` can be read; any failure counts as absent.
bool FileExists(const std::filesystem::path& file);

// The whole content of `file`; the error names the file.
base::Result<std::string> ReadTemplateFile(const std::filesystem::path& file);

}  // namespace ruk::templates
