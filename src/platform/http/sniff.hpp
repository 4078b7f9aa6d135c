#pragma once

#include <cstddef>
#include <string_view>

namespace http {

// How much of a body DetectContentType looks at; a response writer need
// buffer no more than this before it can choose a Content-Type.
inline constexpr std::size_t kSniffLength = 512;

// Guesses the media type of a response body from its first bytes, for
// handlers that did not set Content-Type themselves. Follows the WHATWG MIME
// sniffing rules for a resource of unknown type, with HTML, XML and PDF
// recognised, because a server labels what it sends and would rather call a
// page a page than leave the browser to guess.
//
// Never empty: bytes that match no known format are
// "text/plain; charset=utf-8" when they look like text (as is an empty body)
// and "application/octet-stream" otherwise. The result views static storage.
std::string_view DetectContentType(std::string_view data);

}  // namespace http
