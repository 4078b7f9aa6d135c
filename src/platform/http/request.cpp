/*
 * Splits an HTTP request-target into path and query and turns percent escapes into bytes.
 * ParseTarget cuts the text up while it is still escaped and only then has PercentDecode decode
 * the path, so an escaped "?" (%3F) stays part of the path. The query is copied as sent, its
 * escapes neither decoded nor checked.
 */
#include "http/request.hpp"

namespace http {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

base::Result<std::string> PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // A missing digit counts as -1 like a bad one, so "%4" at the end of the text fails without a
    // read past it. "%2F" gives 2 * 16 + 15 = 47, a "/".
    const int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
    if (high < 0 || low < 0) {
      return base::Fail("invalid URL escape \"" + std::string(text.substr(i, 3)) + "\"");
    }
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

base::Result<Target> ParseTarget(std::string_view target) {
  std::string_view rest = target;
  if (!rest.starts_with('/')) {
    // Absolute form, "scheme://authority[/path][?query]", as proxies send it.
    const std::size_t scheme_end = rest.find("://");
    if (scheme_end == std::string_view::npos) return base::Fail("invalid request target");
    rest.remove_prefix(scheme_end + 3);
    const std::size_t path_start = rest.find_first_of("/?");
    rest = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
  }
  const std::size_t question = rest.find('?');
  std::string_view raw_path = rest.substr(0, question);
  if (raw_path.empty()) raw_path = "/";
  if (!raw_path.starts_with('/')) return base::Fail("invalid request target");

  auto path = PercentDecode(raw_path);
  if (!path) return base::Fail(path.error());
  Target out{.path = std::move(*path), .raw_path = std::string(raw_path), .raw_query = {}};
  if (question != std::string_view::npos) out.raw_query = std::string(rest.substr(question + 1));
  return out;
}

}  // namespace http
