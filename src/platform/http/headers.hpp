#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.hpp"

namespace http {

// Header fields in the order they were added. Names compare without regard
// to case; names given to Set and Add are stored in canonical form
// ("content-type" becomes "Content-Type").
class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  // The first value of `name`, or nothing.
  std::optional<std::string_view> Get(std::string_view name) const;
  std::vector<std::string_view> Values(std::string_view name) const;
  bool Has(std::string_view name) const;

  // Replaces every value of `name` with `value`.
  void Set(std::string_view name, std::string_view value);
  void Add(std::string_view name, std::string_view value);
  void Del(std::string_view name);
  // Adds as received, without canonicalising the name.
  void AddRaw(std::string_view name, std::string_view value);

  const std::vector<Field>& Fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }

 private:
  std::vector<Field> fields_;
};

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// A value without the blanks and tabs around it, as header values are read.
using base::ascii::TrimBlanks;
std::string CanonicalHeaderName(std::string_view name);

// True when the comma-separated header value holds `token` (any case),
// as in "Connection: keep-alive, Upgrade".
bool HasToken(std::string_view value, std::string_view token);

}  // namespace http
