#include "ruk/handlers/expiry_info.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace ruk::handlers {

std::chrono::sys_days CalendarDay(const base::DateTime& t) {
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
  // Calendar days lie within a few million of one another, and even the
  // widest 64-bit count would fit the buffer.
  const auto written =
      days_until > 1
          ? fmt::format_to_n(buffer.data(), buffer.size(), "expires in {} days", days_until)
          : fmt::format_to_n(buffer.data(), buffer.size(), "expired {} days ago", -days_until);
  return {buffer.data(), std::min(written.size, buffer.size())};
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
