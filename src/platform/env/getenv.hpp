#pragma once

#include <string>
#include <string_view>

namespace env {

// The value of the process environment variable `key`, or `default_value`
// when it is unset or set to the empty string. Deployments commonly blank a
// variable to mean "use the default", so empty counts as unset; any other
// value, blanks included, comes back untouched.
std::string getEnv(std::string_view key, std::string_view default_value);

}  // namespace env
