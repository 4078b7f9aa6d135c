/*
 * Turns written wall-clock text into instants and instants back into text, so a test can state and
 * compare times readably.
 */
#include "cron/test_time.hpp"

#include <date/date.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace cron::test_time {

Instant At(std::string_view text) {
  std::istringstream in{std::string(text)};
  Instant instant;
  in >> date::parse("%F %T %Ez", instant);
  if (in.fail()) throw std::invalid_argument("not a time: " + std::string(text));
  return instant;
}

std::string Local(Instant instant, base::Zone zone) {
  const base::CivilTime civil = base::DateTime(instant, zone).Civil();
  std::string text = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", civil.year, civil.month,
                                 civil.day, civil.hour, civil.minute, civil.second);
  if (civil.microsecond != 0) text += fmt::format(".{:06}", civil.microsecond);
  const auto offset = std::chrono::duration_cast<std::chrono::minutes>(civil.utc_offset).count();
  // The sign is printed apart, so both parts must be non-negative: an offset of -570 minutes gives
  // "-09:30".
  const auto magnitude = offset < 0 ? -offset : offset;
  text += fmt::format(" {}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return text;
}

base::Zone Sydney() {
  const base::Zone zone = base::FindZone("Australia/Sydney");
  // EXPECT records the failure without stopping, so the caller still gets the null zone.
  EXPECT_NE(zone, nullptr) << "the host's zone database lacks Australia/Sydney";
  return zone;
}

}  // namespace cron::test_time
