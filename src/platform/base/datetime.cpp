#include "base/datetime.hpp"

#include <date/tz.h>

#include <cstdlib>

namespace base {
namespace {

Zone LoadLocalZone() {
  const char* tz = std::getenv("TZ");
  if (tz != nullptr) {
    std::string_view name(tz);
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
  return DateTime(zone->to_sys(local, date::choose::earliest), zone);
}

CivilTime DateTime::Civil() const {
  using namespace std::chrono;
  seconds offset{0};
  if (zone_ != nullptr) offset = zone_->get_info(instant_).offset;
  const auto local = instant_ + offset;
  const auto days = date::floor<date::days>(local);
  const date::year_month_day ymd(days);
  const date::hh_mm_ss<microseconds> tod(local - days);
  CivilTime civil;
  civil.year = static_cast<int>(ymd.year());
  civil.month = static_cast<unsigned>(ymd.month());
  civil.day = static_cast<unsigned>(ymd.day());
  civil.hour = static_cast<unsigned>(tod.hours().count());
  civil.minute = static_cast<unsigned>(tod.minutes().count());
  civil.second = static_cast<unsigned>(tod.seconds().count());
  civil.microsecond = tod.subseconds().count();
  civil.utc_offset = offset;
  civil.weekday = date::weekday(days).c_encoding();
  return civil;
}

}  // namespace base
