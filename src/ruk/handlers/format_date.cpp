#include "ruk/handlers/format_date.hpp"

#include <fmt/format.h>

namespace ruk::handlers {

std::string formatDate(const base::DateTime& t) {
  if (t.IsZero() || t.Civil().year == 1970) return "";
  const base::CivilTime utc = t.UTC().Civil();
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.year, utc.month, utc.day, utc.hour,
                     utc.minute, utc.second);
}

}  // namespace ruk::handlers
