/*
 * Maps a file name to a content type by binary search in a table fixed at compile time.
 * TypeByExtension cuts out the extension, lowers it into a stack buffer and looks it up, so it
 * allocates no memory. The views it returns point at string literals and stay valid for the life
 * of the program.
 */
#include "http/mime_types.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace http {
namespace {

// The types a web front serves; text types say their encoding so browsers
// never have to guess it.
constexpr auto kTypes = std::to_array<std::pair<std::string_view, std::string_view>>({
    {".avif", "image/avif"},
    {".bmp", "image/bmp"},
    {".css", "text/css; charset=utf-8"},
    {".csv", "text/csv; charset=utf-8"},
    {".gif", "image/gif"},
    {".gz", "application/gzip"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".ico", "image/vnd.microsoft.icon"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".md", "text/markdown; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".mp3", "audio/mpeg"},
    {".mp4", "video/mp4"},
    {".otf", "font/otf"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".webm", "video/webm"},
    {".webmanifest", "application/manifest+json"},
    {".webp", "image/webp"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".xml", "text/xml; charset=utf-8"},
    {".zip", "application/zip"},
});

// Binary search needs sorted keys, so a new entry put in the wrong place stops the build instead
// of failing lookups.
static_assert(std::ranges::is_sorted(kTypes, {},
                                     &std::pair<std::string_view, std::string_view>::first));

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string_view TypeByExtension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view extension = file_name.substr(dot);
  // A dot before the last slash belongs to a directory, as in "v1.2/README". The length test keeps
  // the copy below within its 16 bytes.
  if (file_name.find('/', dot) != std::string_view::npos || extension.size() > 16) return {};
  char lowered[16];
  std::ranges::transform(extension, lowered, Lower);
  const std::string_view key(lowered, extension.size());
  const auto it = std::ranges::lower_bound(kTypes, key, {},
                                           &std::pair<std::string_view, std::string_view>::first);
  // lower_bound gives the first key not less than the one sought, so ".jpe" lands on ".jpeg" and
  // must still be compared.
  return it != kTypes.end() && it->first == key ? it->second : std::string_view();
}

}  // namespace http
