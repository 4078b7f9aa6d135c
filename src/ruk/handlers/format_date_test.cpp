/*
 * Runs formatDate over a table of times, each with the exact text wanted, and compares the two.
 * The cases sit on both sides of the blank year 1970, on both sides of the step from four-digit to
 * five-digit years, and in zones where the local year and the UTC year differ.
 */
#include "ruk/handlers/format_date.hpp"

#include <gtest/gtest.h>

namespace ruk::handlers {
namespace {

using base::DateTime;

TEST(FormatDateTest, WritesUtcAtWholeSecondsAndLeavesTheZeroTimeAnd1970Blank) {
  // Zone names under Etc count hours west of Greenwich as positive, so the minus sign here means
  // ahead of UTC.
  const base::Zone ten_east = base::FindZone("Etc/GMT-10");  // UTC+10
  const base::Zone five_west = base::FindZone("Etc/GMT+5");  // UTC-5
  // formatDate takes the UTC year for a time with a null zone, so the zoned cases test the local
  // year only if both lookups succeed.
  ASSERT_NE(ten_east, nullptr);
  ASSERT_NE(five_west, nullptr);
  struct Case {
    const char* name;
    DateTime t;
    std::string_view want;
  };
  // The year 10000 is past the fixed four-digit shape and goes through fmt instead, giving 21
  // characters, which fit the 32 of DateBuffer.
  const Case cases[] = {
      {"zero time", DateTime(), ""},
      {"zero time seen from a zone", DateTime().In(ten_east), ""},
      {"no-reminder placeholder", DateTime::FromCivil(1970, 1, 1), ""},
      {"mid 1970", DateTime::FromCivil(1970, 6, 15, 12, 30, 0), ""},
      {"last second of 1970", DateTime::FromCivil(1970, 12, 31, 23, 59, 59), ""},
      {"last second of 1969", DateTime::FromCivil(1969, 12, 31, 23, 59, 59),
       "1969-12-31T23:59:59Z"},
      {"first second of 1971", DateTime::FromCivil(1971, 1, 1), "1971-01-01T00:00:00Z"},
      {"a date from the database", DateTime::FromCivil(2024, 3, 15), "2024-03-15T00:00:00Z"},
      {"fraction dropped, not rounded", DateTime::FromCivil(2024, 3, 15, 10, 20, 30, 999999),
       "2024-03-15T10:20:30Z"},
      {"ten hours east", DateTime::FromCivil(2024, 3, 15, 10, 20, 30, 0, ten_east),
       "2024-03-15T00:20:30Z"},
      {"five hours west, next day in UTC", DateTime::FromCivil(2024, 3, 15, 21, 5, 9, 0, five_west),
       "2024-03-16T02:05:09Z"},
      // The year is read where the value is; the text is written in UTC.
      {"1971 locally, 1970 in UTC", DateTime::FromCivil(1971, 1, 1, 5, 0, 0, 0, ten_east),
       "1970-12-31T19:00:00Z"},
      {"1970 locally, 1971 in UTC", DateTime::FromCivil(1970, 12, 31, 20, 0, 0, 0, five_west), ""},
      {"a year of three digits, padded", DateTime::FromCivil(999, 1, 2, 3, 4, 5),
       "0999-01-02T03:04:05Z"},
      {"a year of five digits", DateTime::FromCivil(10000, 12, 31, 23, 59, 59),
       "10000-12-31T23:59:59Z"},
      {"1969 locally, 1970 in UTC", DateTime::FromCivil(1969, 12, 31, 20, 0, 0, 0, five_west),
       "1970-01-01T01:00:00Z"},
  };
  // The overload returning a string calls the one with a buffer, so each case runs both.
  for (const Case& c : cases) EXPECT_EQ(formatDate(c.t), c.want) << c.name;
}

}  // namespace
}  // namespace ruk::handlers
