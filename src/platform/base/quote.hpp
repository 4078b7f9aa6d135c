#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// `text` in double quotes with quotes, backslashes and unprintable characters
// escaped (\n, \x01, \u200b, invalid UTF-8 bytes as \xff), so that an error
// message shows exactly what the input held: the "%q" of our messages.
std::string Quote(std::string_view text);

// The length of the UTF-8 sequence `text` starts with; 1 for an invalid byte.
std::size_t Utf8SequenceLength(std::string_view text);

}  // namespace base
