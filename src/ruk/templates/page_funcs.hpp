#pragma once

// The functions every page template may call by name.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/datetime.hpp"
#include "base/error.hpp"
#include "html/template.hpp"
#include "html/value.hpp"

namespace ruk::templates {

// A time value as its calendar date in its own zone ("2024-03-05"). Text of
// the shape "2024-03-05 14:30:00" (hour of one or two digits, optional
// fraction of a second, nothing after it) as its date; any other text
// unchanged. Other values in their plain text form, null as "<nil>".
std::string formatDate(const html::Value& value);

// The first `n` bytes of `s` followed by "...", or `s` itself when it is no
// longer than `n` bytes. Counts bytes, so the cut may split a character.
base::Result<std::string> truncate(std::string_view s, std::int64_t n);

// "$1234.50": two decimals, an exact half going to the even cent, the sign
// after the dollar, no thousands separators.
std::string formatCurrency(double amount);

// The calendar year of `now` in its own zone. Pages ask for the process's
// local zone, which is what the office reads its clocks in.
int currentYear(const base::DateTime& now = base::DateTime::Now(base::LocalZone()));

// formatDate, truncate, currency (formatCurrency) and currentYear under
// those names, checking what the template hands them.
html::FuncMap PageFuncs();

}  // namespace ruk::templates
