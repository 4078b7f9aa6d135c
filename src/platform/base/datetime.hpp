#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace date {
class time_zone;
}

namespace base {

// A time zone from the host's zone database; null means UTC.
using Zone = const date::time_zone*;

// The process's local zone, as the C library sees it: the zone named by TZ
// when set (TZ set but empty means UTC), else the system's /etc/localtime.
Zone LocalZone();
// A zone by its database name ("Australia/Sydney"); null when unknown.
Zone FindZone(std::string_view name);
std::string ZoneName(Zone zone);

// A calendar reading of an instant in some zone.
struct CivilTime {
  int year = 1;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  std::int64_t microsecond = 0;
  std::chrono::seconds utc_offset{0};
  unsigned weekday = 1;  // 0 = Sunday
};

// An instant, at microsecond resolution, and the zone it is expressed in.
// The default value is the zero time, 0001-01-01 00:00:00 UTC, which is
// distinct from every real time the system handles.
class DateTime {
 public:
  using Micros = std::chrono::sys_time<std::chrono::microseconds>;

  DateTime() = default;
  explicit DateTime(Micros instant, Zone zone = nullptr) : instant_(instant), zone_(zone) {}

  static DateTime Now(Zone zone = LocalZone());
  // The instant at that wall-clock reading in `zone`; a reading that a clock
  // change skips or repeats is taken at the earlier offset.
  static DateTime FromCivil(int year, unsigned month, unsigned day, unsigned hour = 0,
                            unsigned minute = 0, unsigned second = 0, std::int64_t microsecond = 0,
                            Zone zone = nullptr);

  bool IsZero() const { return instant_ == kZeroInstant; }
  Micros Instant() const { return instant_; }
  Zone ZoneOf() const { return zone_; }

  DateTime In(Zone zone) const { return DateTime(instant_, zone); }
  DateTime UTC() const { return DateTime(instant_, nullptr); }
  CivilTime Civil() const;

  friend bool operator==(const DateTime& a, const DateTime& b) { return a.instant_ == b.instant_; }
  friend auto operator<=>(const DateTime& a, const DateTime& b) {
    return a.instant_ <=> b.instant_;
  }

 private:
  static constexpr Micros kZeroInstant{std::chrono::microseconds{-62135596800LL * 1000000}};
  Micros instant_ = kZeroInstant;
  Zone zone_ = nullptr;
};

}  // namespace base
