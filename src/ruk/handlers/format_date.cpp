#include "ruk/handlers/format_date.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace ruk::handlers {
namespace {

// Writes `value` as `width` decimal digits ending just before `end`.
void PutDigits(char* end, unsigned value, int width) {
  for (int i = 0; i < width; ++i) {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

std::string formatDate(const base::DateTime& t) {
  DateBuffer buffer;
  return std::string(formatDate(t, buffer));
}

// Every listed quote has two or three dates, so this runs a few hundred
// times a page: the digits are put in place by hand rather than formatted.
std::string_view formatDate(const base::DateTime& t, DateBuffer& buffer) {
  if (t.IsZero()) return {};
  const base::CivilTime utc = t.UTC().Civil();
  const int year = t.ZoneOf() == nullptr ? utc.year : t.Civil().year;
  if (year == 1970) return {};
  char* const p = buffer.data();
  if (utc.year < 0 || utc.year > 9999) {
    const auto written =
        fmt::format_to_n(p, buffer.size(), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.year,
                         utc.month, utc.day, utc.hour, utc.minute, utc.second);
    return {p, std::min(written.size, buffer.size())};
  }
  constexpr std::string_view kShape = "0000-00-00T00:00:00Z";
  kShape.copy(p, kShape.size());
  PutDigits(p + 4, static_cast<unsigned>(utc.year), 4);
  PutDigits(p + 7, utc.month, 2);
  PutDigits(p + 10, utc.day, 2);
  PutDigits(p + 13, utc.hour, 2);
  PutDigits(p + 16, utc.minute, 2);
  PutDigits(p + 19, utc.second, 2);
  return {p, kShape.size()};
}

}  // namespace ruk::handlers
