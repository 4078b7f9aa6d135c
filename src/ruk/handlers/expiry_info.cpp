#include "ruk/handlers/expiry_info.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>
#include <tuple>

namespace ruk::handlers {

std::chrono::sys_days CalendarDay(const base::DateTime& t) {
  // A time without a zone, as the database gives, is read in UTC.
  if (t.ZoneOf() == nullptr) return std::chrono::floor<std::chrono::days>(t.Instant());
  const base::CivilTime civil = t.Civil();
  return std::chrono::year_month_day(std::chrono::year(civil.year), std::chrono::month(civil.month),
                                     std::chrono::day(civil.day));
}

// The two days are compared as dates, not as the instants of their
// midnights: the quote's day is a UTC date while today is local, so their
// midnights lie the zone's offset apart. Counted in hours between them, ten
// hours east of UTC a quote that expired yesterday would read "expired
// today", five hours west one whose last day is today would read as expired,
// and a week spanning a daylight-saving change could count six days.
std::int64_t DaysUntil(const base::DateTime& valid_until, const base::DateTime& now) {
  return DaysUntil(valid_until, CalendarDay(now));
}

std::int64_t DaysUntil(const base::DateTime& valid_until, std::chrono::sys_days today) {
  return (CalendarDay(valid_until) - today).count();
}

std::string_view ExpiryWording(std::int64_t days_until, WordingBuffer& buffer) {
  if (days_until == 0) return "expires today";
  if (days_until == 1) return "expires tomorrow";
  if (days_until == -1) return "expired yesterday";
  // Put together by hand, as a page words every quote's expiry. The count
  // is taken as unsigned so that even the most negative one has a size.
  const bool ahead = days_until > 1;
  const std::uint64_t days =
      ahead ? static_cast<std::uint64_t>(days_until) : 0 - static_cast<std::uint64_t>(days_until);
  const std::string_view before = ahead ? "expires in " : "expired ";
  const std::string_view after = ahead ? " days" : " days ago";
  static_assert(std::tuple_size_v<WordingBuffer> >= sizeof "expires in  days ago" + 20);
  char* const start = buffer.data();
  char* p = std::copy(before.begin(), before.end(), start);
  p = std::to_chars(p, start + buffer.size(), days).ptr;
  p = std::copy(after.begin(), after.end(), p);
  return {start, static_cast<std::size_t>(p - start)};
}

ExpiryInfo calcExpiryInfo(const base::DateTime& valid_until, const base::DateTime& now) {
  const std::int64_t days_until = DaysUntil(valid_until, now);
  WordingBuffer buffer;
  return ExpiryInfo{.relative = std::string(ExpiryWording(days_until, buffer)),
                    .days_until = days_until,
                    .days_since = -days_until};
}

ExpiryInfo calcExpiryInfo(const base::DateTime& valid_until) {
  return calcExpiryInfo(valid_until, base::DateTime::Now(base::LocalZone()));
}

}  // namespace ruk::handlers
