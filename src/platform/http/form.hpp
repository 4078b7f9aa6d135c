#pragma once

// The fields of an HTML form or a query string, as browsers and mail
// programs send them.

#include <optional>
#include <string>
#include <string_view>

namespace http {

// The first value of field `name` in "a=1&b=2" (a query string or an
// application/x-www-form-urlencoded body): "+" is a blank and %XX a byte.
// Nothing when the field is missing or its value is not well escaped.
std::optional<std::string> UrlEncodedValue(std::string_view text, std::string_view name);

// The first value of field `name` in a request body of `content_type`,
// which is application/x-www-form-urlencoded or multipart/form-data (the
// part whose Content-Disposition names it). Nothing for any other type, a
// malformed body or a missing field.
std::optional<std::string> FormValue(std::string_view content_type, std::string_view body,
                                     std::string_view name);

}  // namespace http
