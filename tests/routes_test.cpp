// The service's route table, driven over real sockets against the built
// binary serving a small tree of static files and stored PDFs.
#include <gtest/gtest.h>

#include "http/testing/http_client.hpp"
#include "support/service.hpp"

namespace {

using testing_support::RawResponse;
using testing_support::TestConnection;

// Sends requests to one running service and checks the status, headers and body it answers with.
// The service is started once for the suite and shared through static members; no test changes the
// files it serves, so the tests can run in any order. Each request goes through Send, which opens
// a connection of its own and asks the server to close it afterwards.
class RoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    port_ = testing_support::FreePort();
    // Files under static/ are served below /go/static/, and those under webroot/pdf/ below
    // /go/pdf/. The nested print.css is there to make a css directory for the redirect test, and
    // the two PDFs give the listing an order to show.
    run_ = testing_support::StartServing(port_, {
                                                    {"static/site.css", "body { margin: 0; }\n"},
                                                    {"static/css/print.css", "@media print {}\n"},
                                                    {"webroot/pdf/quote.pdf", kPdf},
                                                    {"webroot/pdf/invoice.pdf", kPdf},
                                                });
  }
  static void TearDownTestSuite() { run_.reset(); }

  // `headers` is pasted in as it stands, so each header passed must end with its own CRLF. Gives
  // nullopt when the connection cannot be opened.
  static std::optional<RawResponse> Send(const std::string& method, const std::string& target,
                                         const std::string& headers = "") {
    auto connection = TestConnection::Open(port_);
    if (!connection) return std::nullopt;
    connection->Send(method + " " + target + " HTTP/1.1\r\nHost: office\r\n" + headers +
                     "Connection: close\r\n\r\n");
    // An answer to HEAD can carry a Content-Length with no body after it, so the reader has to be
    // told not to wait for one.
    return connection->ReadResponse(method == "HEAD");
  }

  static constexpr const char* kPdf = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n";
  static inline std::uint16_t port_ = 0;
  static inline std::unique_ptr<testing_support::ServiceRun> run_;
};

TEST_F(RoutesTest, FilesUnderGoStaticAndGoPdf) {
  const auto css = Send("GET", "/go/static/site.css");
  ASSERT_TRUE(css);
  EXPECT_EQ(css->status, 200);
  EXPECT_EQ(css->Header("content-type"), "text/css; charset=utf-8");
  EXPECT_EQ(css->body, "body { margin: 0; }\n");

  const auto pdf = Send("GET", "/go/pdf/quote.pdf");
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->Header("content-type"), "application/pdf");
  EXPECT_EQ(pdf->body, kPdf);
  // Both ends of a byte range are included: 0-7 is 8 bytes, exactly "%PDF-1.4".
  const auto part = Send("GET", "/go/pdf/quote.pdf", "Range: bytes=0-7\r\n");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, "%PDF-1.4");

  const auto listing = Send("GET", "/go/pdf/");
  ASSERT_TRUE(listing);
  EXPECT_NE(listing->body.find("<a href=\"invoice.pdf\">invoice.pdf</a>\n<a href=\"quote.pdf\">"),
            std::string::npos)
      << listing->body;
}

TEST_F(RoutesTest, TheTwoNotFoundAnswers) {
  struct Case {
    std::string method;
    std::string target;
    bool from_file_server;  // 19 bytes with nosniff; else the 18-byte page
  };
  // A path belongs to the file server only below "/go/static/" with its final slash, so
  // "/go/static" gets the plain page. "/gopher" shows that sharing the first letters of "/go" is
  // not enough.
  const Case cases[] = {
      {"GET", "/go/static/missing.css", true},
      {"GET", "/go%2Fstatic/site.css", true},  // the prefix hidden behind an escaped slash
      {"GET", "/customers", false},
      {"POST", "/go/quotes", false},
      {"GET", "/go/quotes/", false},
      {"GET", "/go", false},
      {"GET", "/go/", false},
      {"GET", "/go/static", false},
      {"GET", "/gopher", false},
      {"DELETE", "/", false},
  };
  for (const Case& c : cases) {
    const auto response = Send(c.method, c.target);
    ASSERT_TRUE(response) << c.target;
    EXPECT_EQ(response->status, 404) << c.method << " " << c.target;
    EXPECT_EQ(response->body, c.from_file_server ? "404 page not found\n" : "404 page not found")
        << c.target;
    EXPECT_EQ(response->Header("content-type"), "text/plain; charset=utf-8") << c.target;
    EXPECT_EQ(response->Header("x-content-type-options").has_value(), c.from_file_server)
        << c.target;
  }
  // The quotes page answers GET but not HEAD. The length is that of the 18-byte page, although no
  // body is sent.
  const auto head = Send("HEAD", "/go/quotes");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 404);
  EXPECT_EQ(head->Header("content-length"), "18");
}

TEST_F(RoutesTest, Redirects) {
  struct Case {
    std::string target;
    std::string location;
  };
  // The first two are cleaned paths, and the query survives the cleaning. The other three are
  // relative to the request: "../quote.pdf" seen from /go/pdf/quote.pdf/ leads to
  // /go/pdf/quote.pdf.
  const Case cases[] = {
      {"/go//static/site.css", "/go/static/site.css"},
      {"/go/static/x/../site.css?v=3", "/go/static/site.css?v=3"},
      {"/go/static/index.html", "./"},
      {"/go/static/css", "css/"},
      {"/go/pdf/quote.pdf/", "../quote.pdf"},
  };
  for (const Case& c : cases) {
    const auto response = Send("GET", c.target);
    ASSERT_TRUE(response) << c.target;
    EXPECT_EQ(response->status, 301) << c.target;
    EXPECT_EQ(response->Header("location"), c.location) << c.target;
    EXPECT_EQ(response->body, "") << c.target;
  }
}

}  // namespace
