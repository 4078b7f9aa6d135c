#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/datetime.hpp"

namespace ruk::handlers {

// `t` in UTC as RFC 3339 at whole seconds ("2024-03-15T00:20:30Z", fractions
// dropped), or empty for the zero time and for any time in 1970 (read in
// t's own zone). The listings stand in 1970-01-01 UTC for "no reminder yet";
// the whole year is left blank, as no real date of the business lies there.
std::string formatDate(const base::DateTime& t);

// The same text written into `buffer`, without an allocation.
using DateBuffer = std::array<char, 32>;
std::string_view formatDate(const base::DateTime& t, DateBuffer& buffer);

}  // namespace ruk::handlers
