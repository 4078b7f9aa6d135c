/*
 * Drives the route table and the small parsers beside it with fixed inputs and compares the
 * results with literal answers. The router tests build a table, turn it into one handler and pass
 * it requests; a recording writer keeps the status, headers and body for the checks. The later
 * tests call the path, date and range functions directly, with no request at all. Each test builds
 * its own data, so their order does not matter.
 */
#include "http/router.hpp"

#include <gtest/gtest.h>

#include "http/byte_ranges.hpp"
#include "http/http_date.hpp"
#include "http/testing/recording_writer.hpp"
#include "http/url_path.hpp"

namespace http {
namespace {

using testing_support::RecordingWriter;

// The text is captured by value, so the handler stays valid after this call returns. The body it
// writes is how a test tells which route ran.
Handler Answer(std::string text) {
  return [text](ResponseWriter& w, Request&) {
    (void)w.Write(text);
  };
}

// Takes the decoded path and derives the raw one from it, so the two agree. A test that needs them
// to differ, as the StripPrefix one does, has to fill in a Request by hand.
RecordingWriter Route(const Handler& handler, std::string method, std::string path,
                      std::string raw_query = "") {
  Request request;
  request.method = std::move(method);
  // Must come before the next line, which moves `path` away.
  request.raw_path = EscapePath(path);
  request.path = std::move(path);
  request.raw_query = std::move(raw_query);
  RecordingWriter writer;
  handler(writer, request);
  return writer;
}

TEST(RouterTest, FirstMatchingRouteWinsAndGroupsFallThrough) {
  Router group;
  // Routes inside a group are written with their full paths: the group's prefix is neither added
  // to them nor removed from the request.
  group.Prefix("/go/static/", Answer("static"));
  group.Exact("GET", "/go/quotes", Answer("quotes"));
  group.Path("/go/unsubscribe", Answer("unsubscribe"));
  Router table;
  table.Group("/go", std::move(group));
  table.Prefix("/", Answer("fallback"));
  // AsHandler can only be called on an rvalue, so the table is given up here and takes no more
  // routes.
  const Handler handler = std::move(table).AsHandler();

  struct Case {
    std::string method;
    std::string path;
    std::string answer;
  };
  // "fallback" on a path under /go shows the search leaving the group. POST /go/quotes fails the
  // method test of the exact route, /go/static lacks the slash that ends the prefix, and /gopher
  // enters the group as text but matches nothing in it.
  const Case cases[] = {
      {"GET", "/go/static/a.css", "static"},
      {"POST", "/go/static/a.css", "static"},
      {"GET", "/go/quotes", "quotes"},
      {"POST", "/go/quotes", "fallback"},
      {"HEAD", "/go/quotes", "fallback"},
      {"get", "/go/quotes", "fallback"},
      {"GET", "/go/quotes/", "fallback"},
      {"GET", "/go/Quotes", "fallback"},
      {"GET", "/go/static", "fallback"},
      {"GET", "/go/unsubscribe", "unsubscribe"},
      {"DELETE", "/go/unsubscribe", "unsubscribe"},
      {"POST", "/go/unsubscribe/", "fallback"},
      {"POST", "/go/unsubscribes", "fallback"},
      {"GET", "/gopher", "fallback"},
      {"GET", "/go", "fallback"},
      {"GET", "/", "fallback"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Route(handler, c.method, c.path).body(), c.answer) << c.method << " " << c.path;
  }
}

TEST(RouterTest, NonCanonicalPathsRedirectWithTheQueryKept) {
  Router table;
  table.Prefix("/", Answer("served"));
  const Handler handler = std::move(table).AsHandler();
  struct Case {
    std::string path;
    std::string query;
    std::string location;  // empty: served as it is
  };
  // Dot-dot steps stop at the root, so /../../etc/passwd becomes /etc/passwd. The Location is
  // escaped again ("/a b//c" gives /a%20b/c), and dots in a query neither cause a redirect nor get
  // cleaned.
  const Case cases[] = {
      {"/go//static/a.css", "", "/go/static/a.css"},
      {"/go/static/x/../a.css", "v=1", "/go/static/a.css?v=1"},
      {"/go/./static/", "", "/go/static/"},
      {"/../../etc/passwd", "", "/etc/passwd"},
      {"/a b//c", "", "/a%20b/c"},
      {"/go/static/", "", ""},
      {"/go/static/a.css", "x=../y", ""},
  };
  for (const Case& c : cases) {
    const RecordingWriter writer = Route(handler, "GET", c.path, c.query);
    if (c.location.empty()) {
      EXPECT_EQ(writer.body(), "served") << c.path;
      continue;
    }
    // The "/" route would match these paths too, so the empty body checked below shows that the
    // redirect is sent without running its handler.
    EXPECT_EQ(writer.status(), 301) << c.path;
    EXPECT_EQ(writer.headers().Get("Location"), c.location) << c.path;
    EXPECT_EQ(writer.body(), "") << c.path;
  }
}

TEST(RouterTest, StripPrefixHandsOnAStrippedCopyOrRefusesAHiddenPrefix) {
  std::string seen_path;
  const Handler strip = StripPrefix("/go/static/", [&](ResponseWriter& w, Request& r) {
    seen_path = r.path;
    (void)w.Write("ok");
  });
  Request request;
  request.method = "GET";
  request.path = "/go/static/css/a b.css";
  request.raw_path = "/go/static/css/a%20b.css";
  RecordingWriter served;
  strip(served, request);
  EXPECT_EQ(served.body(), "ok");
  EXPECT_EQ(seen_path, "css/a b.css");
  EXPECT_EQ(request.path, "/go/static/css/a b.css");  // the original is left alone

  // The decoded path still begins with the prefix, but the raw one has %2F where the prefix has a
  // slash. Cutting the prefix's length off both would leave them out of step, so a 404 is
  // expected.
  request.path = "/go/static/site.css";
  request.raw_path = "/go%2Fstatic/site.css";
  RecordingWriter refused;
  strip(refused, request);
  EXPECT_EQ(refused.status(), 404);
  EXPECT_EQ(refused.body(), "404 page not found\n");
  EXPECT_EQ(refused.headers().Get("X-Content-Type-Options"), "nosniff");
}

TEST(UrlPathTest, CleaningAndEscaping) {
  struct Clean {
    std::string_view in, out;
  };
  // CleanPath drops a trailing slash ("//a//b/" gives "/a/b"), whereas CanonicalPath below keeps
  // it. Three dots are an ordinary name, not a step upwards.
  for (const Clean c : {Clean{"", "/"}, Clean{"/", "/"}, Clean{"//a//b/", "/a/b"},
                        Clean{"/a/./b/.", "/a/b"}, Clean{"/a/../../b", "/b"}, Clean{"/..", "/"},
                        Clean{"/a/b/..", "/a"}, Clean{"/.../a", "/.../a"}}) {
    EXPECT_EQ(CleanPath(c.in), c.out) << c.in;
  }
  EXPECT_EQ(CanonicalPath(""), "/");
  EXPECT_EQ(CanonicalPath("/a//b/"), "/a/b/");
  // The cleaned path is already "/", so keeping the trailing slash must not add a second one.
  EXPECT_EQ(CanonicalPath("/a/../"), "/");
  // Only the space, ?, # and % are escaped here; the slash and the other marks stay. Bytes outside
  // ASCII are escaped one by one, as the next check shows.
  EXPECT_EQ(EscapePath("/a b/c?d#e%f~g$&+,:;=@"), "/a%20b/c%3Fd%23e%25f~g$&+,:;=@");
  EXPECT_EQ(EscapePath("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(EscapeHtml("<a href=\"x\">'&'</a>"),
            "&lt;a href=&#34;x&#34;&gt;&#39;&amp;&#39;&lt;/a&gt;");
}

TEST(HttpDateTest, ReadsTheThreeFormsAndRejectsTheRest) {
  const auto expected = std::chrono::sys_days(std::chrono::year(1994) / 11 / 6) +
                        std::chrono::hours(8) + std::chrono::minutes(49) + std::chrono::seconds(37);
  // The same instant in all three forms: the two-digit year 94 has to be read as 1994, and the
  // last form pads a one-digit day with a space.
  for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                           "Sun Nov  6 08:49:37 1994"}) {
    EXPECT_EQ(ParseHttpDate(text), expected) << text;
  }
  // Among the refused are a missing or different zone, a day the month lacks (31 Feb), hour 25, a
  // day without its leading zero and text after the date.
  for (const char* bad : {"", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Nov 1994 08:49:37 UTC",
                          "Sun, 31 Feb 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT",
                          "Sun, 6 Nov 1994 08:49:37 GMT", "Xyz, 06 Nov 1994 08:49:37 GMT",
                          "Sun, 06 Nov 1994 08:49:37 GMT trailing",
                          // A field is its digits alone, never a signed number.
                          "Sunday, 06-Nov-94 08:-9:37 GMT", "Sun, 06 Nov 1994 -8:49:37 GMT",
                          "Sun Nov  6 08:49:-7 1994", "Sun, 06 Nov -994 08:49:37 GMT"}) {
    EXPECT_FALSE(ParseHttpDate(bad)) << bad;
  }
  EXPECT_EQ(FormatHttpDate(expected), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(ByteRangesTest, EmptyContentIgnoresRangesAndSuffixesClip) {
  // Empty content has no byte to select, yet the answer is the whole of it rather than an error.
  EXPECT_EQ(ParseRange("bytes=0-10", 0).outcome, RangeRequest::Outcome::kWhole);
  const RangeRequest suffix = ParseRange("bytes=-500", 100);
  // ASSERT ends the test here if the list is empty, before the lines below index it.
  ASSERT_EQ(suffix.ranges.size(), 1u);
  EXPECT_EQ(suffix.ranges[0].start, 0u);
  EXPECT_EQ(suffix.ranges[0].length, 100u);
  // A suffix of zero bytes is well formed but selects nothing, so it is unsatisfiable; a header
  // with no range in it is invalid.
  EXPECT_EQ(ParseRange("bytes=-0", 100).outcome, RangeRequest::Outcome::kUnsatisfiable);
  EXPECT_EQ(ParseRange("bytes=", 100).outcome, RangeRequest::Outcome::kInvalid);
  EXPECT_EQ(ParseRange("bytes=1-2-3", 100).outcome, RangeRequest::Outcome::kInvalid);
}

// Ranges that add up to more than the content are answered with all of it,
// also where their sum would not fit in 64 bits (the largest file off_t allows).
TEST(ByteRangesTest, OverlappingRangesOfAHugeFileGiveTheWhole) {
  // This is 2^63 - 1. Three times that wraps in 64 bits to 2^63 - 3, which is less than the size,
  // so a plain sum would wrongly seem to fit.
  constexpr std::uint64_t kHuge = INT64_MAX;
  EXPECT_EQ(ParseRange("bytes=0-,0-,0-", kHuge).outcome, RangeRequest::Outcome::kWhole);
  EXPECT_EQ(ParseRange("bytes=1-,-9223372036854775807,5-", kHuge).outcome,
            RangeRequest::Outcome::kWhole);
  // Ten bytes at each end add up to 20, far below the size, so both ranges are kept; the suffix
  // starts at kHuge - 10.
  const RangeRequest two = ParseRange("bytes=0-9,-10", kHuge);
  ASSERT_EQ(two.outcome, RangeRequest::Outcome::kRanges);
  ASSERT_EQ(two.ranges.size(), 2u);
  EXPECT_EQ(two.ranges[1].start, kHuge - 10);
}

}  // namespace
}  // namespace http
