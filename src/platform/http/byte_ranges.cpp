/*
 * Turns the text of a Range header into start and length pairs that lie inside the content, and
 * formats such a pair for Content-Range. ParseRange walks the comma-separated items once, clamps
 * them to the size and keeps their order. A malformed item ends the parse at once, while one that
 * selects no byte is skipped and remembered, so the verdict on it falls after the loop.
 */
#include "http/byte_ranges.hpp"

#include <fmt/format.h>

#include <charconv>
#include <optional>

#include "http/headers.hpp"

namespace http {
namespace {

// More ranges than this in one request are no real client's need.
constexpr std::size_t kMaxRanges = 100;

std::optional<std::uint64_t> ParseCount(std::string_view digits) {
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range)
    return UINT64_MAX;  // "far past the end" still makes sense
  // Leftover characters fail the whole number, so "12x" is not read as 12.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

RangeRequest Invalid() {
  return {RangeRequest::Outcome::kInvalid, {}};
}

}  // namespace

std::string ByteRange::ContentRange(std::uint64_t size) const {
  return fmt::format("bytes {}-{}/{}", start, start + length - 1, size);
}

RangeRequest ParseRange(std::string_view header, std::uint64_t size) {
  constexpr std::string_view kUnit = "bytes=";
  if (!header.starts_with(kUnit)) return {};  // a unit we do not know is ignored
  std::string_view range_set = header.substr(kUnit.size());

  std::vector<ByteRange> ranges;
  bool any_past_end = false;
  while (!range_set.empty()) {
    const std::size_t comma = range_set.find(',');
    const std::string_view item = TrimBlanks(range_set.substr(0, comma));
    range_set = comma == std::string_view::npos ? std::string_view() : range_set.substr(comma + 1);
    if (item.empty()) continue;
    const std::size_t dash = item.find('-');
    if (dash == std::string_view::npos) return Invalid();
    const std::string_view first = TrimBlanks(item.substr(0, dash));
    const std::string_view last = TrimBlanks(item.substr(dash + 1));

    ByteRange range;
    if (first.empty()) {
      // "-N": the last N bytes.
      const auto suffix = ParseCount(last);
      if (!suffix) return Invalid();
      // "-5000" of 2009 bytes becomes all 2009 of them, from 0.
      range.length = std::min(*suffix, size);
      range.start = size - range.length;
      if (range.length == 0) {
        any_past_end = true;
        continue;
      }
    } else {
      const auto start = ParseCount(first);
      if (!start) return Invalid();
      std::optional<std::uint64_t> end;
      if (!last.empty()) {
        end = ParseCount(last);
        // Checked before the size, so "5-2" is malformed even when 5 lies past the end.
        if (!end || *end < *start) return Invalid();
      }
      if (*start >= size) {
        any_past_end = true;
        continue;
      }
      range.start = *start;
      // The open form "1990-" of 2009 bytes gets end 2008 and so 19 bytes; size - 1 cannot wrap,
      // because start < size here.
      range.length = std::min(end.value_or(size - 1), size - 1) - *start + 1;
    }
    ranges.push_back(range);
    if (ranges.size() > kMaxRanges) return {};
  }
  if (ranges.empty()) {
    if (size == 0) return {};  // some clients send a range with every request
    return any_past_end ? RangeRequest{RangeRequest::Outcome::kUnsatisfiable, {}} : Invalid();
  }
  // Compared before adding, so that the sum cannot wrap for huge files.
  std::uint64_t total = 0;
  for (const ByteRange& range : ranges) {
    // total never exceeds size, so the subtraction cannot wrap. Two ranges of 2000 bytes in 2009
    // leave 9 for the second, and the whole content is sent.
    if (range.length > size - total) return {};
    total += range.length;
  }
  return {RangeRequest::Outcome::kRanges, std::move(ranges)};
}

}  // namespace http
