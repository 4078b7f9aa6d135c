#pragma once

// Character classes and trimming for the ASCII formats the system reads
// (HTTP, SMTP, settings files, templates, dates): fixed sets, never the
// locale's.

#include <string>
#include <string_view>

namespace base::ascii {

constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
constexpr bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}
constexpr char ToLower(char c) {
  return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
// `text` with A to Z in lower case and every other byte as it is.
inline std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = ToLower(c);
  return lowered;
}
// 0..15 for a hexadecimal digit, -1 for anything else.
constexpr int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Space and horizontal tab: the blanks inside a line (header values,
// settings lines).
constexpr bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
// Blanks and line breaks: the white space between template words.
constexpr bool IsLineSpace(char c) {
  return IsBlank(c) || c == '\r' || c == '\n';
}
// Every ASCII white space character, form feed and vertical tab included.
constexpr bool IsSpace(char c) {
  return IsLineSpace(c) || c == '\f' || c == '\v';
}

template <typename Predicate>
constexpr std::string_view Trim(std::string_view text, Predicate drop) {
  while (!text.empty() && drop(text.front())) text.remove_prefix(1);
  while (!text.empty() && drop(text.back())) text.remove_suffix(1);
  return text;
}
constexpr std::string_view TrimBlanks(std::string_view text) {
  return Trim(text, IsBlank);
}
constexpr std::string_view TrimSpace(std::string_view text) {
  return Trim(text, IsSpace);
}

}  // namespace base::ascii
