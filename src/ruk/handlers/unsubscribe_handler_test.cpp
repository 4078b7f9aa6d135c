/*
 * Drives the unsubscribe page end to end: requests written out as raw HTTP go over a connection to
 * a running server, through UnsubscribeHandler and the templates of the source tree, into an
 * opt-out table in a database made for the test. SetUp prepares the database, the pool, the table
 * and the link, but starts no server, because the tests differ in whether the handler gets a link.
 * A test calls Serve for a server, Send to talk to it and OptOuts to read back what was recorded.
 */
#include "ruk/handlers/unsubscribe_handler.hpp"

#include <gtest/gtest.h>

#include "http/testing/http_client.hpp"
#include "http/testing/running_server.hpp"
#include "mysql/testing/test_database.hpp"
#include "ruk/templates/template_manager.hpp"

namespace ruk::handlers {
namespace {

using testing_support::RawResponse;
using testing_support::TestConnection;

const std::string kSchema = std::string(RUK_SOURCE_DIR) + "/db/schema.sql";
const std::string kSecret = "the office's own secret for links";

// Lets the handler render the templates of the source tree, so the tests can look for their actual
// wording. If loading fails, the constructor reports it and leaves manager_ default-built; EXPECT
// is used because a fatal ASSERT cannot stand in a constructor.
class ShippedPages final : public PageRenderer {
 public:
  ShippedPages() {
    auto manager = templates::NewTemplateManager(std::string(RUK_SOURCE_DIR) + "/templates");
    EXPECT_TRUE(manager) << manager.error().message();
    if (manager) manager_ = std::move(*manager);
  }
  base::Result<void> Render(html::Writer& out, std::string_view page,
                            const html::Value& data) const override {
    return manager_.Render(out, page, data);
  }

 private:
  templates::TemplateManager manager_;
};

// The page over a real server, with the opt-outs in a database of its own.
class UnsubscribePageTest : public ::testing::Test {
 protected:
  // Each step builds on the one before: the pool comes from the database and the table works on
  // the pool. A failed ASSERT here keeps the test body from running, so the bodies may dereference
  // these members without checking them.
  void SetUp() override {
    auto database = mysql::testing::TestDatabase::Create(std::vector<std::string>{kSchema});
    ASSERT_TRUE(database) << database.error().message();
    database_ = std::move(*database);
    pool_ = database_->OpenPool();
    opt_outs_.emplace(*pool_);
    auto link = email::UnsubscribeLink::New("https://www.office.example", {kSecret});
    ASSERT_TRUE(link);
    link_.emplace(std::move(*link));
  }

  // Builds handler_ anew and starts a server whose callback looks handler_ up through the fixture
  // at each request. A server from an earlier call must therefore be gone before this is called
  // again, and every server before the fixture ends.
  std::unique_ptr<testing_support::RunningServer> Serve(const email::UnsubscribeLink* link) {
    handler_.emplace(
        link,
        [this](const base::Context& ctx, std::string_view address, db::OptOutSource source) {
          return opt_outs_->Add(ctx, address, source);
        },
        pages_,
        OfficeOnPage({.Name = "Harbour Marine Pty Ltd",
                      .Address = "12 Wharf St, Sydney NSW 2000",
                      .Phone = "02 9000 0000",
                      .CompanyNumber = ""}));
    return std::make_unique<testing_support::RunningServer>(
        [this](http::ResponseWriter& w, http::Request& r) { handler_->Serve(w, r); });
  }

  // Writes the request by hand, so that a broken escape such as "%zz" goes out exactly as given
  // and any method name can be sent. Gives nothing when connecting or sending fails, which callers
  // must check before they use the answer.
  static std::optional<RawResponse> Send(std::uint16_t port, std::string_view method,
                                         std::string_view target,
                                         std::string_view content_type = {},
                                         std::string_view body = {}) {
    auto connection = TestConnection::Open(port);
    if (!connection) return std::nullopt;
    std::string request = std::string(method) + " " + std::string(target) +
                          " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
    if (!content_type.empty()) request += "Content-Type: " + std::string(content_type) + "\r\n";
    // A POST states its length even when the body is empty, and so does any other method that
    // carries a body, as the GETs with bad tokens do.
    if (method == "POST" || !body.empty()) {
      request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    request += "\r\n" + std::string(body);
    if (!connection->Send(request)) return std::nullopt;
    // An answer to HEAD has no body whatever its headers say, so the reader is told when that was
    // the method.
    return connection->ReadResponse(method == "HEAD");
  }

  // address -> source
  std::map<std::string, std::string> OptOuts() const {
    std::map<std::string, std::string> list;
    const auto rows = opt_outs_->List(base::Context::Background());
    EXPECT_TRUE(rows) << rows.error().message();
    if (rows) {
      for (const db::OptOut& row : *rows) list[row.Address] = row.Source;
    }
    return list;
  }

  // Makes the token with the fixture's own link, even when the handler under test was given none.
  // It is appended without escaping, which relies on tokens holding no character that means
  // something in a query.
  std::string Target(std::string_view address) const {
    return "/go/unsubscribe?token=" + link_->Tokens().Make(address);
  }

  std::unique_ptr<mysql::testing::TestDatabase> database_;
  std::shared_ptr<mysql::Pool> pool_;
  std::optional<db::OptOutTable> opt_outs_;
  std::optional<email::UnsubscribeLink> link_;
  ShippedPages pages_;
  // Declared last and so destroyed first: it keeps a reference to pages_ and may hold a pointer
  // into link_.
  std::optional<UnsubscribeHandler> handler_;
};

TEST_F(UnsubscribePageTest, AGetOnlyAsksAndAPostRecordsHowItCame) {
  const auto server = Serve(&*link_);
  // Mixed case on purpose: the page is expected to show the address in lower case.
  const std::string ada = Target("Ada@Customer.example");
  for (const char* method : {"GET", "HEAD"}) {
    const auto asked = Send(server->port(), method, ada);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->status, 200) << method;
    EXPECT_EQ(asked->Header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(asked->Header("cache-control"), "no-store");
    EXPECT_EQ(asked->Header("referrer-policy"), "no-referrer");
    EXPECT_EQ(asked->Header("x-frame-options"), "SAMEORIGIN");
  }
  const auto page = Send(server->port(), "GET", ada);
  EXPECT_NE(page->body.find("ada@customer.example"), std::string::npos);
  // The form's action must be the query alone, from the question mark on, with the token
  // unchanged.
  EXPECT_NE(page->body.find("<form method=\"post\" action=\"" + ada.substr(ada.find('?')) + "\">"),
            std::string::npos)
      << page->body;
  EXPECT_NE(page->body.find("<span class=\"brand\">Harbour Marine Pty Ltd</span>"),
            std::string::npos);
  EXPECT_EQ(page->body.find("/go/quotes"), std::string::npos) << "the office's own pages";
  EXPECT_TRUE(OptOuts().empty()) << "a GET records nothing";

  struct Post {
    std::string address;
    std::string content_type;
    std::string body;
    std::string source;
  };
  // The rows run in order against one table, so each sees what the earlier ones left. The last
  // sends neither a content type nor a body and still counts as the page's button.
  const Post posts[] = {
      {"ada@customer.example", "application/x-www-form-urlencoded", "unsubscribe=yes", "link"},
      // Again, now as a one-click request: the first stays.
      {"ada@customer.example", "application/x-www-form-urlencoded", "List-Unsubscribe=One-Click",
       "link"},
      {"bob@customer.example", "application/x-www-form-urlencoded", "List-Unsubscribe=One-Click",
       "one-click"},
      {"cy@customer.example", "multipart/form-data; boundary=b1",
       "--b1\r\nContent-Disposition: form-data; name=\"List-Unsubscribe\"\r\n\r\nOne-Click\r\n"
       "--b1--\r\n",
       "one-click"},
      {"dee@customer.example", "", "", "link"},
  };
  std::map<std::string, std::string> expected;
  for (const Post& post : posts) {
    const auto done =
        Send(server->port(), "POST", Target(post.address), post.content_type, post.body);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, 200) << post.address;
    EXPECT_NE(done->body.find("We will send no more quote reminders to <span class=\"address\">" +
                              post.address),
              std::string::npos)
        << done->body;
    expected.emplace(post.address, post.source);
    EXPECT_EQ(OptOuts(), expected) << post.address << " " << post.body;
  }
}

TEST_F(UnsubscribePageTest, BadTokensMethodsAndBodiesChangeNothing) {
  const auto server = Serve(&*link_);
  const std::string good = link_->Tokens().Make("ada@customer.example");
  std::string flipped = good;
  // Picks a letter that differs from the present last one, so the token is sure to be altered.
  flipped.back() = flipped.back() == 'A' ? 'B' : 'A';
  const auto other_office = email::UnsubscribeTokens::New({"another office's secret for links"})
                                ->Make("ada@customer.example");
  // In order: no token, an empty one, one altered, one cut short, one made with another secret,
  // one without the part before its dot, one behind a broken escape, one under the wrong field
  // name and one far too long.
  const std::string refused[] = {
      "/go/unsubscribe",
      "/go/unsubscribe?token=",
      "/go/unsubscribe?token=" + flipped,
      "/go/unsubscribe?token=" + good.substr(0, good.size() - 3),
      "/go/unsubscribe?token=" + other_office,
      "/go/unsubscribe?token=" + good.substr(good.find('.')),
      "/go/unsubscribe?token=%zz" + good,
      "/go/unsubscribe?tokens=" + good,
      "/go/unsubscribe?token=" + std::string(6000, 'A') + "." + std::string(22, 'A'),
  };
  // The body is a valid one-click request each time, so only the token can be the reason for the
  // refusal.
  for (const std::string& target : refused) {
    for (const char* method : {"GET", "POST"}) {
      const auto answer = Send(server->port(), method, target, "application/x-www-form-urlencoded",
                               "List-Unsubscribe=One-Click");
      ASSERT_TRUE(answer) << target;
      EXPECT_EQ(answer->status, 400) << method << " " << target.substr(0, 80);
      EXPECT_NE(answer->body.find("This link does not work"), std::string::npos);
    }
  }
  for (const char* method : {"PUT", "DELETE", "PATCH", "OPTIONS"}) {
    const auto answer = Send(server->port(), method, "/go/unsubscribe?token=" + good);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 405) << method;
    EXPECT_EQ(answer->Header("allow"), "GET, HEAD, POST");
  }
  // The token is good and the body is 31 + 20000 = 20031 bytes, over the limit of 8192, so size
  // alone decides.
  const auto huge = Send(server->port(), "POST", "/go/unsubscribe?token=" + good,
                         "application/x-www-form-urlencoded",
                         "List-Unsubscribe=One-Click&pad=" + std::string(20000, 'x'));
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->status, 413);
  EXPECT_TRUE(OptOuts().empty());
}

TEST_F(UnsubscribePageTest, WithoutLinksOrTheTableItSaysSoAndRecordsNothing) {
  {
    // The token in the target is valid, so the 404 comes from the missing link. The block ends
    // this server before the next Serve call replaces the handler it uses.
    const auto server = Serve(nullptr);
    for (const char* method : {"GET", "POST"}) {
      const auto answer = Send(server->port(), method, Target("ada@customer.example"));
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, 404);
      EXPECT_NE(answer->body.find("Unsubscribing by link is not available"), std::string::npos);
      EXPECT_NE(answer->body.find("call us on 02 9000 0000"), std::string::npos);
    }
  }
  const auto server = Serve(&*link_);
  // An address longer than any a mailbox may have is not cut to fit.
  const std::string long_address = std::string(300, 'a') + "@customer.example";
  // The address has 317 characters. A 500 rather than a 400 shows that its token verified and that
  // it was the recorder that turned it down.
  const auto too_long = Send(server->port(), "POST", Target(long_address));
  ASSERT_TRUE(too_long);
  EXPECT_EQ(too_long->status, 500);
  EXPECT_TRUE(OptOuts().empty());

  // Without its table the recorder fails on an ordinary address as well, and the customer must
  // still get a readable page.
  ASSERT_TRUE(pool_->ExecContext(base::Context::Background(), "DROP TABLE reminder_opt_outs", {}));
  const auto failed = Send(server->port(), "POST", Target("ada@customer.example"));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500);
  EXPECT_NE(failed->body.find("We could not record your request just now"), std::string::npos);
}

}  // namespace
}  // namespace ruk::handlers
