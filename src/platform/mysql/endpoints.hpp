#pragma once

// The database servers a pool may use, in the order it prefers them.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace mysql {

struct Endpoint {
  std::string host;  // a name, an IPv4 address or an IPv6 address (no brackets)
  unsigned port = 3306;
  // "host:port", with brackets around an IPv6 address.
  std::string Name() const;
};

// The servers of `hosts`: "db1", "db1:3307", "[::1]:3307" or "::1", several
// separated by commas (blanks around each ignored). One without a port has
// `default_port`. Fails on an empty list, an empty entry or a bad port.
base::Result<std::vector<Endpoint>> ParseEndpoints(std::string_view hosts,
                                                   std::string_view default_port);

}  // namespace mysql
