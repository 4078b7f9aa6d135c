/*
 * Converts between instants and calendar readings, using the date library's zone database for
 * offsets and a null zone for UTC. FromCivil turns a local reading into an instant, and Civil does
 * the reverse. Failed zone lookups end as null here, so the library's exceptions don't reach
 * callers.
 */
#include "base/datetime.hpp"

#include <date/tz.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace base {
namespace {

Zone LoadLocalZone() {
  const char* tz = std::getenv("TZ");
  if (tz != nullptr) {
    std::string_view name(tz);
    // TZ may carry a leading colon, as in ":Australia/Sydney"; the database knows the name without
    // it.
    if (name.starts_with(':')) name.remove_prefix(1);
    if (name.empty() || name == "UTC") return nullptr;
    if (Zone zone = FindZone(name)) return zone;
    return nullptr;  // the C library falls back to UTC for an unknown TZ as well
  }
  try {
    return date::current_zone();
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

Zone LocalZone() {
  // Looked up once, on first use; a later change to TZ in the same process has no effect.
  static const Zone zone = LoadLocalZone();
  return zone;
}

Zone FindZone(std::string_view name) {
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::string ZoneName(Zone zone) {
  return zone ? std::string(zone->name()) : "UTC";
}

DateTime DateTime::Now(Zone zone) {
  return DateTime(
      std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()),
      zone);
}

DateTime DateTime::FromCivil(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                             unsigned second, std::int64_t microsecond, Zone zone) {
  using namespace std::chrono;
  const auto days = date::local_days(date::year(year) / date::month(month) / date::day(day));
  const auto local = date::local_time<microseconds>(days) + hours(hour) + minutes(minute) +
                     seconds(second) + microseconds(microsecond);
  if (zone == nullptr) return DateTime(Micros(local.time_since_epoch()), nullptr);
  // In a repeated hour this picks the first pass: 02:30 on 5 April 2026 in Sydney is read at +11,
  // giving 15:30 UTC the day before.
  return DateTime(zone->to_sys(local, date::choose::earliest), zone);
}

CivilTime DateTime::Civil() const {
  using namespace std::chrono;
  seconds offset{0};
  if (zone_ != nullptr) offset = zone_->get_info(instant_).offset;
  const auto local = instant_ + offset;
  // Rounding down rather than towards zero puts instants before 1970 on the right day and keeps
  // the remainder non-negative for the unsigned cast below.
  const sys_days day = floor<days>(local);
  const year_month_day date(day);
  // The time of day by plain division: dates are read a few times for every
  // listed quote.
  const auto micros = static_cast<std::uint64_t>((local - day).count());
  CivilTime civil;
  civil.year = static_cast<int>(date.year());
  civil.month = static_cast<unsigned>(date.month());
  civil.day = static_cast<unsigned>(date.day());
  // For 08:30 micros is 30,600,000,000: the hour is 8, and 510 whole minutes modulo 60 leave 30.
  civil.hour = static_cast<unsigned>(micros / 3'600'000'000);
  civil.minute = static_cast<unsigned>(micros / 60'000'000 % 60);
  civil.second = static_cast<unsigned>(micros / 1'000'000 % 60);
  civil.microsecond = static_cast<std::int64_t>(micros % 1'000'000);
  civil.utc_offset = offset;
  civil.weekday = weekday(day).c_encoding();
  return civil;
}

}  // namespace base
