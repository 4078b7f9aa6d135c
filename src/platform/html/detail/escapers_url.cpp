// URL escapers: the scheme filter, normalising and query encoding, and
// srcset candidate lists.

#include <algorithm>

#include "html/detail/escapers_by_language.hpp"

namespace html::detail {
using namespace ascii_text;

namespace {

bool IsUnreserved(char c) {
  return IsAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Characters with a meaning in URLs that normalizing keeps. Where one
// would end the surrounding attribute or CSS token, the next step in the
// chain escapes it.
bool IsKeptReserved(char c) {
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
    case '[':
    case ']':
      return true;
    default:
      return false;
  }
}

void PercentEncode(unsigned char c, std::string& out) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

}  // namespace

// `keep_colon` false: where a ':' would end a scheme that the value must
// not choose.
void NormalizeUrl(std::string_view in, std::string& out, bool keep_colon) {
  out.reserve(out.size() + in.size());
  std::size_t run = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    const bool kept =
        IsUnreserved(c) || (IsKeptReserved(c) && (keep_colon || c != ':')) ||
        // an escape already present
        (c == '%' && i + 2 < in.size() && IsHexDigit(in[i + 1]) && IsHexDigit(in[i + 2]));
    if (kept) continue;
    out.append(in.data() + run, i - run);
    PercentEncode(static_cast<unsigned char>(c), out);
    run = i + 1;
  }
  out.append(in.data() + run, in.size() - run);
}

namespace {

bool IsUrlSpace(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}

std::string_view TrimUrlSpace(std::string_view s) {
  while (!s.empty() && IsUrlSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsUrlSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A URL may start with a scheme only if it is one that cannot run code.
// Anything before the first ':' that comes ahead of any '/', '?' or '#'
// counts as a scheme, so obfuscated spellings are refused too.
bool HasSafeScheme(std::string_view url) {
  const std::size_t end = url.find_first_of(":/?#");
  if (end == std::string_view::npos || url[end] != ':') return true;
  const std::string_view scheme = url.substr(0, end);
  return EqualsIgnoreCase(scheme, "http") || EqualsIgnoreCase(scheme, "https") ||
         EqualsIgnoreCase(scheme, "mailto");
}

}  // namespace

void FilterUrl(std::string_view in, std::string& out) {
  const std::string_view url = TrimUrlSpace(in);
  out.append(HasSafeScheme(url) ? url : kUnsafeUrl);
}

namespace {

// A srcset descriptor: a number followed by 'w' or 'x', or nothing.
bool IsSrcsetDescriptor(std::string_view d) {
  if (d.empty()) return true;
  const char unit = Lower(d.back());
  if (unit != 'w' && unit != 'x') return false;
  d.remove_suffix(1);
  return !d.empty() &&
         std::all_of(d.begin(), d.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

void AppendSrcsetUrl(std::string_view url, std::string& out) {
  std::string normalized;
  NormalizeUrl(url, normalized);
  // A comma separates candidates, so one inside a URL is encoded.
  for (const char c : normalized) {
    if (c == ',') {
      out.append("%2C");
    } else {
      out.push_back(c);
    }
  }
}

// A whole srcset value, read the way browsers read it: a candidate's URL is
// a run of non-blank characters, without the commas that end it, and its
// descriptor what follows up to the next comma. A comma inside a URL is part
// of the URL. The list passes, rewritten, only if every URL has a safe
// scheme and every descriptor is valid.
void FilterSrcset(std::string_view in, std::string& out) {
  const std::size_t mark = out.size();
  bool first = true;
  std::size_t i = 0;
  while (true) {
    while (i < in.size() && (IsUrlSpace(in[i]) || in[i] == ',')) ++i;
    if (i == in.size()) return;
    const std::size_t url_start = i;
    while (i < in.size() && !IsUrlSpace(in[i])) ++i;
    std::string_view url = in.substr(url_start, i - url_start);
    std::string_view descriptor;
    if (url.ends_with(',')) {
      while (url.ends_with(',')) url.remove_suffix(1);
    } else {
      const std::size_t comma = std::min(in.find(',', i), in.size());
      descriptor = TrimUrlSpace(in.substr(i, comma - i));
      i = comma;
    }
    if (!HasSafeScheme(url) || !IsSrcsetDescriptor(descriptor)) {
      out.resize(mark);
      out.append(kUnsafeUrl);
      return;
    }
    if (!first) out.append(", ");
    first = false;
    AppendSrcsetUrl(url, out);
    if (!descriptor.empty()) out.append(" ").append(descriptor);
  }
}

// Text inside one srcset candidate: nothing in it may end the candidate's
// URL (a blank) or the candidate (a comma).
void EscapeInSrcsetCandidate(std::string_view in, std::string& out) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != ',' && !IsUrlSpace(in[i])) continue;
    out.append(in.data() + run, i - run);
    PercentEncode(static_cast<unsigned char>(in[i]), out);
    run = i + 1;
  }
  out.append(in.data() + run, in.size() - run);
}

void EscapeUrlQuery(std::string_view in, std::string& out) {
  out.reserve(out.size() + in.size());
  std::size_t run = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (IsUnreserved(in[i])) continue;
    out.append(in.data() + run, i - run);
    PercentEncode(static_cast<unsigned char>(in[i]), out);
    run = i + 1;
  }
  out.append(in.data() + run, in.size() - run);
}

}  // namespace html::detail
