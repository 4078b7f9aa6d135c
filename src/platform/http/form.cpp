/*
 * Pulls one named field out of a form body or query string and returns it as a copy. FormValue
 * picks the reader by media type: URL-encoded bodies go to UrlEncodedValue, multipart ones to
 * MultipartValue once Parameter has found the boundary. MultipartValue uses Parameter again to
 * read a part's name. No state is kept between calls, and a missing field and a malformed body
 * both come back as nullopt.
 */
#include "http/form.hpp"

#include "base/ascii.hpp"
#include "http/headers.hpp"
#include "http/request.hpp"

namespace http {
namespace {

// The media type of a Content-Type value, in lower case, without its
// parameters.
std::string MediaType(std::string_view content_type) {
  return base::ascii::Lowered(TrimBlanks(content_type.substr(0, content_type.find(';'))));
}

// The value of parameter `name` ("boundary") of a header value such as
// `multipart/form-data; boundary="x y"`, quotes removed.
std::optional<std::string> Parameter(std::string_view value, std::string_view name) {
  std::size_t semicolon = value.find(';');
  while (semicolon != std::string_view::npos) {
    // What stands before the first semicolon is the main value, so it is dropped unread. The next
    // semicolon is found before any `continue`, which keeps the loop moving.
    value.remove_prefix(semicolon + 1);
    semicolon = value.find(';');
    const std::string_view parameter = TrimBlanks(value.substr(0, semicolon));
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos ||
        !EqualsIgnoreCase(TrimBlanks(parameter.substr(0, equals)), name)) {
      continue;
    }
    std::string_view text = TrimBlanks(parameter.substr(equals + 1));
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
      text = text.substr(1, text.size() - 2);
    }
    return std::string(text);
  }
  return std::nullopt;
}

std::optional<std::string> MultipartValue(std::string_view body, std::string_view boundary,
                                          std::string_view name) {
  const std::string delimiter = "--" + std::string(boundary);
  std::size_t at = body.find(delimiter);
  while (at != std::string_view::npos) {
    std::string_view part = body.substr(at + delimiter.size());
    if (part.starts_with("--")) return std::nullopt;  // the closing delimiter
    const std::size_t next = part.find("\r\n" + delimiter);
    if (next == std::string_view::npos) return std::nullopt;  // cut short
    // Steps over the line break so that `at` lands on the next delimiter's dashes: with "--XyZ" at
    // 0 and `next` 66, it becomes 0 + 5 + 66 + 2 = 73.
    at = at + delimiter.size() + next + 2;
    part = part.substr(0, next);
    const std::size_t head_end = part.find("\r\n\r\n");
    if (head_end == std::string_view::npos) continue;
    // The part still starts with the line break that ended its delimiter line, so the first line
    // here is normally empty and is passed over for want of a colon.
    for (std::string_view head = part.substr(0, head_end); !head.empty();) {
      const std::size_t line_end = head.find("\r\n");
      const std::string_view line = head.substr(0, line_end);
      head = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos ||
          !EqualsIgnoreCase(TrimBlanks(line.substr(0, colon)), "Content-Disposition")) {
        continue;
      }
      if (Parameter(line.substr(colon + 1), "name") == name) {
        return std::string(part.substr(head_end + 4));
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> UrlEncodedValue(std::string_view text, std::string_view name) {
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    const std::size_t equals = pair.find('=');
    std::string key(pair.substr(0, equals));
    std::string value(equals == std::string_view::npos ? std::string_view()
                                                       : pair.substr(equals + 1));
    // Plus signs go before percent decoding, so an escaped plus survives: "x%2By+z" becomes "x%2By
    // z", then "x+y z".
    for (std::string* piece : {&key, &value}) {
      for (char& c : *piece) {
        if (c == '+') c = ' ';
      }
    }
    const auto decoded_key = PercentDecode(key);
    if (!decoded_key || *decoded_key != name) continue;
    auto decoded = PercentDecode(value);
    // A badly escaped key is merely skipped, but a bad value under the right name ends the search,
    // even if a later duplicate is well formed.
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
  }
  return std::nullopt;
}

std::optional<std::string> FormValue(std::string_view content_type, std::string_view body,
                                     std::string_view name) {
  const std::string type = MediaType(content_type);
  if (type == "application/x-www-form-urlencoded") return UrlEncodedValue(body, name);
  if (type == "multipart/form-data") {
    // Read from the original value, not the lowered `type`, since the boundary is matched byte for
    // byte.
    const auto boundary = Parameter(content_type, "boundary");
    if (!boundary || boundary->empty() || boundary->size() > 70) return std::nullopt;
    return MultipartValue(body, *boundary, name);
  }
  return std::nullopt;
}

}  // namespace http
