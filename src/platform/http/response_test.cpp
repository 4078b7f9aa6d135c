/*
 * Checks the exact bytes and the order of sends that ServerResponse produces, then request-target
 * parsing and header lookup. The response tests share one pattern: build a request, hand it with a
 * RecordingSink to a ServerResponse, act as the handler would, call Finish, and compare what the
 * sink collected. The sink stands in for the connection, so framing, limits and failures are
 * tested without a socket. The file test uses a real temporary file, because file bodies are read
 * through a descriptor.
 */
#include "http/response.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace http {
namespace {

// Collects what the response sends, as the connection would see it.
class RecordingSink final : public ResponseSink {
 public:
  // The pieces are joined into one string, but the call is logged once, so tests can check both
  // the bytes and how many sends carried them.
  base::Result<void> Send(std::span<const std::string_view> pieces, bool file_follows) override {
    if (fail_) return base::Fail("broken pipe");
    for (const std::string_view piece : pieces) bytes_.append(piece);
    calls_.push_back(file_follows ? "send, file follows" : "send");
    return {};
  }
  base::Result<void> SendFile(int fd, std::uint64_t offset, std::uint64_t length) override {
    std::string data(length, '\0');
    // A read shorter than asked counts as a failure, so a test file has to hold the full range.
    if (::pread(fd, data.data(), length, static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(length)) {
      return base::Fail("short read");
    }
    bytes_.append(data);
    calls_.push_back("file");
    return {};
  }
  const std::string& bytes() const { return bytes_; }
  const std::vector<std::string>& calls() const { return calls_; }
  // Only Send looks at this flag; SendFile goes on working.
  void FailFromNowOn() { fail_ = true; }

 private:
  std::string bytes_;
  std::vector<std::string> calls_;
  bool fail_ = false;
};

Request MakeRequest(std::string method = "GET", unsigned version = 11) {
  Request request;
  request.method = std::move(method);
  request.version = version;
  return request;
}

// The 4 is the length of the blank line's "\r\n\r\n", which stays with the head; BodyOf starts
// right after it. Both expect the bytes to contain a complete head.
std::string HeadOf(const std::string& bytes) {
  return bytes.substr(0, bytes.find("\r\n\r\n") + 4);
}
std::string BodyOf(const std::string& bytes) {
  return bytes.substr(bytes.find("\r\n\r\n") + 4);
}

// Admit refuses the body for both statuses, but a refusal is not a failed connection, so Finish
// still succeeds and keep-alive holds. Only 304 loses its Content-Type, because MakeHead deletes
// that field for 304 alone.
TEST(ResponseTest, StatusesWithoutBodiesCarryNoBodyOrFraming) {
  struct Case {
    int status;
    bool keeps_type;
  };
  for (const Case c : {Case{304, false}, Case{204, true}}) {
    RecordingSink sink;
    const Request request = MakeRequest();
    ServerResponse response(request, sink);
    response.Header().Set("Content-Type", "text/html");
    response.Header().Set("Last-Modified", "Mon, 02 Jan 2006 15:04:05 GMT");
    response.WriteHeader(c.status);
    EXPECT_FALSE(response.Write("body")) << c.status;
    ASSERT_TRUE(response.Finish());
    const std::string& bytes = sink.bytes();
    EXPECT_TRUE(bytes.starts_with("HTTP/1.1 " + std::to_string(c.status) + " ")) << bytes;
    EXPECT_EQ(bytes.find("Content-Length"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("Transfer-Encoding"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("Content-Type") != std::string::npos, c.keeps_type) << bytes;
    EXPECT_NE(bytes.find("Last-Modified: Mon, 02 Jan 2006"), std::string::npos);
    EXPECT_TRUE(bytes.ends_with("\r\n\r\n"));
    EXPECT_TRUE(response.KeepAlive());
  }
}

// The first write is exactly kBufferSize, 32768 bytes or 8000 in hex, which no longer fits the
// buffer and goes out at once as a chunk. "tail" waits for Finish, which sends it as a chunk of 4
// followed by the closing chunk.
TEST(ResponseTest, ChunkedFramingIsExact) {
  RecordingSink sink;
  const Request request = MakeRequest();
  ServerResponse response(request, sink);
  const std::string big(ServerResponse::kBufferSize, 'a');
  ASSERT_TRUE(response.Write(big));
  ASSERT_TRUE(response.Write("tail"));
  ASSERT_TRUE(response.Finish());
  const std::string head = HeadOf(sink.bytes());
  EXPECT_NE(head.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
  EXPECT_NE(head.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
  EXPECT_EQ(BodyOf(sink.bytes()), "8000\r\n" + big + "\r\n4\r\ntail\r\n0\r\n\r\n");
}

// Five bytes are admitted; six more would make 11 against the declared 10, so they are refused and
// the count stays at 5. Finish then finds 5 below 10 and gives up keep-alive, since the client
// could not tell where the next response begins.
TEST(ResponseTest, DeclaredLengthIsEnforcedAndAShortBodyClosesTheConnection) {
  RecordingSink sink;
  const Request request = MakeRequest();
  ServerResponse response(request, sink);
  response.Header().Set("Content-Length", "10");
  ASSERT_TRUE(response.Write("12345"));
  const auto over = response.Write("678901");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "http: wrote more than the declared Content-Length");
  ASSERT_TRUE(response.Finish());
  EXPECT_NE(sink.bytes().find("Content-Length: 10\r\n"), std::string::npos);
  EXPECT_FALSE(response.KeepAlive());
}

// The carriage return and the line feed each become a space, hence the two spaces in the expected
// Location line. The field name with a space in it is not a valid token and is skipped whole.
TEST(ResponseTest, HeaderValuesCannotInjectLinesAndInvalidNamesAreDropped) {
  RecordingSink sink;
  const Request request = MakeRequest();
  ServerResponse response(request, sink);
  response.Header().Set("Location", "/next\r\nSet-Cookie: evil=1");
  response.Header().Set("Bad Name", "x");
  response.WriteHeader(301);
  ASSERT_TRUE(response.Finish());
  const std::string head = HeadOf(sink.bytes());
  EXPECT_NE(head.find("Location: /next  Set-Cookie: evil=1\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("\r\nSet-Cookie"), std::string::npos);
  EXPECT_EQ(head.find("Bad Name"), std::string::npos);
}

// Each write is one byte over what the buffer holds, so it reaches the sink at once and the second
// one meets the failure directly. Finish then returns an error without sending, because failed_ is
// already set.
TEST(ResponseTest, AFailedWriteEndsKeepAlive) {
  RecordingSink sink;
  const Request request = MakeRequest();
  ServerResponse response(request, sink);
  ASSERT_TRUE(response.Write(std::string(ServerResponse::kBufferSize + 1, 'x')));
  sink.FailFromNowOn();
  EXPECT_FALSE(response.Write(std::string(ServerResponse::kBufferSize + 1, 'y')));
  EXPECT_FALSE(response.Finish());
  EXPECT_FALSE(response.KeepAlive());
}

// The head of a response whose body comes from a file waits to leave with
// the file's first bytes; nothing else is held back.
TEST(ResponseTest, OnlyAHeadBeforeAFileWaitsForIt) {
  char path[] = "/tmp/ruk-response-test.XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  // The descriptor stays usable after the unlink, and reads at explicit offsets do not move its
  // position, so all cases can share it.
  ASSERT_EQ(::write(fd, "file bytes", 10), 10);

  struct Case {
    const char* name;
    std::function<void(ServerResponse&)> write;
    std::vector<std::string> calls;
  };
  // The third case sets no length, so the file is copied through Write; its 10 bytes wait in the
  // buffer, and Finish sends head and body together in one call.
  const Case cases[] = {
      {"file with a length",
       [&](ServerResponse& r) {
         // The length is parsed when the status is written, so WriteHeader has to come before
         // WriteFile for the file to be sent directly.
         r.Header().Set("Content-Length", "10");
         r.WriteHeader(200);
         ASSERT_TRUE(r.WriteFile(fd, 0, 10));
       },
       {"send, file follows", "file"}},
      {"bytes, then a file",
       [&](ServerResponse& r) {
         r.Header().Set("Content-Length", "14");
         // This write fixes status 200 and the length of 14. Its 4 bytes stay buffered and leave
         // with the head, and the 10 from the file complete the body.
         ASSERT_TRUE(r.Write("abcd"));
         ASSERT_TRUE(r.WriteFile(fd, 0, 10));
       },
       {"send, file follows", "file"}},
      {"file without a length, framed in chunks",
       [&](ServerResponse& r) { ASSERT_TRUE(r.WriteFile(fd, 0, 10)); },
       {"send"}},
      {"bytes only",
       [&](ServerResponse& r) {
         // A full buffer's worth is sent at once with the head as a chunk; the second send is the
         // closing chunk from Finish.
         ASSERT_TRUE(r.Write(std::string(ServerResponse::kBufferSize, 'x')));
       },
       {"send", "send"}},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    const Request request = MakeRequest();
    ServerResponse response(request, sink);
    c.write(response);
    ASSERT_TRUE(response.Finish());
    EXPECT_EQ(sink.calls(), c.calls) << c.name;
  }
  ::close(fd);
}

// No length is given because a HEAD handler that wrote nothing says nothing about the size a GET
// would have. The connection can stay open, as no body follows that would need framing.
TEST(ResponseTest, HeadWithoutBodyBytesGetsNoLength) {
  RecordingSink sink;
  const Request request = MakeRequest("HEAD");
  ServerResponse response(request, sink);
  response.WriteHeader(200);
  ASSERT_TRUE(response.Finish());
  EXPECT_EQ(sink.bytes().find("Content-Length"), std::string::npos);
  EXPECT_TRUE(response.KeepAlive());
}

// The second case shows why both paths are kept: once decoded, "%2F" looks like any other slash.
// "/?" and "/" give the same result, and an absolute target without a path gets "/". Among the bad
// ones, the first three have neither a leading "/" nor a "://", and the rest hold incomplete or
// non-hex escapes.
TEST(RequestTest, TargetsSplitIntoDecodedPathRawPathAndQuery) {
  struct Case {
    const char* target;
    const char* path;
    const char* raw_path;
    const char* query;
  };
  const Case cases[] = {
      {"/go/static/a%20b.css?v=1", "/go/static/a b.css", "/go/static/a%20b.css", "v=1"},
      {"/go%2Fstatic/x", "/go/static/x", "/go%2Fstatic/x", ""},
      {"/", "/", "/", ""},
      {"/?", "/", "/", ""},
      {"http://example.com/go/pdf?x", "/go/pdf", "/go/pdf", "x"},
      {"http://example.com", "/", "/", ""},
  };
  for (const Case& c : cases) {
    const auto target = ParseTarget(c.target);
    ASSERT_TRUE(target) << c.target;
    EXPECT_EQ(target->path, c.path) << c.target;
    EXPECT_EQ(target->raw_path, c.raw_path) << c.target;
    EXPECT_EQ(target->raw_query, c.query) << c.target;
  }
  for (const char* bad : {"", "*", "relative/path", "/%zz", "/%4", "/%"}) {
    EXPECT_FALSE(ParseTarget(bad)) << bad;
  }
}

// The two spellings end up under one name, so Set must leave a single value where there were two.
// HasToken compares whole list items, which is why "keep-alive-ish" does not count as
// "keep-alive".
TEST(HeadersTest, NamesCompareWithoutCaseAndSetReplacesEveryValue) {
  Headers headers;
  headers.Add("x-thing", "1");
  headers.AddRaw("X-THING", "2");
  EXPECT_EQ(headers.Values("X-Thing").size(), 2u);
  EXPECT_EQ(headers.Fields().front().first, "X-Thing");
  headers.Set("X-THING", "3");
  EXPECT_EQ(headers.Values("x-thing"), std::vector<std::string_view>{"3"});
  headers.Del("x-Thing");
  EXPECT_FALSE(headers.Has("X-Thing"));
  EXPECT_TRUE(HasToken("keep-alive, Upgrade", "upgrade"));
  EXPECT_FALSE(HasToken("keep-alive-ish", "keep-alive"));
}

}  // namespace
}  // namespace http
