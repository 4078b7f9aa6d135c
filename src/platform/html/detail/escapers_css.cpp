// CSS escapers: values that keep their rule, and the insides of strings
// and url().

#include <fmt/format.h>

#include "html/detail/escapers_by_language.hpp"
#include "html/detail/utf8.hpp"

namespace html::detail {
using namespace ascii_text;

// Whether a value can stand as a CSS property value without changing what
// the rule around it means: words, numbers, units, colours and lists of them.
bool IsSafeCssValue(std::string_view v) {
  std::size_t i = 0;
  while (i < v.size()) {
    const auto c = static_cast<unsigned char>(v[i]);
    if (c >= 0x80) {
      const CodePoint cp = DecodeUtf8(v, i);
      if (!cp.valid) return false;
      i += cp.size;
      continue;
    }
    const bool ok = IsAlnum(static_cast<char>(c)) || c == ' ' || c == '#' || c == '%' || c == '+' ||
                    c == ',' || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
    ++i;
  }
  // Words that once made a value run code or bind behaviour in some browser.
  return !ContainsIgnoreCase(v, "expression") && !ContainsIgnoreCase(v, "binding") &&
         !ContainsIgnoreCase(v, "behavior") && !ContainsIgnoreCase(v, "javascript");
}

void EscapeCssString(std::string_view in, std::string& out) {
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c >= 0x80) {
      const CodePoint cp = DecodeUtf8(in, i);
      if (cp.valid) {
        out.append(in, i, cp.size);
      } else {
        out.append("\\fffd ");
      }
      i += cp.size;
      continue;
    }
    if (IsAlnum(static_cast<char>(c)) || c == ' ') {
      out.push_back(static_cast<char>(c));
    } else if (c == 0) {
      out.append("\\fffd ");
    } else {
      fmt::format_to(std::back_inserter(out), "\\{:x} ", c);
    }
    ++i;
  }
}

}  // namespace html::detail
