/*
 * Checks the file server from the outside: a running server answers requests for a temporary tree,
 * and the tests compare status, headers and body with what was written to disk. The fixture builds
 * tree and server anew for each test, so a test may add or change files freely. Most tests are
 * tables of requests that go through Send, which asks twice and so covers both the answer read
 * from disk and the one that may come from memory.
 */
#include "http/file_server.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "base/testing/process.hpp"
#include "http/http_date.hpp"
#include "http/router.hpp"
#include "http/testing/http_client.hpp"
#include "http/testing/running_server.hpp"

namespace http {
namespace {

using testing_support::RawResponse;
using testing_support::TestConnection;

// Written to outside.txt alone, so finding this text in a response body proves that a request got
// out of the root.
constexpr std::string_view kSecret = "TOP SECRET";

std::string Pattern(std::size_t size) {
  std::string data(size, '\0');
  // 7 shares no factor with 26, so a block of 26 bytes holds every letter once, and i / 26 shifts
  // the next block by one letter: byte 0 is 'a', byte 1 'h', byte 26 'b'. The data repeats only
  // after 676 bytes, so a slice taken at a slightly wrong offset does not compare equal.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return data;
}

// A tree served under /files/, and a secret file beside (not inside) it.
class FileServerTest : public ::testing::Test {
 protected:
  // The server is built before the body below writes the tree. That works because FileServer just
  // keeps the root's path and opens files at each request; a server that read the tree when built
  // would find nothing here.
  FileServerTest()
      : pdf_("%PDF-1.4\n" + Pattern(2000)), big_(Pattern(300 * 1024)), server_([this] {
          Router router;
          // Files count as settled at once, so that small ones are kept
          // from their first request on.
          router.Prefix("/files/",
                        StripPrefix("/files/", FileServer(dir_.path() / "root", {.settle = {}})));
          return std::move(router).AsHandler();
        }()) {
    dir_.Write("outside.txt", kSecret);
    dir_.Write("root/site.css", "body { color: #333; }\n");
    dir_.Write("root/doc.pdf", pdf_);
    dir_.Write("root/big.pdf", big_);
    dir_.Write("root/noext", "plain words\n");
    // The explicit length is needed: the literal starts with a NUL byte, and without the 4 the
    // string would be empty.
    dir_.Write("root/blob.unknownext", std::string("\x00\x01\x02\x03", 4));
    dir_.Write("root/sub/a.txt", "a");
    dir_.Write("root/withindex/index.html", "<html><body>index</body></html>");
    dir_.Write("root/odd & <name>.txt", "odd");
    dir_.Write("root/a:b.txt", "colon");
    dir_.Write("root/q?x#y.txt", "question");
    std::filesystem::create_directory(dir_.path() / "root/empty");
    ::mkfifo((dir_.path() / "root/fifo").c_str(), 0644);
  }

  // Opens a new connection for the one request, and returns nullopt when that fails. Each line in
  // extra_headers must end in "\r\n", since the Connection header follows directly. The reader is
  // told about HEAD because such a response announces a Content-Length but carries no body to wait
  // for.
  std::optional<RawResponse> SendOnce(const std::string& method, const std::string& target,
                                      const std::string& extra_headers = "") {
    auto connection = TestConnection::Open(server_.port());
    if (!connection) return std::nullopt;
    connection->Send(method + " " + target + " HTTP/1.1\r\nHost: x\r\n" + extra_headers +
                     "Connection: close\r\n\r\n");
    return connection->ReadResponse(method == "HEAD");
  }

  // Every request is made twice: the first reads a small file from disk and
  // keeps it, the second is answered from memory. Both answers must agree.
  std::optional<RawResponse> Send(const std::string& method, const std::string& target,
                                  const std::string& extra_headers = "") {
    const auto first = SendOnce(method, target, extra_headers);
    auto second = SendOnce(method, target, extra_headers);
    if (!first || !second) return std::nullopt;
    // The date is dropped as well, since the two requests may fall into different seconds.
    const auto without_date = [](const RawResponse& r) {
      auto headers = r.headers;
      headers.erase("date");
      headers.erase("content-type");  // multipart boundaries are random
      return headers;
    };
    EXPECT_EQ(first->status, second->status) << method << " " << target;
    EXPECT_EQ(without_date(*first), without_date(*second)) << method << " " << target;
    if (!first->Header("content-type").value_or("").starts_with("multipart/")) {
      EXPECT_EQ(first->Header("content-type"), second->Header("content-type")) << target;
      // Compared as a bool, so that a failure does not print two bodies of up to 300 KB.
      EXPECT_TRUE(first->body == second->body) << method << " " << target;
    }
    // The second answer goes to the caller, whose own checks then cover the one that may come from
    // memory; the first is covered by the comparisons above.
    return second;
  }

  // The expected header value, taken from the file itself and not from the server. The file clock
  // may have another epoch and a finer tick than the system clock, hence the conversion and then
  // the cast.
  std::string LastModified(const std::string& relative) {
    const auto time = std::filesystem::last_write_time(dir_.path() / "root" / relative);
    const auto system = std::chrono::file_clock::to_sys(time);
    return FormatHttpDate(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(system));
  }

  // The order of these members matters. They are initialised from top to bottom, and the function
  // that builds server_ reads dir_, so dir_ must come first. Destruction runs the other way, so
  // the server is gone before the directory object it serves from.
  testing_support::TempDir dir_;
  const std::string pdf_;
  const std::string big_;
  testing_support::RunningServer server_;
};

TEST_F(FileServerTest, ServesFilesWithTypeLengthAndLastModified) {
  struct Case {
    std::string path;
    std::string type;
    std::string body;
  };
  const Case cases[] = {
      {"site.css", "text/css; charset=utf-8", "body { color: #333; }\n"},
      {"doc.pdf", "application/pdf", pdf_},
      {"big.pdf", "application/pdf", big_},
      {"noext", "text/plain; charset=utf-8", "plain words\n"},  // sniffed
      {"blob.unknownext", "application/octet-stream", std::string("\x00\x01\x02\x03", 4)},
      {"sub/a.txt", "text/plain; charset=utf-8", "a"},
  };
  for (const Case& c : cases) {
    const auto response = Send("GET", "/files/" + c.path);
    // Stops the test here when no response came, as the lines below dereference it.
    ASSERT_TRUE(response) << c.path;
    EXPECT_EQ(response->status, 200) << c.path;
    EXPECT_EQ(response->Header("content-type"), c.type) << c.path;
    EXPECT_EQ(response->Header("content-length"), std::to_string(c.body.size())) << c.path;
    EXPECT_EQ(response->body, c.body) << c.path;
    EXPECT_EQ(response->Header("last-modified"), LastModified(c.path)) << c.path;
    EXPECT_EQ(response->Header("accept-ranges"), "bytes") << c.path;
    EXPECT_FALSE(response->Header("etag")) << c.path;

    const auto head = Send("HEAD", "/files/" + c.path);
    ASSERT_TRUE(head) << c.path;
    // HEAD must announce the length GET would send, although no body follows.
    EXPECT_EQ(head->Header("content-length"), std::to_string(c.body.size())) << c.path;
    EXPECT_EQ(head->Header("content-type"), c.type) << c.path;
  }
}

TEST_F(FileServerTest, RedirectsToCanonicalAndRelativeLocations) {
  struct Case {
    std::string target;
    std::string location;
  };
  // ServeFile redirects with relative locations alone, so the absolute ones in this table are made
  // in front of it, where paths with "//", "." or ".." are cleaned. "/index.html" is answered
  // before any file is opened, which is why the first case works though the root has no such file.
  // "site.css/" names a file with a slash too many, so its redirect climbs out with "../". The
  // query is kept in both kinds.
  const Case cases[] = {
      {"/files/index.html", "./"},
      {"/files/withindex/index.html?x=1", "./?x=1"},
      {"/files/sub", "sub/"},
      {"/files/sub?q=2", "sub/?q=2"},
      {"/files/site.css/", "../site.css"},
      {"/files//site.css", "/files/site.css"},
      {"/files/sub/../site.css?v=2", "/files/site.css?v=2"},
      {"/files/./site.css", "/files/site.css"},
      {"/files/%2e%2e/outside.txt", "/outside.txt"},
      {"/files/a%20b/../c%3Fd", "/files/c%3Fd"},
  };
  for (const Case& c : cases) {
    const auto response = Send("GET", c.target);
    ASSERT_TRUE(response) << c.target;
    EXPECT_EQ(response->status, 301) << c.target;
    EXPECT_EQ(response->Header("location"), c.location) << c.target;
    EXPECT_EQ(response->body, "") << c.target;
  }
}

// A relative redirect names the file or directory it was asked for, whatever
// its name: not a scheme ("c:d/" would be one), a query or a fragment.
TEST_F(FileServerTest, RelativeRedirectsKeepOddNamesAPath) {
  dir_.Write("root/odd/c:d/x.txt", "a directory named like a scheme");
  dir_.Write("root/odd/a b?#/x.txt", "a directory named like a query");
  struct Case {
    std::string target;
    std::string location;
  };
  // "c:d" gets "./" because its colon stands in the first segment. "a b?#" has no colon, so
  // escaping is enough, and behind "../" the colon of "a:b.txt" is harmless. In the second case
  // the "?" before q=1 stays bare, as it starts the real query.
  const Case cases[] = {
      {"/files/odd/c:d", "./c:d/"},
      {"/files/odd/c:d?q=1", "./c:d/?q=1"},
      {"/files/odd/a%20b%3F%23", "a%20b%3F%23/"},
      {"/files/q%3Fx%23y.txt/", "../q%3Fx%23y.txt"},
      {"/files/a:b.txt/", "../a:b.txt"},
  };
  for (const Case& c : cases) {
    const auto response = Send("GET", c.target);
    ASSERT_TRUE(response) << c.target;
    EXPECT_EQ(response->status, 301) << c.target;
    EXPECT_EQ(response->Header("location"), c.location) << c.target;
  }
}

TEST_F(FileServerTest, DirectoriesServeTheirIndexOrAnEscapedSortedListing) {
  const auto index = Send("GET", "/files/withindex/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  EXPECT_EQ(index->body, "<html><body>index</body></html>");
  EXPECT_EQ(index->Header("content-type"), "text/html; charset=utf-8");

  const auto listing = Send("GET", "/files/");
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->status, 200);
  EXPECT_EQ(listing->Header("content-type"), "text/html; charset=utf-8");
  // This is the whole page, so a file added to the fixture's constructor needs its line here, at
  // its place in byte order. Link and text are escaped differently: in the link "<" becomes %3C,
  // while "&" passes the URL escaping and then turns into "&amp;" for HTML; the text gets the HTML
  // step only. Directories are sorted by their bare name, and the slash is added afterwards.
  EXPECT_EQ(listing->body,
            "<!doctype html>\n"
            "<meta name=\"viewport\" content=\"width=device-width\">\n"
            "<pre>\n"
            "<a href=\"./a:b.txt\">a:b.txt</a>\n"
            "<a href=\"big.pdf\">big.pdf</a>\n"
            "<a href=\"blob.unknownext\">blob.unknownext</a>\n"
            "<a href=\"doc.pdf\">doc.pdf</a>\n"
            "<a href=\"empty/\">empty/</a>\n"
            "<a href=\"fifo\">fifo</a>\n"
            "<a href=\"noext\">noext</a>\n"
            "<a href=\"odd%20&amp;%20%3Cname%3E.txt\">odd &amp; &lt;name&gt;.txt</a>\n"
            "<a href=\"q%3Fx%23y.txt\">q?x#y.txt</a>\n"
            "<a href=\"site.css\">site.css</a>\n"
            "<a href=\"sub/\">sub/</a>\n"
            "<a href=\"withindex/\">withindex/</a>\n"
            "</pre>\n");
  const auto modified = listing->Header("last-modified");
  ASSERT_TRUE(modified);
  // The listing's date is the directory's own modification time, so sending it back unchanged must
  // give 304.
  const auto again = Send("GET", "/files/", "If-Modified-Since: " + *modified + "\r\n");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 304);
  EXPECT_FALSE(again->Header("content-type"));

  const auto empty = Send("GET", "/files/empty/");
  ASSERT_TRUE(empty);
  EXPECT_NE(empty->body.find("<pre>\n</pre>\n"), std::string::npos);
}

TEST_F(FileServerTest, FailuresUseThePlainTextErrorForm) {
  struct Case {
    std::string target;
    int status;
    std::string body;
  };
  // The cases take different ways through ServeFile. A missing name gives ENOENT and a file used
  // as a directory ENOTDIR, both 404. The FIFO does open, thanks to O_NONBLOCK, and is then
  // refused for not being a regular file; a blocking open would wait for a writer and hang the
  // test. The NUL byte is caught before any system call.
  const Case cases[] = {
      {"/files/missing.css", 404, "404 page not found\n"},
      {"/files/site.css/more", 404, "404 page not found\n"},  // a file used as a directory
      {"/files/fifo", 403, "403 Forbidden\n"},                // not a regular file
      {"/files/a%00b", 500, "500 Internal Server Error\n"},   // no file can be named so
      {"/files%2Fsite.css", 404, "404 page not found\n"},     // the prefix hidden by an escape
  };
  for (const Case& c : cases) {
    const auto response = Send("GET", c.target);
    ASSERT_TRUE(response) << c.target;
    EXPECT_EQ(response->status, c.status) << c.target;
    EXPECT_EQ(response->body, c.body) << c.target;
    EXPECT_EQ(response->Header("content-type"), "text/plain; charset=utf-8") << c.target;
    EXPECT_EQ(response->Header("x-content-type-options"), "nosniff") << c.target;
  }
}

TEST_F(FileServerTest, NothingOutsideTheRootIsEverServed) {
  const std::string targets[] = {
      "/files/../outside.txt",
      "/files/%2e%2e/outside.txt",
      "/files/..%2foutside.txt",
      "/files/%2e%2e%2foutside.txt",
      "/files/sub/..%2f..%2foutside.txt",
      "/files/..%5c..%5coutside.txt",
      "/files/....//outside.txt",
      "/files/%2e%2e%2f%2e%2e%2f%2e%2e%2fetc/passwd",
      "/files/" + std::string(5000, 'a') + "/x",
      "/files/" + std::string(2000, '/') + "outside.txt",
  };
  for (const std::string& target : targets) {
    const auto response = Send("GET", target);
    // The messages cut the target to 60 characters, because two of these run to thousands.
    ASSERT_TRUE(response) << target.substr(0, 60);
    EXPECT_NE(response->status, 200) << target.substr(0, 60);
    // A status other than 200 is not enough, as an error or redirect body could carry the text
    // too.
    EXPECT_EQ(response->body.find(kSecret), std::string::npos) << target.substr(0, 60);
    if (response->status == 301) {  // where the redirect leads is no way out either
      const auto location = response->Header("location");
      ASSERT_TRUE(location && location->starts_with("/"));
      // The redirect is followed one step, and its body must not hold the text either; the status
      // it ends in does not matter.
      const auto followed = Send("GET", *location);
      ASSERT_TRUE(followed);
      EXPECT_EQ(followed->body.find(kSecret), std::string::npos) << *location;
    }
  }
}

TEST_F(FileServerTest, ConditionalRequestsFollowTheModificationTime) {
  const std::string modified = LastModified("site.css");
  const std::string earlier = "Mon, 02 Jan 2006 15:04:05 GMT";
  struct Case {
    std::string method;
    std::string headers;
    int status;
  };
  // The date is sent in whole seconds while the disk keeps finer times, so both Modified functions
  // cut to seconds; otherwise the file would look newer than its own Last-Modified and the first
  // case would give 200. Dates that cannot be read are ignored. No ETag is sent, so "abc" matches
  // nothing: If-Match fails with 412, and If-None-Match passes and also overrules the
  // If-Modified-Since beside it, giving 200 where the date alone gives 304.
  const Case cases[] = {
      {"GET", "If-Modified-Since: " + modified, 304},
      {"HEAD", "If-Modified-Since: " + modified, 304},
      {"GET", "If-Modified-Since: " + earlier, 200},
      {"GET", "If-Modified-Since: yesterday-ish", 200},
      {"GET", "If-Modified-Since: Sunday, 06-Nov-94 08:49:37 GMT", 200},
      {"GET", "If-Unmodified-Since: " + earlier, 412},
      {"GET", "If-Unmodified-Since: " + modified, 200},
      {"GET", "If-Unmodified-Since: not a date", 200},
      {"GET", "If-None-Match: *", 304},
      {"POST", "If-None-Match: *", 412},
      {"GET", "If-None-Match: \"abc\"\r\nIf-Modified-Since: " + modified, 200},
      {"GET", "If-Match: \"abc\"", 412},
      {"GET", "If-Match: *", 200},
  };
  for (const Case& c : cases) {
    // The closing line break is added here, so a case with two headers holds just the one between
    // them.
    const auto response = Send(c.method, "/files/site.css", c.headers + "\r\n");
    ASSERT_TRUE(response) << c.headers;
    EXPECT_EQ(response->status, c.status) << c.method << " " << c.headers;
    if (c.status == 304) {
      EXPECT_FALSE(response->Header("content-type")) << c.headers;
      EXPECT_FALSE(response->Header("content-length")) << c.headers;
      EXPECT_EQ(response->Header("last-modified"), modified);
    }
  }
}

TEST_F(FileServerTest, RangesGiveThePartsAskedFor) {
  const std::size_t size = pdf_.size();
  const std::string modified = LastModified("doc.pdf");
  const std::string total = "/" + std::to_string(size);
  struct Case {
    std::string headers;
    int status;
    std::string content_range;  // empty: none expected
    std::string body;
  };
  // The file has 2009 bytes: 9 of header and 2000 of pattern. "-5" is therefore 2004-2008, and
  // "1990-" gives 19 bytes. The end with 23 digits overflows, is clamped to 2008 and still counts
  // as a range, so the answer is 206 with the full body. "= 3-4 ," shows that blanks and empty
  // items are tolerated. Twice 0-1999 adds up to 4000 bytes, more than the file, so all of it is
  // sent with 200.
  const Case cases[] = {
      {"Range: bytes=0-9", 206, "bytes 0-9" + total, pdf_.substr(0, 10)},
      {"Range: bytes=-5", 206,
       "bytes " + std::to_string(size - 5) + "-" + std::to_string(size - 1) + total,
       pdf_.substr(size - 5)},
      {"Range: bytes=1990-", 206, "bytes 1990-" + std::to_string(size - 1) + total,
       pdf_.substr(1990)},
      {"Range: bytes=0-99999999999999999999999", 206, "bytes 0-" + std::to_string(size - 1) + total,
       pdf_},
      {"Range: bytes= 3-4 ,", 206, "bytes 3-4" + total, pdf_.substr(3, 2)},
      {"Range: bytes=5-2", 416, "", "invalid range\n"},
      {"Range: bytes=abc", 416, "", "invalid range\n"},
      {"Range: bytes=--1", 416, "", "invalid range\n"},
      {"Range: bytes=" + std::to_string(size) + "-", 416, "bytes */" + std::to_string(size),
       "invalid range: failed to overlap\n"},
      {"Range: items=0-5", 200, "", pdf_},
      {"Range: bytes=0-1999,0-1999", 200, "", pdf_},  // more than the whole: ignored
      {"Range: bytes=0-9\r\nIf-Range: " + modified, 206, "bytes 0-9" + total, pdf_.substr(0, 10)},
      {"Range: bytes=0-9\r\nIf-Range: Mon, 02 Jan 2006 15:04:05 GMT", 200, "", pdf_},
      {"Range: bytes=0-9\r\nIf-Range: \"some-tag\"", 200, "", pdf_},
  };
  for (const Case& c : cases) {
    const auto response = Send("GET", "/files/doc.pdf", c.headers + "\r\n");
    ASSERT_TRUE(response) << c.headers;
    EXPECT_EQ(response->status, c.status) << c.headers;
    EXPECT_EQ(response->Header("content-range").value_or(""), c.content_range) << c.headers;
    EXPECT_EQ(response->body, c.body) << c.headers;
  }

  std::string absurd = "Range: bytes=";
  // 2000 ranges of one byte, 0-0 to 1999-1999. They all lie inside the 2009 bytes and their sum of
  // 2000 does not exceed the file, so the limit on their number is the one thing that can turn
  // this into a 200.
  for (int i = 0; i < 2000; ++i) absurd += std::to_string(i) + "-" + std::to_string(i) + ",";
  const auto many = Send("GET", "/files/doc.pdf", absurd + "\r\n");
  ASSERT_TRUE(many);
  EXPECT_EQ(many->status, 200);
  EXPECT_EQ(many->body, pdf_);
}

TEST_F(FileServerTest, SeveralRangesComeAsMultipartByteranges) {
  struct Part {
    std::uint64_t start, length;
  };
  struct Case {
    std::string file;
    // A reference to the fixture's string, which outlives the table, so the large content is not
    // copied.
    const std::string& content;
    std::vector<Part> parts;
  };
  const Case cases[] = {
      {"doc.pdf", pdf_, {{0, 5}, {10, 5}, {1000, 500}}},
      {"big.pdf", big_, {{0, 5}, {100000, 18000}, {200000, 40000}}},  // large parts stream
  };
  for (const Case& c : cases) {
    std::string range_set;
    for (const Part& part : c.parts) {
      // The end in a Range header is inclusive, hence the - 1: start 10 and length 5 become
      // "10-14".
      range_set += (range_set.empty() ? "" : ",") + std::to_string(part.start) + "-" +
                   std::to_string(part.start + part.length - 1);
    }
    const auto response = Send("GET", "/files/" + c.file, "Range: bytes=" + range_set + "\r\n");
    ASSERT_TRUE(response) << c.file;
    ASSERT_EQ(response->status, 206) << c.file;
    const std::string type = response->Header("content-type").value_or("");
    const std::string prefix = "multipart/byteranges; boundary=";
    ASSERT_TRUE(type.starts_with(prefix)) << type;
    // The boundary is random, so it is read from the response before the expected body can be
    // built.
    const std::string boundary = type.substr(prefix.size());
    EXPECT_EQ(response->Header("content-length"), std::to_string(response->body.size()));

    std::string expected;
    for (const Part& part : c.parts) {
      expected += "--" + boundary + "\r\nContent-Range: bytes " + std::to_string(part.start) + "-" +
                  std::to_string(part.start + part.length - 1) + "/" +
                  std::to_string(c.content.size()) + "\r\nContent-Type: application/pdf\r\n\r\n" +
                  c.content.substr(part.start, part.length) + "\r\n";
    }
    // The closing delimiter has two more dashes. The line break in front of it comes from the last
    // part, just as the other delimiters rely on the part before them.
    expected += "--" + boundary + "--\r\n";
    EXPECT_TRUE(response->body == expected) << c.file;
  }
}

TEST_F(FileServerTest, LargeRangesStreamFromTheFile) {
  // Both ends count, so this asks for 250000 of the 307200 bytes. As a single range it comes back
  // bare, without multipart framing.
  const auto response = Send("GET", "/files/big.pdf", "Range: bytes=1000-250999\r\n");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 206);
  EXPECT_TRUE(response->body == big_.substr(1000, 250000));
}

// Whatever happens to a file on disk shows on the very next request, kept
// in memory or not.
TEST_F(FileServerTest, ChangesOnDiskShowOnTheNextRequest) {
  const std::filesystem::path root = dir_.path() / "root";
  struct Case {
    const char* name;
    std::function<void()> change;
    int status;
    std::string body;
  };
  // The cases build on each other and must keep this order: each starts from the file the one
  // before left, and the directory can be created only once the file is deleted. In the first case
  // the size stays the same, so size alone cannot give the change away. The last one ends in 301,
  // because the name now stands for a directory and the URL lacks its slash.
  const Case cases[] = {
      {"rewritten in place, same size",
       [&] { dir_.Write("root/site.css", "body { color: #444; }\n"); }, 200,
       "body { color: #444; }\n"},
      {"renamed over by another file",
       [&] {
         dir_.Write("new.css", "p { margin: 0 }\n");
         std::filesystem::rename(dir_.path() / "new.css", root / "site.css");
       },
       200, "p { margin: 0 }\n"},
      {"grown past what is kept", [&] { dir_.Write("root/site.css", pdf_); }, 200, pdf_},
      {"shrunk back", [&] { dir_.Write("root/site.css", "a{}\n"); }, 200, "a{}\n"},
      {"deleted", [&] { std::filesystem::remove(root / "site.css"); }, 404, "404 page not found\n"},
      {"made a directory", [&] { std::filesystem::create_directory(root / "site.css"); }, 301, ""},
  };
  // Send leaves the file in memory where it can be kept, so the first change already meets a
  // stored copy.
  ASSERT_EQ(Send("GET", "/files/site.css")->body, "body { color: #333; }\n");
  for (const Case& c : cases) {
    // File times come from a clock that ticks every few milliseconds: a
    // change within the same tick as the read is what the settling time
    // guards against, and this server is told to skip it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    c.change();
    // One request only: the very first answer after the change is what counts, and Send would hand
    // back the second.
    const auto response = SendOnce("GET", "/files/site.css");
    ASSERT_TRUE(response) << c.name;
    EXPECT_EQ(response->status, c.status) << c.name;
    EXPECT_TRUE(response->body == c.body) << c.name;
    (void)Send("GET", "/files/site.css");  // kept again, where it can be
  }
}

}  // namespace
}  // namespace http
