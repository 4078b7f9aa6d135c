#pragma once

// What the fuzz targets share: a property check that stops the process at
// once, so that libFuzzer keeps the input that broke it (and a corpus replay
// fails), and a way to cut one input into the several values an entry point
// takes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

// Stops on a violated property with the condition and its place, whatever
// the build type: the check is the point of the target, not a debugging aid.
#define FUZZ_CHECK(condition)                                                                 \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "%s:%d: property violated: %s\n", __FILE__, __LINE__, #condition); \
      __builtin_trap();                                                                       \
    }                                                                                         \
  } while (0)

namespace fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The pieces of `input` between `separator` bytes; the last piece takes the
// rest once `max_pieces` are reached, so every byte belongs to some piece.
inline std::vector<std::string_view> Split(std::string_view input, char separator,
                                           std::size_t max_pieces = SIZE_MAX) {
  std::vector<std::string_view> pieces;
  while (pieces.size() + 1 < max_pieces) {
    const std::size_t at = input.find(separator);
    if (at == std::string_view::npos) break;
    pieces.push_back(input.substr(0, at));
    input.remove_prefix(at + 1);
  }
  pieces.push_back(input);
  return pieces;
}

}  // namespace fuzz
