/*
 * Pins down how the days to a quote's expiry are counted and worded. Most cases go through
 * ExpectCases with a fixed now, so the results do not depend on the clock. They vary the time of
 * day, the zone of now, the zone of the validity and daylight saving, which must not change a
 * count of calendar dates. The wording is also tested alone at the limits of its type, and one
 * last test reads the real clock.
 */
#include "ruk/handlers/expiry_info.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

namespace ruk::handlers {
namespace {

using base::DateTime;

struct Case {
  const char* name;
  DateTime valid_until;
  std::string_view relative;
  std::int64_t days_until;
};

// Runs all cases against one now. The checks do not stop at a failure, so the name printed with
// each tells which case it was.
void ExpectCases(const DateTime& now, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    const ExpiryInfo info = calcExpiryInfo(c.valid_until, now);
    EXPECT_EQ(info.relative, c.relative) << c.name;
    EXPECT_EQ(info.days_until, c.days_until) << c.name;
    EXPECT_EQ(info.days_since, -c.days_until) << c.name;
  }
}

// Dates as the database gives them: midnight UTC.
DateTime Day(int year, unsigned month, unsigned day) {
  return DateTime::FromCivil(year, month, day);
}

TEST(CalcExpiryInfoTest, InUtcCountsCalendarDaysWhateverTheTimeOfDay) {
  // Early, midday and the last microsecond of 15 March 2024: the same day.
  for (const DateTime now :
       {DateTime::FromCivil(2024, 3, 15), DateTime::FromCivil(2024, 3, 15, 13, 45, 10),
        DateTime::FromCivil(2024, 3, 15, 23, 59, 59, 999999)}) {
    // Counts across months can be checked by hand: to 1 April it is 16 days left in March and 1
    // more, 17. Back to 15 January it is 15 days of March, 29 of February and 16 of January, 60.
    ExpectCases(now, {
                         {"today", Day(2024, 3, 15), "expires today", 0},
                         {"tomorrow", Day(2024, 3, 16), "expires tomorrow", 1},
                         {"in 2 days", Day(2024, 3, 17), "expires in 2 days", 2},
                         {"in 7 days", Day(2024, 3, 22), "expires in 7 days", 7},
                         {"next month", Day(2024, 4, 1), "expires in 17 days", 17},
                         {"yesterday", Day(2024, 3, 14), "expired yesterday", -1},
                         {"3 days ago", Day(2024, 3, 12), "expired 3 days ago", -3},
                         // 2024 is a leap year: 29 days in February.
                         {"60 days ago", Day(2024, 1, 15), "expired 60 days ago", -60},
                         {"today at 18:30", DateTime::FromCivil(2024, 3, 15, 18, 30, 0),
                          "expires today", 0},
                         {"tomorrow at 18:30", DateTime::FromCivil(2024, 3, 16, 18, 30, 0),
                          "expires tomorrow", 1},
                         {"yesterday at 18:30", DateTime::FromCivil(2024, 3, 14, 18, 30, 0),
                          "expired yesterday", -1},
                     });
  }
}

TEST(CalcExpiryInfoTest, TodayIsTheLocalDateAndTheQuotesDayIsItsStoredDate) {
  // The Etc zones carry the opposite sign to the usual notation: "GMT-10" lies ten hours ahead of
  // UTC.
  const base::Zone ten_east = base::FindZone("Etc/GMT-10");  // UTC+10
  const base::Zone five_west = base::FindZone("Etc/GMT+5");  // UTC-5
  // CalendarDay reads a time without a zone in UTC, so going on with a null zone would no longer
  // test the offset.
  ASSERT_NE(ten_east, nullptr);
  ASSERT_NE(five_west, nullptr);

  // 08:00 on the 15th ten hours east is still the 14th in UTC.
  ExpectCases(DateTime::FromCivil(2024, 3, 15, 8, 0, 0, 0, ten_east),
              {
                  {"yesterday", Day(2024, 3, 14), "expired yesterday", -1},
                  {"3 days ago", Day(2024, 3, 12), "expired 3 days ago", -3},
                  {"today", Day(2024, 3, 15), "expires today", 0},
                  {"tomorrow", Day(2024, 3, 16), "expires tomorrow", 1},
              });
  // 21:00 on the 15th five hours west is already the 16th in UTC.
  ExpectCases(DateTime::FromCivil(2024, 3, 15, 21, 0, 0, 0, five_west),
              {
                  {"today", Day(2024, 3, 15), "expires today", 0},
                  {"tomorrow", Day(2024, 3, 16), "expires tomorrow", 1},
                  {"in 7 days", Day(2024, 3, 22), "expires in 7 days", 7},
                  {"yesterday", Day(2024, 3, 14), "expired yesterday", -1},
              });
}

TEST(CalcExpiryInfoTest, AValidityInAnotherZoneCountsByItsOwnDate) {
  const base::Zone ten_east = base::FindZone("Etc/GMT-10");
  ASSERT_NE(ten_east, nullptr);
  // Read in UTC, both validities below would count a day less: the first falls at 14:30 on the
  // 15th, the second at 23:00 on the 14th.
  const DateTime now = DateTime::FromCivil(2024, 3, 15, 12, 0, 0);  // UTC
  ExpectCases(now,
              {
                  // 14:30 on the 15th in UTC, but the 16th where it was written.
                  {"16th, ten hours east", DateTime::FromCivil(2024, 3, 16, 0, 30, 0, 0, ten_east),
                   "expires tomorrow", 1},
                  {"15th, ten hours east", DateTime::FromCivil(2024, 3, 15, 9, 0, 0, 0, ten_east),
                   "expires today", 0},
              });
}

// From midnight to midnight in Sydney the week in October has only 167 hours, which whole days of
// 24 hours would count as 6. Subtracting dates gives 7.
TEST(CalcExpiryInfoTest, AWeekAcrossADaylightSavingChangeIsSevenDays) {
  const base::Zone sydney = base::FindZone("Australia/Sydney");
  ASSERT_NE(sydney, nullptr);
  // Clocks in Sydney go forward on 6 October 2024 and back on 7 April 2024.
  ExpectCases(DateTime::FromCivil(2024, 10, 3, 9, 0, 0, 0, sydney),
              {
                  {"UTC date", Day(2024, 10, 10), "expires in 7 days", 7},
                  {"Sydney date", DateTime::FromCivil(2024, 10, 10, 0, 0, 0, 0, sydney),
                   "expires in 7 days", 7},
              });
  // The other direction: this week holds the hour gained in April, 169 hours in all, and lies in
  // the past.
  ExpectCases(DateTime::FromCivil(2024, 4, 10, 0, 0, 0, 0, sydney),
              {
                  {"Sydney date", DateTime::FromCivil(2024, 4, 3, 0, 0, 0, 0, sydney),
                   "expired 7 days ago", -7},
              });
}

// The wording of any count of days, to the widest a 64-bit count holds.
TEST(ExpiryWordingTest, WordsEveryCount) {
  // 0, 1 and -1 have fixed wordings, so 2 and -2 are the first counts put together from parts. The
  // smallest value has no positive counterpart in 64 signed bits, which is why its size is taken
  // as unsigned. Its wording is the longest here, 36 characters in a buffer of 48.
  const std::pair<std::int64_t, std::string_view> cases[] = {
      {0, "expires today"},
      {1, "expires tomorrow"},
      {-1, "expired yesterday"},
      {2, "expires in 2 days"},
      {-2, "expired 2 days ago"},
      {1000000, "expires in 1000000 days"},
      {std::numeric_limits<std::int64_t>::max(), "expires in 9223372036854775807 days"},
      {std::numeric_limits<std::int64_t>::min(), "expired 9223372036854775808 days ago"},
  };
  for (const auto& [days, wording] : cases) {
    // The wording of a larger count points into this buffer, so it has to be compared while the
    // buffer is still in scope.
    WordingBuffer buffer;
    EXPECT_EQ(ExpiryWording(days, buffer), wording) << days;
  }
}

TEST(CalcExpiryInfoTest, WithoutANowCountsFromTodayInTheLocalZone) {
  // Repeated in the unlikely case the local date turns over between the
  // readings of the clock.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DateTime before = DateTime::Now(base::LocalZone());
    const base::CivilTime today = before.Civil();
    // The day is added to the instant, not to the day number, so the last day of a month leads to
    // the first of the next.
    const DateTime tomorrow(DateTime::FromCivil(today.year, today.month, today.day).Instant() +
                            std::chrono::days(1));
    const ExpiryInfo info = calcExpiryInfo(tomorrow);
    // calcExpiryInfo reads the clock itself. If midnight passed since the first reading, it may
    // have counted from the new day, so the result is dropped and the attempt repeated.
    if (DateTime::Now(base::LocalZone()).Civil().day != today.day) continue;
    EXPECT_EQ(info.relative, "expires tomorrow") << base::ZoneName(base::LocalZone());
    EXPECT_EQ(info.days_until, 1);
    return;
  }
  // Reached only when the date changed during both attempts, as a completed check returns from the
  // loop.
  FAIL() << "the local date kept changing";
}

}  // namespace
}  // namespace ruk::handlers
