/*
 * Checks the zero time, readings in UTC and in a zone with daylight saving, and zone lookup.
 * Sydney serves as the example because its offset moves between +10 and +11, so a fixed offset
 * would fail some case. These tests need a zone database on the host.
 */
#include "base/datetime.hpp"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(DateTimeTest, ZeroTimeIsYearOneUtcAndDistinct) {
  const DateTime zero;
  EXPECT_TRUE(zero.IsZero());
  const CivilTime civil = zero.Civil();
  EXPECT_EQ(civil.year, 1);
  EXPECT_EQ(civil.month, 1u);
  EXPECT_EQ(civil.day, 1u);
  EXPECT_EQ(civil.hour, 0u);
  // The default value is a fixed count of microseconds; this ties it to the calendar arithmetic.
  EXPECT_EQ(DateTime::FromCivil(1, 1, 1), zero);
  EXPECT_FALSE(DateTime::FromCivil(1970, 1, 1).IsZero());
  EXPECT_FALSE(DateTime::Now().IsZero());
}

TEST(DateTimeTest, CivilReadingsFollowTheZoneIncludingDaylightSaving) {
  const Zone sydney = FindZone("Australia/Sydney");
  ASSERT_NE(sydney, nullptr);
  struct Case {
    DateTime utc;
    unsigned day, hour;
    long offset_hours;
  };
  const Case cases[] = {
      {DateTime::FromCivil(2026, 7, 1, 0, 0, 0), 1, 10, 10},    // winter: +10
      {DateTime::FromCivil(2026, 1, 1, 0, 0, 0), 1, 11, 11},    // summer: +11
      {DateTime::FromCivil(2026, 12, 31, 20, 0, 0), 1, 7, 11},  // next day, next year
  };
  // Each instant is made in UTC and only read in Sydney: 20:00 on 31 December plus 11 hours is
  // 07:00 on 1 January.
  for (const Case& c : cases) {
    const CivilTime local = c.utc.In(sydney).Civil();
    EXPECT_EQ(local.day, c.day);
    EXPECT_EQ(local.hour, c.hour);
    EXPECT_EQ(local.utc_offset, std::chrono::hours(c.offset_hours));
  }
  EXPECT_EQ(DateTime::FromCivil(2026, 12, 31, 20, 0, 0).In(sydney).Civil().year, 2027);
}

TEST(DateTimeTest, FromCivilInAZoneRoundTripsAndTakesTheEarlierOffsetInRepeatedHours) {
  const Zone sydney = FindZone("Australia/Sydney");
  ASSERT_NE(sydney, nullptr);
  const DateTime eight = DateTime::FromCivil(2026, 10, 4, 8, 0, 0, 0, sydney);
  EXPECT_EQ(eight.Civil().hour, 8u);
  // 08:00 less 11 hours is 21:00 on the previous day.
  EXPECT_EQ(eight.UTC().Civil().hour, 21u);  // +11 on the day clocks go forward
  // 02:30 on 5 April 2026 happens twice in Sydney; the first one is at +11.
  const DateTime repeated = DateTime::FromCivil(2026, 4, 5, 2, 30, 0, 0, sydney);
  // 02:30 at +11 is 15:30 UTC; the second pass, at +10, would give 16:30.
  EXPECT_EQ(repeated.UTC().Civil().hour, 15u);
  EXPECT_EQ(repeated.UTC().Civil().day, 4u);
}

TEST(DateTimeTest, ZoneNamesAndUnknownZones) {
  EXPECT_EQ(ZoneName(nullptr), "UTC");
  EXPECT_EQ(ZoneName(FindZone("Australia/Sydney")), "Australia/Sydney");
  EXPECT_EQ(FindZone("Nowhere/Atlantis"), nullptr);
}

}  // namespace
}  // namespace base
