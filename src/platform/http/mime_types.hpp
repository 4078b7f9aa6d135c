#pragma once

#include <string_view>

namespace http {

// The content type for a file name's extension ("site.css" gives
// "text/css; charset=utf-8"); empty when the extension is not known.
// Extensions match without regard to case.
std::string_view TypeByExtension(std::string_view file_name);

}  // namespace http
