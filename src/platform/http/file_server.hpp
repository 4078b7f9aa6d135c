#pragma once

#include <filesystem>

#include "http/response_writer.hpp"
#include "http/small_file_cache.hpp"

namespace http {

// Serves the tree under `root` (resolved against the working directory at
// each request). The request path names a file inside the tree and never
// outside it; symbolic links inside the tree are followed. A directory is
// answered with its index.html or with a listing of its entries. Small files
// are answered from memory while they stay as they were read (`cache`).
Handler FileServer(std::filesystem::path root, SmallFileCache::Options cache = {});

}  // namespace http
