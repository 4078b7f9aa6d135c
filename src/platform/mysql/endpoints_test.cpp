/*
 * Runs ParseEndpoints over a table of server lists and compares the Name() of each endpoint with
 * the expected text.
 */
#include "mysql/endpoints.hpp"

#include <gtest/gtest.h>

namespace mysql {
namespace {

TEST(EndpointsTest, OneOrSeveralServersEachWithItsPortOrTheDefault) {
  struct Case {
    std::string_view hosts;
    std::vector<std::string> names;  // empty: refused
  };
  // Since Name() always writes the port, a default shows up in the result: "::1" comes back as
  // "[::1]:3306". The refused entries cover a port that is missing, not a number or above 65535.
  const Case cases[] = {
      {"localhost", {"localhost:3306"}},
      {"db1.example.net:3307", {"db1.example.net:3307"}},
      {"10.0.0.1:3307, 10.0.0.2 ,10.0.0.3:3309",
       {"10.0.0.1:3307", "10.0.0.2:3306", "10.0.0.3:3309"}},
      {"[::1]:3307,::1,[fd00::2]", {"[::1]:3307", "[::1]:3306", "[fd00::2]:3306"}},
      {"", {}},
      {"db1,,db2", {}},
      {"db1:", {}},
      {"db1:33o6", {}},
      {"db1:70000", {}},
      {"[::1", {}},
      {"[::1]x", {}},
      {":3306", {}},
  };
  for (const Case& c : cases) {
    const auto endpoints = ParseEndpoints(c.hosts, "3306");
    if (c.names.empty()) {
      EXPECT_FALSE(endpoints) << c.hosts;
      continue;
    }
    ASSERT_TRUE(endpoints) << c.hosts << ": " << endpoints.error().message();
    std::vector<std::string> names;
    for (const Endpoint& endpoint : *endpoints) names.push_back(endpoint.Name());
    EXPECT_EQ(names, c.names) << c.hosts;
  }
  // The message quotes only the port part, not the whole entry.
  EXPECT_EQ(ParseEndpoints("db1:33o6", "3306").error().message(),
            "invalid port \"33o6\" in database address");
}

}  // namespace
}  // namespace mysql
