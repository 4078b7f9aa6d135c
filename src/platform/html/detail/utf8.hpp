#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace html::detail {

inline constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";  // U+FFFD

struct CodePoint {
  char32_t value;    // U+FFFD when the bytes are not valid UTF-8
  std::size_t size;  // bytes taken; 1 for an invalid byte
  bool valid;
};

// Reads the character starting at `s[i]` (which must exist). Overlong forms,
// surrogates and values past U+10FFFF are invalid.
CodePoint DecodeUtf8(std::string_view s, std::size_t i);

void AppendUtf8(std::string& out, char32_t c);

}  // namespace html::detail
