#include "ruk/templates/page_funcs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <span>

#include "base/ascii.hpp"
#include "html/value.hpp"

namespace ruk::templates {
namespace {

using Args = std::span<const html::Value>;

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

using base::ascii::IsDigit;

// Reads a date and time in the text form the database writes them,
// "2024-03-05 14:30:00", and gives its date part, or nothing when the whole
// text is not a real date and time of that shape. The hour may have one
// digit and the seconds a fraction (after a point or a comma); nothing else
// may vary, so that other text passes through untouched.
std::optional<std::string_view> DateOfTimestamp(std::string_view text) {
  std::size_t pos = 0;
  const auto number = [&](std::size_t min_digits, std::size_t max_digits) -> std::optional<int> {
    int value = 0;
    std::size_t count = 0;
    while (count < max_digits && pos < text.size() && IsDigit(text[pos])) {
      value = value * 10 + (text[pos] - '0');
      ++pos;
      ++count;
    }
    if (count < min_digits) return std::nullopt;
    return value;
  };
  const auto literal = [&](char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
  };

  const auto year = number(4, 4);
  if (!year || !literal('-')) return std::nullopt;
  const auto month = number(2, 2);
  if (!month || !literal('-')) return std::nullopt;
  const auto day = number(2, 2);
  if (!day || !literal(' ')) return std::nullopt;
  const auto hour = number(1, 2);
  if (!hour || !literal(':')) return std::nullopt;
  const auto minute = number(2, 2);
  if (!minute || !literal(':')) return std::nullopt;
  const auto second = number(2, 2);
  if (!second) return std::nullopt;
  if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
    const std::size_t fraction = ++pos;
    while (pos < text.size() && IsDigit(text[pos])) ++pos;
    if (pos == fraction) return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;

  if (*month < 1 || *month > 12) return std::nullopt;
  if (*day < 1 || *day > DaysInMonth(*year, *month)) return std::nullopt;
  if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  return text.substr(0, 10);
}

base::Result<void> WantArgs(Args args, std::size_t want) {
  if (args.size() == want) return {};
  return base::Fail(fmt::format("wrong number of arguments: want {}, got {}", want, args.size()));
}

std::unexpected<base::Error> WrongType(std::size_t index, std::string_view want,
                                       const html::Value& got) {
  return base::Fail(
      fmt::format("wrong type for argument {}: want {}, got {}", index + 1, want, got.TypeName()));
}

base::Result<std::string_view> TextArg(Args args, std::size_t index) {
  const html::Value& v = args[index];
  if (v.kind() != html::Kind::kText) return WrongType(index, "text", v);
  return v.Text();
}

base::Result<std::int64_t> IntegerArg(Args args, std::size_t index) {
  const html::Value& v = args[index];
  switch (v.kind()) {
    case html::Kind::kInt:
      return v.Int();
    case html::Kind::kUint: {
      // Anything this large is longer than any text, which is all it is used for.
      constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      return static_cast<std::int64_t>(std::min(v.Uint(), kMax));
    }
    default:
      return WrongType(index, "integer", v);
  }
}

// Integers are accepted too, so that "currency 3" in a template works.
base::Result<double> NumberArg(Args args, std::size_t index) {
  const html::Value& v = args[index];
  switch (v.kind()) {
    case html::Kind::kFloat:
      return v.Float();
    case html::Kind::kInt:
      return static_cast<double>(v.Int());
    case html::Kind::kUint:
      return static_cast<double>(v.Uint());
    default:
      return WrongType(index, "number", v);
  }
}

}  // namespace

std::string formatDate(const html::Value& value) {
  switch (value.kind()) {
    case html::Kind::kTime: {
      const base::CivilTime civil = value.Time().Civil();
      return fmt::format("{:04}-{:02}-{:02}", civil.year, civil.month, civil.day);
    }
    case html::Kind::kText:
      if (const auto date = DateOfTimestamp(value.Text())) return std::string(*date);
      return std::string(value.Text());
    default:
      return html::PrintForm(value);  // null prints as "<nil>"
  }
}

base::Result<std::string> truncate(std::string_view s, std::int64_t n) {
  if (n < 0) return base::Fail(fmt::format("negative length {}", n));
  const auto length = static_cast<std::uint64_t>(n);
  if (length >= s.size()) return std::string(s);
  std::string cut(s.substr(0, length));
  cut += "...";
  return cut;
}

std::string formatCurrency(double amount) {
  // {fmt} rounds the exact binary value, so only true halves such as 0.125
  // meet the tie, and ties go to the even cent.
  return fmt::format("${:.2f}", amount);
}

int currentYear(const base::DateTime& now) {
  return now.Civil().year;
}

html::FuncMap PageFuncs() {
  html::FuncMap funcs;
  funcs.emplace("formatDate", [](Args args) -> base::Result<html::Value> {
    if (auto ok = WantArgs(args, 1); !ok) return std::unexpected(ok.error());
    return html::Value(formatDate(args[0]));
  });
  funcs.emplace("truncate", [](Args args) -> base::Result<html::Value> {
    if (auto ok = WantArgs(args, 2); !ok) return std::unexpected(ok.error());
    const auto s = TextArg(args, 0);
    if (!s) return std::unexpected(s.error());
    const auto n = IntegerArg(args, 1);
    if (!n) return std::unexpected(n.error());
    auto cut = truncate(*s, *n);
    if (!cut) return std::unexpected(cut.error());
    return html::Value(std::move(*cut));
  });
  funcs.emplace("currency", [](Args args) -> base::Result<html::Value> {
    if (auto ok = WantArgs(args, 1); !ok) return std::unexpected(ok.error());
    const auto amount = NumberArg(args, 0);
    if (!amount) return std::unexpected(amount.error());
    return html::Value(formatCurrency(*amount));
  });
  funcs.emplace("currentYear", [](Args args) -> base::Result<html::Value> {
    if (auto ok = WantArgs(args, 0); !ok) return std::unexpected(ok.error());
    return html::Value(currentYear());
  });
  return funcs;
}

}  // namespace ruk::templates
