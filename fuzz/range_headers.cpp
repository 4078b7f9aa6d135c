// Range, If-Range and the conditional headers. The input is a request head
// without its request line: a method on the first line, then "Name: value"
// lines. Every date header value must read as a real instant or not at all;
// every Range value, against several content sizes, gives ranges that lie
// within the content; and the answer ServeContent gives for files on both
// sides of its copy limit is self-consistent: its status is one the headers
// allow, its Content-Length and Content-Range match the body, and each part
// of the body is the file's bytes at the place its header names.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.hpp"
#include "http/byte_ranges.hpp"
#include "http/headers.hpp"
#include "http/http_date.hpp"
#include "http/serve_content.hpp"
#include "http/testing/recording_writer.hpp"
#include "scratch_dir.hpp"

namespace {

// The modification time of every file served: the date of the seeds.
const std::chrono::sys_seconds kModified = std::chrono::sys_days(std::chrono::year(1994) / 11 / 6) +
                                           std::chrono::hours(8) + std::chrono::minutes(49) +
                                           std::chrono::seconds(37);

std::string Pattern(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return data;
}

struct File {
  std::string name;
  std::string content;
  int fd = -1;
};

// Files of no bytes, of some, and of more than ServeContent copies itself.
struct Files {
  fuzz::ScratchDir dir;
  std::array<File, 3> files{File{"empty.txt", ""}, File{"doc.pdf", "%PDF-1.4\n" + Pattern(1991)},
                            File{"big.bin", Pattern(20000)}};

  Files() {
    for (File& file : files) {
      file.fd = ::open(dir.Write(file.name, file.content).c_str(), O_RDONLY | O_CLOEXEC);
      if (file.fd < 0) std::abort();
    }
  }
  ~Files() {
    for (const File& file : files) ::close(file.fd);
  }
};

std::optional<std::uint64_t> Number(std::string_view digits) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

// "bytes FIRST-LAST/SIZE" of a part within `size` bytes, as {first, length}.
std::pair<std::uint64_t, std::uint64_t> ReadContentRange(std::string_view header,
                                                         std::uint64_t size) {
  FUZZ_CHECK(header.starts_with("bytes "));
  header.remove_prefix(6);
  const std::size_t dash = header.find('-');
  const std::size_t slash = header.find('/');
  FUZZ_CHECK(dash != std::string_view::npos && slash != std::string_view::npos && dash < slash);
  const auto first = Number(header.substr(0, dash));
  const auto last = Number(header.substr(dash + 1, slash - dash - 1));
  FUZZ_CHECK(first && last && Number(header.substr(slash + 1)) == size);
  FUZZ_CHECK(*first <= *last && *last < size);
  return {*first, *last - *first + 1};
}

// The largest file there can be is INT64_MAX bytes (off_t).
void CheckRangeSet(std::string_view header) {
  for (const std::uint64_t size :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2000}, std::uint64_t{INT64_MAX}}) {
    const http::RangeRequest request = http::ParseRange(header, size);
    if (request.outcome != http::RangeRequest::Outcome::kRanges) {
      FUZZ_CHECK(request.ranges.empty());
      continue;
    }
    FUZZ_CHECK(!request.ranges.empty() && request.ranges.size() <= 100);
    std::uint64_t total = 0;
    for (const http::ByteRange& range : request.ranges) {
      FUZZ_CHECK(range.length > 0 && range.start < size && range.length <= size - range.start);
      FUZZ_CHECK(range.length <= size - total);
      total += range.length;
      FUZZ_CHECK(ReadContentRange(range.ContentRange(size), size) ==
                 std::make_pair(range.start, range.length));
    }
  }
}

// A date is read from exactly the digits its form has, so the only dashes in
// one are the two of the obsolete "06-Nov-94" form; and what was read writes
// out and reads back as the same instant.
void CheckDate(std::string_view text) {
  const auto date = http::ParseHttpDate(text);
  if (!date) return;
  const bool obsolete_form = text.find("day, ") != std::string_view::npos;
  FUZZ_CHECK(std::ranges::count(text, '-') == (obsolete_form ? 2 : 0));
  FUZZ_CHECK(std::ranges::count(text, '+') == 0);
  // The clock's time points (nanoseconds) span only the years 1678 to 2262;
  // the service writes no date it has read, so the round trip is tried on those.
  using Clock = std::chrono::system_clock;
  if (*date < std::chrono::ceil<std::chrono::seconds>(Clock::time_point::min()) ||
      *date > std::chrono::floor<std::chrono::seconds>(Clock::time_point::max())) {
    return;
  }
  const std::string written = http::FormatHttpDate(*date);
  FUZZ_CHECK(http::ParseHttpDate(written) == date);
  // In the preferred form the text is what we would write, the weekday and a
  // leap second aside (the weekday is not checked; second 60 is the next minute).
  if (text.size() == written.size() && text.substr(23, 2) != "60") {
    FUZZ_CHECK(text.substr(3) == std::string_view(written).substr(3));
  }
}

// The body of a multipart/byteranges answer, part by part.
void CheckParts(std::string_view body, std::string_view boundary, const File& file) {
  const std::string delimiter = "--" + std::string(boundary);
  std::uint64_t total = 0;
  std::size_t parts = 0;
  while (!body.starts_with(delimiter + "--\r\n")) {
    FUZZ_CHECK(body.starts_with(delimiter + "\r\nContent-Range: "));
    body.remove_prefix(delimiter.size() + 17);
    const std::size_t line_end = body.find("\r\n");
    FUZZ_CHECK(line_end != std::string_view::npos);
    const auto [first, length] = ReadContentRange(body.substr(0, line_end), file.content.size());
    const std::size_t head_end = body.find("\r\n\r\n");
    FUZZ_CHECK(head_end != std::string_view::npos);
    body.remove_prefix(head_end + 4);
    FUZZ_CHECK(body.size() >= length + 2);
    FUZZ_CHECK(body.substr(0, length) == std::string_view(file.content).substr(first, length));
    FUZZ_CHECK(body.substr(length, 2) == "\r\n");
    body.remove_prefix(length + 2);
    total += length;
    ++parts;
  }
  FUZZ_CHECK(body == delimiter + "--\r\n");
  FUZZ_CHECK(parts >= 2 && total <= file.content.size());
}

void CheckAnswer(const http::Request& request, const File& file) {
  testing_support::RecordingWriter writer;
  http::ServeContent(writer, request,
                     http::FileContent{.fd = file.fd,
                                       .name = file.name,
                                       .size = file.content.size(),
                                       .modified = kModified,
                                       .bytes = std::nullopt});
  const http::Headers& headers = writer.headers();
  const std::string_view body = writer.body();
  const bool head = request.method == "HEAD";
  const auto length = headers.Get("Content-Length");
  if (length && !head) FUZZ_CHECK(Number(*length) == body.size());

  switch (writer.status()) {
    case 200:
      FUZZ_CHECK(length && Number(*length) == file.content.size());
      FUZZ_CHECK(body == (head ? "" : file.content));
      return;
    case 206: {
      FUZZ_CHECK(request.method == "GET" || head);
      const std::string_view type = headers.Get("Content-Type").value_or("");
      constexpr std::string_view kMultipart = "multipart/byteranges; boundary=";
      if (!type.starts_with(kMultipart)) {
        const auto [first, size] =
            ReadContentRange(headers.Get("Content-Range").value_or(""), file.content.size());
        FUZZ_CHECK(Number(length.value_or("")) == size);
        FUZZ_CHECK(head || body == std::string_view(file.content).substr(first, size));
      } else if (!head) {
        CheckParts(body, type.substr(kMultipart.size()), file);
      }
      FUZZ_CHECK(!head || body.empty());
      return;
    }
    case 304:
      FUZZ_CHECK(body.empty() && !length && !headers.Has("Content-Type"));
      return;
    case 412:
      FUZZ_CHECK(body.empty());
      return;
    case 416:
      if (const auto range = headers.Get("Content-Range")) {
        FUZZ_CHECK(*range == "bytes */" + std::to_string(file.content.size()));
      }
      return;
    default:
      FUZZ_CHECK(false && "a status ServeContent never gives");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Files files;
  const auto lines = fuzz::Split(fuzz::AsText(data, size), '\n');
  http::Request request;
  request.method = std::string(http::TrimBlanks(lines.front()));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = lines[i].substr(0, colon);
    const std::string_view value = http::TrimBlanks(lines[i].substr(colon + 1));
    request.headers.AddRaw(name, value);
    if (http::EqualsIgnoreCase(name, "Range")) CheckRangeSet(value);
    CheckDate(value);
  }
  for (const File& file : files.files) CheckAnswer(request, file);
  return 0;
}
