/*
 * Turns time points into HTTP date text and reads three date layouts back. ParseHttpDate tries one
 * layout after another, each with a fresh Reader over the whole text, and checks calendar and
 * clock ranges once at the end. A Reader remembers that it has failed, so the layout functions
 * call it step by step without testing each result and ask Done for the verdict. Values read after
 * a failure mean nothing and are dropped with the rest.
 */
#include "http/http_date.hpp"

#include <date/date.h>
#include <fmt/chrono.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "base/ascii.hpp"

namespace http {
namespace {

constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Consumes text from the front of a date, failing once anything is off.
class Reader {
 public:
  explicit Reader(std::string_view text) : rest_(text) {}

  bool Literal(std::string_view expected) {
    if (!rest_.starts_with(expected)) return Fail();
    rest_.remove_prefix(expected.size());
    return ok_;
  }

  // Exactly `width` digits (a leading blank instead of a zero when `padded`).
  int Number(std::size_t width, bool padded = false) {
    // The comma expression records the failure and yields 0, a mere filler, since Done will then
    // be false.
    if (rest_.size() < width) return Fail(), 0;
    std::string_view digits = rest_.substr(0, width);
    if (padded && digits.starts_with(' ')) digits.remove_prefix(1);
    // Digits alone: from_chars would also take a minus sign ("08:-9:37").
    if (!std::ranges::all_of(digits, base::ascii::IsDigit)) return Fail(), 0;
    int value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return Fail(), 0;
    rest_.remove_prefix(width);
    return value;
  }

  template <std::size_t N>
  int OneOf(const std::array<std::string_view, N>& names) {
    // No name in these tables starts with another one of its table, so the first match is the only
    // one.
    for (std::size_t i = 0; i < N; ++i) {
      if (rest_.starts_with(names[i])) {
        rest_.remove_prefix(names[i].size());
        return static_cast<int>(i);
      }
    }
    return Fail(), 0;
  }

  bool Done() const { return ok_ && rest_.empty(); }

 private:
  bool Fail() { return ok_ = false; }
  std::string_view rest_;
  bool ok_ = true;
};

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

void ReadClock(Reader& in, Fields& f) {
  f.hour = in.Number(2);
  in.Literal(":");
  f.minute = in.Number(2);
  in.Literal(":");
  f.second = in.Number(2);
}

std::optional<Fields> ReadImfFixdate(std::string_view text) {
  Reader in(text);
  Fields f;
  // The weekday must be a known name, but its index is dropped and not compared with the date.
  in.OneOf(kDays);
  in.Literal(", ");
  f.day = in.Number(2);
  in.Literal(" ");
  f.month = in.OneOf(kMonths) + 1;
  in.Literal(" ");
  f.year = in.Number(4);
  in.Literal(" ");
  ReadClock(in, f);
  in.Literal(" GMT");
  return in.Done() ? std::optional(f) : std::nullopt;
}

std::optional<Fields> ReadRfc850(std::string_view text) {
  Reader in(text);
  Fields f;
  in.OneOf(kLongDays);
  in.Literal(", ");
  f.day = in.Number(2);
  in.Literal("-");
  f.month = in.OneOf(kMonths) + 1;
  in.Literal("-");
  const int two_digit_year = in.Number(2);
  // Two-digit years split at 69: "06" gives 2006, "68" gives 2068 and "69" gives 1969.
  f.year = two_digit_year + (two_digit_year < 69 ? 2000 : 1900);
  in.Literal(" ");
  ReadClock(in, f);
  in.Literal(" GMT");
  return in.Done() ? std::optional(f) : std::nullopt;
}

std::optional<Fields> ReadAsctime(std::string_view text) {
  Reader in(text);
  Fields f;
  in.OneOf(kDays);
  in.Literal(" ");
  f.month = in.OneOf(kMonths) + 1;
  in.Literal(" ");
  // Takes both " 2" and "02" as day 2.
  f.day = in.Number(2, /*padded=*/true);
  in.Literal(" ");
  ReadClock(in, f);
  in.Literal(" ");
  f.year = in.Number(4);
  return in.Done() ? std::optional(f) : std::nullopt;
}

}  // namespace

std::string FormatHttpDate(std::chrono::system_clock::time_point when) {
  // Cut to whole seconds because %S can print a fraction for a finer clock; floor also takes times
  // before 1970 down to the earlier second, not towards zero.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
  // %a and %b follow the C locale, which is what HTTP wants.
  return fmt::format("{:%a, %d %b %Y %H:%M:%S} GMT", seconds);
}

std::optional<Seconds> ParseHttpDate(std::string_view text) {
  std::optional<Fields> fields = ReadImfFixdate(text);
  if (!fields) fields = ReadRfc850(text);
  if (!fields) fields = ReadAsctime(text);
  if (!fields) return std::nullopt;
  const auto ymd = date::year(fields->year) / fields->month / fields->day;
  // The numbers were read from digits alone, so the clock needs only upper bounds. Second 60
  // leaves room for a leap second: 23:59:60 comes out as 00:00:00 of the next day. ok() turns down
  // dates such as 30 February.
  if (!ymd.ok() || fields->hour > 23 || fields->minute > 59 || fields->second > 60) {
    return std::nullopt;
  }
  return date::sys_days(ymd) + std::chrono::hours(fields->hour) +
         std::chrono::minutes(fields->minute) + std::chrono::seconds(fields->second);
}

}  // namespace http
