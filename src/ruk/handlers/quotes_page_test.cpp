/*
 * Runs the outstanding-quotes page end to end: a test database is filled from SQL files, a handler
 * is built over it with a small template set, and the page is fetched over HTTP from a running
 * server. The handler keeps references to the queries, the renderer and the mail sender, so each
 * test keeps these alive until the fetch has returned. Status, headers and body are compared, and
 * for single day offsets the ids that the listing methods give directly. Failures are provoked by
 * a template that indexes past the end of a list and by dropping a table.
 */
#include <gtest/gtest.h>

#include "http/testing/http_client.hpp"
#include "http/testing/running_server.hpp"
#include "mysql/testing/test_database.hpp"
#include "ruk/db/db.hpp"
#include "ruk/handlers/quotes_handler.hpp"

namespace ruk::handlers {
namespace {

const std::string kSchema = std::string(RUK_SOURCE_DIR) + "/db/schema.sql";
const std::string kDemoData = std::string(RUK_SOURCE_DIR) + "/db/demo-data.sql";

// Renders the page data through a real template set: the references of
// each list, one per line, or whatever `text` says.
class TestPages final : public PageRenderer {
 public:
  explicit TestPages(std::string text =
                         "{{range .ExpiringSoonQuotes}}soon {{.EnquiryRef}} "
                         "{{.ValidUntilRelative}}\n{{end}}"
                         "{{range .RecentlyExpiredQuotes}}past {{.EnquiryRef}} "
                         "{{.DaysSinceExpiry}}\n{{end}}")
      : set_("quotes/index.html") {
    // Parsed under the name that QuotesOutstandingView asks for; the error text of a failed render
    // begins with that name too.
    EXPECT_TRUE(set_.Parse("quotes/index.html", text));
  }
  base::Result<void> Render(html::Writer& out, std::string_view page,
                            const html::Value& data) const override {
    return set_.ExecuteTemplate(out, page, data);
  }

 private:
  html::Set set_;
};

// Fills the sender parameter that the handler's constructor demands; neither the page nor the
// listings use it.
class NoMail final : public EmailSender {
 public:
  base::Result<void> SendTemplateEmail(std::string_view, std::string_view, std::string_view,
                                       const html::Value&, std::span<const std::string>,
                                       std::span<const std::string>) const override {
    return base::Fail("no mail in these tests");
  }
};

// Members are destroyed in reverse order, so the queries and the pool go before the database they
// work on.
struct Page {
  std::unique_ptr<mysql::testing::TestDatabase> database;
  std::shared_ptr<mysql::Pool> pool;
  std::optional<db::Queries> queries;
  std::optional<QueriesAsQuoteQueries> quote_queries;
};

// A database that cannot be created is reported here and leaves quote_queries empty, since ASSERT
// macros cannot be used in a function that returns a value. Callers must therefore assert on
// quote_queries before using it. The holder is on the heap so that its members keep their
// addresses when it is returned.
std::unique_ptr<Page> OpenDatabase(std::vector<std::string> files) {
  auto page = std::make_unique<Page>();
  auto database = mysql::testing::TestDatabase::Create(files);
  EXPECT_TRUE(database) << (database ? "" : database.error().message());
  if (!database) return page;
  page->database = std::move(*database);
  page->pool = page->database->OpenPool();
  page->queries.emplace(db::New(*page->pool));
  page->quote_queries.emplace(*page->queries);
  return page;
}

// The lambda refers to the handler, which outlasts the server because the server is local to this
// function.
std::optional<testing_support::RawResponse> GetPage(const QuotesHandler& handler) {
  testing_support::RunningServer server(
      [&](http::ResponseWriter& w, http::Request& r) { handler.QuotesOutstandingView(w, r); });
  return testing_support::Fetch(server.port(), "GET", "/go/quotes");
}

TEST(QuotesPageTest, ListsQuotesExpiringWithinAWeekAndExpiredWithinSixtyDays) {
  const auto db = OpenDatabase({kSchema, kDemoData});
  ASSERT_TRUE(db->quote_queries);
  const TestPages pages;
  const NoMail mail;
  const QuotesHandler handler = NewQuotesHandler(*db->quote_queries, pages, mail);
  const auto page = GetPage(handler);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->Header("content-type"), "text/plain; charset=utf-8");  // sniffed
  EXPECT_FALSE(page->chunked) << "whole in memory, it goes out with its length";
  EXPECT_EQ(page->Header("content-length"), std::to_string(page->body.size()));
  // Both ends of each window count: a quote with 0 days left and one with 7 are still listed as
  // expiring, and one that expired 60 days ago is still listed as expired. Expiring quotes come
  // soonest first, expired ones latest first.
  EXPECT_EQ(page->body,
            "soon RG-0307 Irrigation valves expires today\n"
            "soon HM-1052 Anchor winch expires in 2 days\n"
            "soon CE-2210 Gearbox overhaul expires in 5 days\n"
            "soon HM-1041 Bilge pumps expires in 7 days\n"
            "past SC-5120 Slurry pumps 3\n"
            "past NP-0090 Seal kits 7\n"
            "past SC-5133 Spare impellers 30\n"
            "past WL-7731 Conveyor rollers 60\n");

  // The listings take nothing but the context from the request, so a default one will do.
  const http::Request no_request;
  struct Case {
    std::int64_t offset;
    bool on_day;
    std::vector<std::int32_t> ids;
  };
  // Offset 0 goes to the expiring listings, so both forms give 1103, the quote on its last day.
  // The window -2 is empty because the latest expiry lies 3 days back, and -3 takes it in. Offsets
  // 8 and -61 find 1108 and 1111, one day outside the page's windows, so the page leaves them out
  // by date and not for want of data.
  const Case cases[] = {
      {0, false, {1103}}, {0, true, {1103}},   {-3, true, {1104}},
      {7, true, {1101}},  {-60, true, {1106}}, {8, true, {1108}},
      {-2, false, {}},    {-3, false, {1104}}, {-61, true, {1111}},
  };
  for (const Case& c : cases) {
    const auto rows = c.on_day ? handler.GetOutstandingQuotesOnDay(no_request, c.offset)
                               : handler.GetOutstandingQuotes(no_request, c.offset);
    ASSERT_TRUE(rows) << c.offset;
    std::vector<std::int32_t> ids;
    for (const FormattedQuoteRow& row : *rows) ids.push_back(row.ID);
    EXPECT_EQ(ids, c.ids) << c.offset << (c.on_day ? " on the day" : " window");
  }
}

TEST(QuotesPageTest, EmptyListsAreAPageNotAnError) {
  // The schema without the demo data, so both listings succeed with no rows.
  const auto db = OpenDatabase({kSchema});
  ASSERT_TRUE(db->quote_queries);
  const TestPages pages("{{len .ExpiringSoonQuotes}} and {{len .RecentlyExpiredQuotes}}");
  const NoMail mail;
  const auto page = GetPage(NewQuotesHandler(*db->quote_queries, pages, mail));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "0 and 0");
}

TEST(QuotesPageTest, FailuresAnswerWithThePlainTextErrorForm) {
  const auto db = OpenDatabase({kSchema, kDemoData});
  ASSERT_TRUE(db->quote_queries);
  const NoMail mail;

  // A render that fails before writing anything gets the 500 form.
  const TestPages failing("{{index .ExpiringSoonQuotes 99}}");
  // Only four quotes expire soon in the demo data, so index 99 is out of range and the render
  // fails.
  const auto failed = GetPage(NewQuotesHandler(*db->quote_queries, failing, mail));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500);
  EXPECT_EQ(failed->Header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(failed->Header("x-content-type-options"), "nosniff");
  EXPECT_TRUE(failed->body.starts_with("template: quotes/index.html:1:")) << failed->body;
  EXPECT_TRUE(failed->body.ends_with("\n"));

  // Nor does a render that fails part-way: no half page under a 200.
  const TestPages partial("<p>started</p>{{index .ExpiringSoonQuotes 99}}");
  const auto cut = GetPage(NewQuotesHandler(*db->quote_queries, partial, mail));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->status, 500);
  EXPECT_EQ(cut->Header("content-type"), "text/plain; charset=utf-8");
  // The body begins with the error text, so the paragraph rendered before the failure stayed in
  // the page buffer.
  EXPECT_TRUE(cut->body.starts_with("template: quotes/index.html:1:")) << cut->body;

  // A listing that fails: the database lost a table the statements need.
  auto admin = db->database->OpenPool()->Acquire(base::Context::Background());
  ASSERT_TRUE(admin);
  // The listing's statement needs this table, so the view answers with the listing's error before
  // it renders anything.
  ASSERT_TRUE(admin->Execute(base::Context::Background(), "DROP TABLE quote_reminders"));
  const TestPages pages;
  const auto broken = GetPage(NewQuotesHandler(*db->quote_queries, pages, mail));
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 500);
  EXPECT_EQ(broken->Header("x-content-type-options"), "nosniff");
  EXPECT_NE(broken->body.find("quote_reminders' doesn't exist\n"), std::string::npos)
      << broken->body;
}

}  // namespace
}  // namespace ruk::handlers
