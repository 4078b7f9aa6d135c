/*
 * Stores header fields as a plain list and finds them by linear scans that ignore ASCII case.
 * Lookup and removal share EqualsIgnoreCase, so a name added raw is found just like a canonical
 * one. Get and Values hand out views into the stored strings, which must not be used once the list
 * has changed.
 */
#include "http/headers.hpp"

#include <algorithm>

namespace http {
namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // The size test must come first, because std::equal is given no end for `b` and would read past
  // a shorter one.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string CanonicalHeaderName(std::string_view name) {
  std::string out(name);
  bool start = true;
  for (char& c : out) {
    c = start ? Upper(c) : Lower(c);
    start = c == '-';
  }
  return out;
}

bool HasToken(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    if (EqualsIgnoreCase(TrimBlanks(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

std::optional<std::string_view> Headers::Get(std::string_view name) const {
  for (const auto& [key, value] : fields_) {
    if (EqualsIgnoreCase(key, name)) return value;
  }
  return std::nullopt;
}

std::vector<std::string_view> Headers::Values(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const auto& [key, value] : fields_) {
    if (EqualsIgnoreCase(key, name)) values.push_back(value);
  }
  return values;
}

bool Headers::Has(std::string_view name) const {
  return Get(name).has_value();
}

void Headers::Set(std::string_view name, std::string_view value) {
  // The new field goes to the end of the list, whatever place the old one had. Neither argument
  // may view a field that Del removes here, since both are copied only afterwards.
  Del(name);
  Add(name, value);
}

void Headers::Add(std::string_view name, std::string_view value) {
  fields_.emplace_back(CanonicalHeaderName(name), std::string(value));
}

void Headers::AddRaw(std::string_view name, std::string_view value) {
  fields_.emplace_back(std::string(name), std::string(value));
}

void Headers::Del(std::string_view name) {
  std::erase_if(fields_, [name](const Field& f) { return EqualsIgnoreCase(f.first, name); });
}

}  // namespace http
