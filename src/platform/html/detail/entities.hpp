#pragma once

#include <string>
#include <string_view>

namespace html::detail {

// Decodes the character references a browser decodes in an attribute value:
// numeric ones and the named ones that matter to the languages embedded in
// attributes (quotes, brackets, ampersand, punctuation of JS, CSS and URLs).
// Others are left as they are.
std::string DecodeEntities(std::string_view s);

}  // namespace html::detail
