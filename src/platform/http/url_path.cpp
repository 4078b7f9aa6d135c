/*
 * Turns paths and text into forms fit for URLs and HTML. The functions share no state and don't
 * call one another, so a caller that needs both cleaning and escaping must apply each itself.
 */
#include "http/url_path.hpp"

#include <vector>

namespace http {
namespace {

bool StaysUnescapedInPath(unsigned char c) {
  // Explicit ranges keep the answer independent of the locale, unlike isalnum.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~$&+,/:;=@").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string CleanPath(std::string_view path) {
  // The views point into the caller's path, so nothing is copied until the result is joined. For
  // "/a//b/../c" the list grows to a, b, loses b at "..", then gains c, giving "/a/c".
  std::vector<std::string_view> segments;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string cleaned;
  for (const std::string_view segment : segments) cleaned.append("/").append(segment);
  return cleaned.empty() ? "/" : cleaned;
}

std::string EscapePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    // Without the cast a signed char such as 0xC3 would be negative and index outside kHex; with
    // it the byte becomes %C3. A percent sign is escaped as well, so "%20" turns into "%2520".
    const auto c = static_cast<unsigned char>(ch);
    if (StaysUnescapedInPath(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Each input character is looked at once, so the ampersands of the entities written here are not
  // escaped again.
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace http
