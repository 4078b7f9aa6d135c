#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/datetime.hpp"

namespace ruk::handlers {

// Where a quote's last day lies from today, in words and in days.
struct ExpiryInfo {
  // "expires today", "expires tomorrow", "expires in 7 days",
  // "expired yesterday" or "expired 3 days ago".
  std::string relative;
  std::int64_t days_until = 0;  // negative once expired
  std::int64_t days_since = 0;  // always -days_until
};

// Counts whole calendar days from today to the calendar date of
// `valid_until`. Today is the date of `now` in now's zone; the quote's day is
// the date of `valid_until` in its own zone (UTC for values from the
// database), so a time of day on it does not matter.
ExpiryInfo calcExpiryInfo(const base::DateTime& valid_until, const base::DateTime& now);

// The parts of it, for callers that keep the wording elsewhere: the days
// from the date of `now` to the date of `valid_until`, and their wording
// written into `buffer`.
std::int64_t DaysUntil(const base::DateTime& valid_until, const base::DateTime& now);
// The same from `today`, the calendar day of now (CalendarDay), for callers
// that count many quotes from one now: finding the day of a zoned time
// looks its offset up in the zone's rules.
std::chrono::sys_days CalendarDay(const base::DateTime& t);
std::int64_t DaysUntil(const base::DateTime& valid_until, std::chrono::sys_days today);
using WordingBuffer = std::array<char, 48>;
std::string_view ExpiryWording(std::int64_t days_until, WordingBuffer& buffer);

// As above with today taken from the clock, in the process's local zone.
ExpiryInfo calcExpiryInfo(const base::DateTime& valid_until);

}  // namespace ruk::handlers
