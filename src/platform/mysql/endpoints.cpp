/*
 * Turns a comma-separated list of database hosts into endpoints, in the order given. Each entry is
 * trimmed, split into host and port and checked; one without a port takes the default. The first
 * bad entry fails the whole list.
 */
#include "mysql/endpoints.hpp"

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/port.hpp"

namespace mysql {
namespace {

base::Result<unsigned> PortOf(std::string_view text) {
  const auto port = base::ParsePort(text);
  if (!port) return base::Fail(fmt::format("invalid port {:?} in database address", text));
  return *port;
}

base::Result<Endpoint> ParseEndpoint(std::string_view entry, std::string_view default_port) {
  std::string_view host = entry;
  std::string_view port = default_port;
  if (entry.starts_with('[')) {
    const std::size_t close = entry.find(']');
    if (close == std::string_view::npos) {
      return base::Fail(fmt::format("invalid database address {:?}", entry));
    }
    // For "[::1]:3307" the bracket closes at index 4, so the host is "::1" and the rest ":3307".
    host = entry.substr(1, close - 1);
    const std::string_view rest = entry.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':'))
        return base::Fail(fmt::format("invalid database address {:?}", entry));
      port = rest.substr(1);
    }
  } else if (const std::size_t colon = entry.find(':');
             colon != std::string_view::npos &&
             entry.find(':', colon + 1) == std::string_view::npos) {
    // One colon: host:port. More than one: an IPv6 address on its own.
    host = entry.substr(0, colon);
    // "db1:3307" is split here, while "::1" has two colons and stays whole with the default port.
    port = entry.substr(colon + 1);
  }
  // Also catches an empty list entry, as in "a,,b".
  if (host.empty()) return base::Fail(fmt::format("invalid database address {:?}", entry));
  const auto number = PortOf(port);
  if (!number) return base::Fail(number.error());
  return Endpoint{.host = std::string(host), .port = *number};
}

}  // namespace

std::string Endpoint::Name() const {
  // The brackets keep an IPv6 address's own colons apart from the one before the port.
  return host.find(':') != std::string::npos ? fmt::format("[{}]:{}", host, port)
                                             : fmt::format("{}:{}", host, port);
}

base::Result<std::vector<Endpoint>> ParseEndpoints(std::string_view hosts,
                                                   std::string_view default_port) {
  std::vector<Endpoint> endpoints;
  if (base::ascii::TrimBlanks(hosts).empty()) return base::Fail("missing database host");
  while (true) {
    const std::size_t comma = hosts.find(',');
    // Without a comma, `comma` is npos and substr takes all that remains, the last entry.
    const std::string_view entry = base::ascii::TrimBlanks(hosts.substr(0, comma));
    auto endpoint = ParseEndpoint(entry, default_port);
    if (!endpoint) return base::Fail(endpoint.error());
    endpoints.push_back(std::move(*endpoint));
    if (comma == std::string_view::npos) break;
    hosts.remove_prefix(comma + 1);
  }
  return endpoints;
}

}  // namespace mysql
