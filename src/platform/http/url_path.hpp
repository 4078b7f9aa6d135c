#pragma once

#include <string>
#include <string_view>

namespace http {

// The shortest path naming the same place as the rooted path `path`, by
// lexical processing alone: runs of slashes become one, "." segments go,
// each ".." removes the segment before it and never climbs above the root.
// The result starts with "/" and ends with one only when it is "/".
std::string CleanPath(std::string_view path);

// Percent-escapes `path` for use as the path of a URL: letters, digits,
// "-._~" and "$&+,/:;=@" stay as they are, every other byte becomes %XX.
std::string EscapePath(std::string_view path);

// Escapes &, <, >, " and ' for HTML text and quoted attribute values.
std::string EscapeHtml(std::string_view text);

}  // namespace http
