#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/datetime.hpp"

namespace mysql {

// Raw bytes as the server sent them. Kept apart from text so that a value
// read from a column ("a byte string") can be told from a text parameter.
struct Bytes {
  std::string data;
  friend bool operator==(const Bytes&, const Bytes&) = default;
};

// The untyped value handed to and from the client unconverted: NULL (the
// empty alternative), an integer, a float, a boolean, a text, a byte string
// or a date-time. Columns arrive as integers, floats, byte strings (text,
// decimals and everything else) or date-times, never as text or booleans;
// those two exist for parameters.
using Value = std::variant<std::monostate, std::int64_t, std::uint64_t, double, bool, std::string,
                           Bytes, base::DateTime>;

// The name of the value's type as the client reports it in messages; "<nil>"
// for NULL.
std::string_view TypeName(const Value& value);

// A value that may be SQL NULL. A clear `valid` flag means NULL whatever
// `value` holds; a NULL read from the database also resets `value` to zero.
template <typename T>
struct Nullable {
  T value{};
  bool valid = false;
  friend bool operator==(const Nullable&, const Nullable&) = default;
};

using NullString = Nullable<std::string>;
using NullInt32 = Nullable<std::int32_t>;
using NullInt64 = Nullable<std::int64_t>;
using NullBool = Nullable<bool>;
using NullTime = Nullable<base::DateTime>;

// A type that turns itself into a parameter value (enumerated texts, ...).
template <typename T>
concept Valuer = requires(const T& t) {
  { t.ToValue() } -> std::same_as<Value>;
};

// Parameter conversions: every plain type the statements bind. Integers go
// as 64-bit integers, booleans as 1 or 0, texts as texts; a date-time is
// written as its UTC wall-clock time when the statement runs.
inline Value ToValue(const Value& value) {
  return value;
}
inline Value ToValue(bool value) {
  return value;
}
template <std::integral T>
requires(!std::same_as<T, bool>) Value ToValue(T value) {
  if constexpr (std::is_signed_v<T>) {
    return static_cast<std::int64_t>(value);
  } else {
    return static_cast<std::uint64_t>(value);
  }
}
inline Value ToValue(double value) {
  return value;
}
inline Value ToValue(const std::string& value) {
  return value;
}
inline Value ToValue(std::string_view value) {
  return std::string(value);
}
inline Value ToValue(const char* value) {
  return std::string(value);
}
inline Value ToValue(const Bytes& value) {
  return value;
}
inline Value ToValue(const base::DateTime& value) {
  return value;
}
template <Valuer T>
Value ToValue(const T& value) {
  return value.ToValue();
}
template <typename T>
Value ToValue(const Nullable<T>& value) {
  return value.valid ? ToValue(value.value) : Value();
}

// A type that can be bound to one `?` marker.
template <typename T>
concept Bindable = requires(const T& t) {
  { ToValue(t) } -> std::same_as<Value>;
};

// Parameter values in marker order, for a direct call of the handle.
template <Bindable... T>
std::array<Value, sizeof...(T)> Args(const T&... values) {
  return {ToValue(values)...};
}

}  // namespace mysql
