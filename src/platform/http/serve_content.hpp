#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "http/response_writer.hpp"

namespace http {

// An open file and what is known of it.
struct FileContent {
  int fd = -1;
  std::string_view name;  // its base name: the extension picks the type
  std::uint64_t size = 0;
  std::chrono::sys_seconds modified{};  // the epoch when unknown
  // The whole file, when it is already in memory: then `fd` is not used.
  std::optional<std::string_view> bytes;
};

// Answers `request` with `file`: Last-Modified, the conditional headers
// (If-Match, If-Unmodified-Since, If-None-Match, If-Modified-Since), byte
// ranges with If-Range (one range as 206 with Content-Range, several as
// multipart/byteranges, none satisfiable as 416), a content type by
// extension or sniffed, and no body for HEAD. No entity tag is ever sent.
void ServeContent(ResponseWriter& writer, const Request& request, const FileContent& file);

// The If-Modified-Since test alone: true when the client's copy, dated by
// that header, is still current for something last modified at `modified`.
bool NotModifiedSince(const Request& request, std::chrono::sys_seconds modified);

// 304 without the fields that would describe a body.
void WriteNotModified(ResponseWriter& writer);

}  // namespace http
