#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace http {

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  // "bytes 0-99/1234"
  std::string ContentRange(std::uint64_t size) const;
};

// What a "Range" header asks of a representation of `size` bytes.
struct RangeRequest {
  enum class Outcome {
    kWhole,          // no usable range: send everything with 200
    kRanges,         // send `ranges` with 206
    kUnsatisfiable,  // 416: no range overlaps the content
    kInvalid,        // 416: the header is malformed
  };
  Outcome outcome = Outcome::kWhole;
  std::vector<ByteRange> ranges;
};

// Reads a "bytes=" range set; other units are ignored. Requests that would make us send more than
// the content itself (overlapping or absurdly many ranges) are answered with the whole content
// instead, as are ranges against empty content.
RangeRequest ParseRange(std::string_view header, std::uint64_t size);

}  // namespace http
