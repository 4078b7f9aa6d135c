/*
 * Answers a request from an open file or from bytes already in memory. Control runs one way
 * through ServeContent: the conditional headers may end it with 304 or 412, then the content type
 * is settled, then the Range header decides between an error, one part, several parts and the
 * whole. The helpers judge one header each and never write; the response's headers collect in the
 * writer and must be complete before WriteHeader, after which only body bytes follow.
 */
#include "http/serve_content.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "http/byte_ranges.hpp"
#include "http/http_date.hpp"
#include "http/mime_types.hpp"
#include "http/sniff.hpp"

namespace http {
namespace {

// Bodies up to this size are read and sent with the header in one write;
// larger ones go from the file to the socket without passing through us.
constexpr std::uint64_t kCopyLimit = 16 * 1024;

// kNone means the header is absent or, for a date, cannot be used, so the next check may decide.
// It differs from kTrue: an If-None-Match that holds keeps If-Modified-Since from being looked at.
enum class Condition { kNone, kTrue, kFalse };

// Zero is the default of FileContent::modified, so a file really dated at the epoch also counts as
// unknown and gets no Last-Modified.
bool Known(std::chrono::sys_seconds modified) {
  return modified.time_since_epoch().count() != 0;
}

bool IsGetOrHead(const Request& request) {
  return request.method == "GET" || request.method == "HEAD";
}

// We send no entity tags, so only "*" can match.
Condition IfMatch(const Request& request) {
  const auto header = request.headers.Get("If-Match");
  if (!header) return Condition::kNone;
  return TrimBlanks(*header) == "*" ? Condition::kTrue : Condition::kFalse;
}

// "*" stands for any current version, and the file exists, so the condition fails. A list of tags
// can never name ours, so it holds.
Condition IfNoneMatch(const Request& request) {
  const auto header = request.headers.Get("If-None-Match");
  if (!header) return Condition::kNone;
  return TrimBlanks(*header) == "*" ? Condition::kFalse : Condition::kTrue;
}

Condition IfUnmodifiedSince(const Request& request, std::chrono::sys_seconds modified) {
  const auto header = request.headers.Get("If-Unmodified-Since");
  if (!header || !Known(modified)) return Condition::kNone;
  const auto since = ParseHttpDate(TrimBlanks(*header));
  if (!since) return Condition::kNone;
  // An equal time passes: a file modified at 08:49:37 satisfies that same second, but 08:49:36
  // gives kFalse and so a 412.
  return modified <= *since ? Condition::kTrue : Condition::kFalse;
}

// Whether a Range header still applies: If-Range names the version the
// client holds, by date (it must be ours exactly) or by entity tag (never ours).
bool RangeStillApplies(const Request& request, std::chrono::sys_seconds modified) {
  const auto header = request.headers.Get("If-Range");
  if (!header) return true;
  const std::string_view value = TrimBlanks(*header);
  if (value.starts_with('"') || value.starts_with("W/\"")) return false;
  const auto date = ParseHttpDate(value);
  // Equality, not <= as in the other date checks: the client will join the new bytes to those it
  // holds, so both must come from the same version. Otherwise the range is ignored and the whole
  // file sent.
  return date && Known(modified) && *date == modified;
}

// Four draws, each padded to eight hex digits, give 32 characters, so a clash with the file's own
// bytes is very unlikely.
std::string RandomBoundary() {
  std::random_device random;
  std::string boundary;
  for (int i = 0; i < 4; ++i) boundary += fmt::format("{:08x}", random());
  return boundary;
}

// ServeContent counts the size of this string into Content-Length, so what it sends must be this
// very string. The empty line at the end separates the part's fields from its data.
std::string PartHeader(std::string_view boundary, const ByteRange& range, std::uint64_t size,
                       std::string_view content_type) {
  std::string header =
      fmt::format("--{}\r\nContent-Range: {}\r\n", boundary, range.ContentRange(size));
  if (!content_type.empty()) header += fmt::format("Content-Type: {}\r\n", content_type);
  header += "\r\n";
  return header;
}

base::Result<void> WriteRange(ResponseWriter& writer, const FileContent& file, std::uint64_t offset,
                              std::uint64_t length) {
  // substr throws for an offset past the end and clips a length past it, so `file.size` has to
  // equal the size of `bytes`.
  if (file.bytes) return writer.Write(file.bytes->substr(offset, length));
  const int fd = file.fd;
  if (length > kCopyLimit) return writer.WriteFile(fd, offset, length);
  std::string data(length, '\0');
  std::size_t filled = 0;
  // pread may give fewer bytes than asked, so the loop goes on from `filled`. It reads at an
  // explicit offset and leaves the descriptor's own position alone.
  while (filled < length) {
    const ssize_t got =
        ::pread(fd, data.data() + filled, length - filled, static_cast<off_t>(offset + filled));
    // Zero means the file is now shorter than its stated size, and going on would loop for ever; a
    // negative result must not reach the cast below.
    if (got <= 0) return base::Fail("read: file ended early");
    filled += static_cast<std::size_t>(got);
  }
  return writer.Write(data);
}

// Looks at no more than the first kSniffLength bytes. An empty file or a failed read is no error
// here: the detector is given empty input.
std::string SniffFile(const FileContent& file) {
  if (file.bytes) return std::string(DetectContentType(file.bytes->substr(0, kSniffLength)));
  std::string head(std::min<std::uint64_t>(file.size, kSniffLength), '\0');
  const ssize_t got = head.empty() ? 0 : ::pread(file.fd, head.data(), head.size(), 0);
  head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return std::string(DetectContentType(head));
}

}  // namespace

// Every doubt (no header, another method, an unknown time, an unreadable date) gives false, so the
// content is sent rather than withheld.
bool NotModifiedSince(const Request& request, std::chrono::sys_seconds modified) {
  const auto header = request.headers.Get("If-Modified-Since");
  if (!header || !IsGetOrHead(request) || !Known(modified)) return false;
  const auto since = ParseHttpDate(TrimBlanks(*header));
  return since && modified <= *since;
}

void WriteNotModified(ResponseWriter& writer) {
  Headers& headers = writer.Header();
  headers.Del("Content-Type");
  headers.Del("Content-Length");
  headers.Del("Content-Encoding");
  writer.WriteHeader(304);
}

// A Content-Type already set on the writer wins over the extension and sniffing. The header must
// not have been written yet.
void ServeContent(ResponseWriter& writer, const Request& request, const FileContent& file) {
  Headers& headers = writer.Header();
  if (Known(file.modified)) headers.Set("Last-Modified", FormatHttpDate(file.modified));

  // The order of the checks follows RFC 9110, section 13.2.2.
  Condition precondition = IfMatch(request);
  if (precondition == Condition::kNone) precondition = IfUnmodifiedSince(request, file.modified);
  if (precondition == Condition::kFalse) return writer.WriteHeader(412);
  const Condition none_match = IfNoneMatch(request);
  if (none_match == Condition::kFalse) {
    return IsGetOrHead(request) ? WriteNotModified(writer) : writer.WriteHeader(412);
  }
  // Reached with kNone only when there was no If-None-Match; when there is one, it overrides the
  // date.
  if (none_match == Condition::kNone && NotModifiedSince(request, file.modified)) {
    return WriteNotModified(writer);
  }

  std::string content_type;
  // Kept in a local because each part of a multipart answer repeats the file's own type, while the
  // response's Content-Type is replaced further down.
  if (const auto declared = headers.Get("Content-Type")) {
    content_type = std::string(*declared);
  } else {
    content_type = TypeByExtension(file.name);
    if (content_type.empty()) content_type = SniffFile(file);
    headers.Set("Content-Type", content_type);
  }

  RangeRequest ranges;
  const auto range_header = request.headers.Get("Range");
  if (range_header && IsGetOrHead(request) && RangeStillApplies(request, file.modified)) {
    ranges = ParseRange(*range_header, file.size);
  }
  switch (ranges.outcome) {
    case RangeRequest::Outcome::kInvalid:
      return ErrorReply(writer, "invalid range", 416);
    case RangeRequest::Outcome::kUnsatisfiable:
      headers.Set("Content-Range", fmt::format("bytes */{}", file.size));
      return ErrorReply(writer, "invalid range: failed to overlap", 416);
    case RangeRequest::Outcome::kWhole:
    case RangeRequest::Outcome::kRanges:
      break;
  }

  headers.Set("Accept-Ranges", "bytes");
  // HEAD goes through the same branches and gets the same status and Content-Length as GET, only
  // without the body.
  const bool send_body = request.method != "HEAD";
  if (ranges.ranges.size() == 1) {
    const ByteRange& range = ranges.ranges.front();
    headers.Set("Content-Range", range.ContentRange(file.size));
    headers.Set("Content-Length", std::to_string(range.length));
    writer.WriteHeader(206);
    // The status and length are already out, so a failed write can no longer become an error reply
    // and its result is dropped.
    if (send_body) (void)WriteRange(writer, file, range.start, range.length);
    return;
  }
  if (ranges.ranges.size() > 1) {
    const std::string boundary = RandomBoundary();
    std::vector<std::string> part_headers;
    std::uint64_t length = 0;
    for (const ByteRange& range : ranges.ranges) {
      part_headers.push_back(PartHeader(boundary, range, file.size, content_type));
      // The total is needed before the first byte goes out. The 2 is the line break after each
      // part's data: a 90-byte header with a 10-byte range adds 102.
      length += part_headers.back().size() + range.length + 2;
    }
    const std::string closing = fmt::format("--{}--\r\n", boundary);
    // With the 32-character boundary the closing line is 38 bytes: two dashes on each side and the
    // line break.
    length += closing.size();
    headers.Set("Content-Type", "multipart/byteranges; boundary=" + boundary);
    headers.Set("Content-Length", std::to_string(length));
    writer.WriteHeader(206);
    if (!send_body) return;
    for (std::size_t i = 0; i < ranges.ranges.size(); ++i) {
      const ByteRange& range = ranges.ranges[i];
      // Header, data and line break go out in the order they were counted. The first failure ends
      // the answer, since what follows would no longer be where the client expects it.
      if (!writer.Write(part_headers[i]) || !WriteRange(writer, file, range.start, range.length) ||
          !writer.Write("\r\n")) {
        return;
      }
    }
    (void)writer.Write(closing);
    return;
  }
  // An empty file ends here too, with Content-Length 0 and an empty write.
  headers.Set("Content-Length", std::to_string(file.size));
  writer.WriteHeader(200);
  if (send_body) (void)WriteRange(writer, file, 0, file.size);
}

}  // namespace http
