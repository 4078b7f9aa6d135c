#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/text_arena.hpp"
#include "mysql/value.hpp"

namespace mysql {

// A type that fills itself from the value a column delivers, as delivered
// (enumerated texts, ...). It sees NULL as the empty value and decides itself
// whether that is acceptable.
template <typename T>
concept Scanner = requires(T& t, const Value& value) {
  { t.Scan(value) } -> std::same_as<base::Result<void>>;
};

// Where one column of a row goes: a field of a known type, seen through a
// type-erased pointer so that scanning is one shared routine rather than code
// generated per record type.
struct Dest {
  enum class Kind : std::uint8_t {
    kInt8,
    kInt32,
    kInt64,
    kBool,
    kDouble,
    kText,
    kTextView,  // a view of the text copied into the result's arena
    kTime,
    kValue,
    kScanner
  };
  using ScanFunc = base::Result<void> (*)(void* target, const Value& value);

  Kind kind;
  void* target;
  // Set for a nullable field: NULL clears it and zeroes the value instead of
  // failing the scan.
  bool* valid = nullptr;
  ScanFunc scan = nullptr;  // kScanner only
  // kTextView only: where the text is kept, for as long as the rows are read.
  base::TextArena* text = nullptr;
};

inline Dest Into(std::int8_t& field) {
  return {Dest::Kind::kInt8, &field};
}
inline Dest Into(std::int32_t& field) {
  return {Dest::Kind::kInt32, &field};
}
inline Dest Into(std::int64_t& field) {
  return {Dest::Kind::kInt64, &field};
}
inline Dest Into(bool& field) {
  return {Dest::Kind::kBool, &field};
}
inline Dest Into(double& field) {
  return {Dest::Kind::kDouble, &field};
}
inline Dest Into(std::string& field) {
  return {Dest::Kind::kText, &field};
}
// A field that views its text: the statement must be run with an arena to
// hold it.
inline Dest Into(std::string_view& field) {
  return {Dest::Kind::kTextView, &field};
}
inline Dest Into(base::DateTime& field) {
  return {Dest::Kind::kTime, &field};
}
inline Dest Into(Value& field) {
  return {Dest::Kind::kValue, &field};
}
template <Scanner T>
Dest Into(T& field) {
  return {Dest::Kind::kScanner, &field, nullptr, [](void* target, const Value& value) {
            return static_cast<T*>(target)->Scan(value);
          }};
}
template <typename T>
requires(!Scanner<T> && requires(T & t) { Into(t); }) Dest Into(Nullable<T>& field) {
  Dest dest = Into(field.value);
  dest.valid = &field.valid;
  return dest;
}

// A type that one column can be scanned into.
template <typename T>
concept Scannable = requires(T& t) {
  { Into(t) } -> std::same_as<Dest>;
};

}  // namespace mysql
