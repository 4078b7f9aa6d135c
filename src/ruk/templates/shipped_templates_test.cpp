// The templates the service ships with, rendered as the service renders them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "html/template.hpp"
#include "html/testing/golden.hpp"
#include "ruk/handlers/formatted_quote_row.hpp"
#include "ruk/handlers/quotes_handler.hpp"
#include "ruk/templates/template_manager.hpp"

namespace ruk::templates {
namespace {

namespace fs = std::filesystem;
using handlers::FormattedQuoteRow;

// Taken from the source tree through the RUK_SOURCE_DIR macro, so the tests read the template
// files themselves and the build must define that macro as a string.
const fs::path kTemplatesDir = fs::path(RUK_SOURCE_DIR) / "templates";

// A tag carrying an event handler attribute such as onerror=.
const std::regex kEventAttribute("<[a-zA-Z][^>]*\\son[a-z]+\\s*=", std::regex::icase);

// A quote row as a record: a key the row lacks is an error, so a misspelt
// key in a template fails the test instead of printing nothing.
class QuoteRecord final : public html::Record {
 public:
  // Takes the row by value and moves it in, so the record owns its row and does not depend on the
  // caller's object.
  explicit QuoteRecord(FormattedQuoteRow row) : row_(std::move(row)) {}
  std::string_view TypeName() const override { return "FormattedQuoteRow"; }
  // Asks the row itself for the key and passes "no such key" on as nullopt, which is what lets the
  // engine report an unknown name.
  std::optional<html::Value> Field(std::string_view name) const override {
    const auto value = row_.Get(name);
    if (!value) return std::nullopt;
    // Get yields a variant; the generic lambda is compiled for each alternative, so the
    // html::Value constructor is chosen by the type actually held and a number stays a number.
    return std::visit([](const auto& v) { return html::Value(v); }, *value);
  }

 private:
  FormattedQuoteRow row_;
};

// Copies the row into a shared record, so the returned value keeps that record alive by itself and
// can be put into a list and copied along with it.
html::Value AsRecord(const FormattedQuoteRow& row) {
  return html::Value(std::shared_ptr<const html::Record>(std::make_shared<QuoteRecord>(row)));
}

// The same row as a plain map, filled from kKeys. The engine then looks keys up in a map instead
// of calling Field, and the page has to come out right either way.
html::Value AsMap(const FormattedQuoteRow& row) {
  html::Map map;
  for (const std::string_view key : FormattedQuoteRow::kKeys) {
    // The result of Get is dereferenced without a test, so this relies on the row answering every
    // name listed in kKeys.
    map.Set(std::string(key),
            std::visit([](const auto& v) { return html::Value(v); }, *row.Get(key)));
  }
  return html::Value(std::move(map));
}

// Builds the page's data with both list keys present even when a vector is empty, which differs
// from passing no data at all. The last parameter chooses how a row is wrapped; records are the
// default because they are strict about keys.
html::Value PageData(const std::vector<FormattedQuoteRow>& soon,
                     const std::vector<FormattedQuoteRow>& expired,
                     html::Value (*as_value)(const FormattedQuoteRow&) = AsRecord) {
  html::List soon_list;
  html::List expired_list;
  for (const auto& row : soon) soon_list.push_back(as_value(row));
  for (const auto& row : expired) expired_list.push_back(as_value(row));
  return html::Value(html::Map{{"ExpiringSoonQuotes", html::Value(std::move(soon_list))},
                               {"RecentlyExpiredQuotes", html::Value(std::move(expired_list))}});
}

// The text must outlive the record, as a listing's does: literals here.
FormattedQuoteRow Quote(std::int32_t id, std::string_view ref, std::string_view customer,
                        std::string_view email, std::int64_t days_until,
                        std::string_view relative) {
  // The two day counts mirror each other: days_until -4 gives DaysSinceExpiry 4. The dates are
  // fixed and unrelated to days_until, so the relative text must be given by the caller to match.
  // EnquiryID is kept apart from ID, 4711 giving 5711, so that the two cannot be mistaken for each
  // other in the output.
  return FormattedQuoteRow{
      .ID = id,
      .Username = "Jane Doe",
      .EnquiryID = id + 1000,
      .EnquiryRef = ref,
      .CustomerName = customer,
      .CustomerEmail = email,
      .DateIssued = "2024-02-20T00:00:00Z",
      .ValidUntil = "2024-03-15T00:00:00Z",
      .ValidUntilRelative = relative,
      .DaysUntilExpiry = days_until,
      .DaysSinceExpiry = -days_until,
      .LatestReminderSent = "",
      .LatestReminderType = "No Reminder",
  };
}

// Searches again one character after each match, so overlapping matches count too: "aa" is found
// twice in "aaa". The search text should not be empty, as that matches at every position.
std::size_t Count(const std::string& text, std::string_view what) {
  std::size_t count = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

class ShippedTemplatesTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, so all pages are loaded a single time and the tests
  // share the result. They only render from it.
  static void SetUpTestSuite() {
    auto loaded = NewTemplateManager(kTemplatesDir);
    ASSERT_TRUE(loaded) << loaded.error().message();
    // Moved to the heap because the loaded result is local to this function, while the manager has
    // to last until TearDownTestSuite.
    manager_ = new TemplateManager(std::move(*loaded));
  }
  static void TearDownTestSuite() {
    // Deleting null does nothing, so this also holds when set-up stopped at its assertion before
    // creating a manager.
    delete manager_;
    manager_ = nullptr;
  }

  // Uses EXPECT and not ASSERT because a function that returns a value cannot hold a fatal
  // assertion. The error is read only when the expectation fails, as streamed text is not
  // evaluated otherwise. After a failure the caller gets whatever had been written so far.
  static std::string Render(std::string_view page, const html::Value& data) {
    html::StringWriter out;
    const auto rendered = manager_->Render(out, page, data);
    EXPECT_TRUE(rendered) << page << ": " << rendered.error().message();
    return out.text();
  }

  static inline TemplateManager* manager_ = nullptr;
};

TEST_F(ShippedTemplatesTest, EveryPageRendersAsAWholeDocumentWithEmptyData) {
  // The group captures what stands before the common suffix and needs at least one character, so a
  // page with an empty name of its own does not match.
  const std::regex title_pattern("<title>([^<]+) · Sales office</title>");
  // A null value and a map without keys are different things to a template; each page must cope
  // with both.
  for (const html::Value& data : {html::Value(), html::Value(html::Map{})}) {
    std::set<std::string> titles;
    for (const std::string_view page : kPages) {
      const std::string out = Render(page, data);
      EXPECT_TRUE(out.starts_with("<!DOCTYPE html>")) << page;
      EXPECT_TRUE(out.ends_with("</html>\n")) << page;
      // No space after h1, so a heading counts with or without attributes; the main element is
      // counted only when attributes follow its name.
      EXPECT_EQ(Count(out, "<h1"), 1u) << page;
      EXPECT_EQ(Count(out, "<main "), 1u) << page;
      std::smatch title;
      // Fatal, because the capture read next means nothing without a match. The match holds
      // iterators into `out`, which therefore has to be a named string that is still alive here.
      ASSERT_TRUE(std::regex_search(out, title, title_pattern)) << page;
      // The set drops repeats, so its size reaches the number of pages only if no two pages share
      // a title.
      titles.insert(title[1]);
    }
    // Every page, tables and document views included, says what it is.
    EXPECT_EQ(titles.size(), kPages.size());
  }
}

TEST_F(ShippedTemplatesTest, IndexPagesShowTheirTablesAndViewShowsTheDocumentsKind) {
  // Empty braces make a default html::Value, that is, no data. The manager parses a table.html
  // lying beside an index page into the same set, so index and table are rendered together here.
  EXPECT_NE(Render("customers/index.html", {}).find("No customers to show."), std::string::npos);
  EXPECT_NE(Render("documents/index.html", {}).find("No documents to show."), std::string::npos);
  // The Type key picks what the view shows. A kind with no view of its own, such as "memo", must
  // end in a plain message and not in a render error.
  const std::string invoice = Render("documents/view.html", html::Map{{"Type", "invoice"}});
  EXPECT_NE(invoice.find("<h1 id=\"invoice-view-heading\">Invoice</h1>"), std::string::npos);
  const std::string unknown = Render("documents/view.html", html::Map{{"Type", "memo"}});
  EXPECT_NE(unknown.find("No document selected."), std::string::npos);
}

TEST_F(ShippedTemplatesTest, QuotesPageSaysPlainlyWhenAListIsEmpty) {
  struct Case {
    const char* name;
    html::Value data;
    bool soon_empty;
    bool expired_empty;
  };
  const auto soon = Quote(1, "Q-1", "Ann", "ann@example.com", 2, "expires in 2 days");
  const auto gone = Quote(2, "Q-2", "Bob", "bob@example.com", -4, "expired 4 days ago");
  // NoData lacks both keys, while BothEmpty has them with empty lists; the page must read the same
  // for the two. The last two cases fill one list each, to show that the lists are judged
  // separately.
  const Case cases[] = {
      {"NoData", html::Value(), true, true},
      {"BothEmpty", PageData({}, {}), true, true},
      {"OnlyExpiring", PageData({soon}, {}), false, true},
      {"OnlyExpired", PageData({}, {gone}), true, false},
  };
  for (const Case& c : cases) {
    const std::string out = Render("quotes/index.html", c.data);
    // Compares two truth values, so the message must appear when the list is empty and must be
    // absent when it is not.
    EXPECT_EQ(out.find("No quotes expire in the next 7 days.") != std::string::npos, c.soon_empty)
        << c.name;
    EXPECT_EQ(out.find("No quotes expired in the last 60 days.") != std::string::npos,
              c.expired_empty)
        << c.name;
    // A list holding one quote brings two such rows, so OnlyExpiring expects 2 + 0 = 2. An empty
    // list must bring none, which rules out a table standing there without quotes.
    EXPECT_EQ(Count(out, "<tr role=\"row\">"), (c.soon_empty ? 0 : 2) + (c.expired_empty ? 0 : 2))
        << c.name;
  }
}

TEST_F(ShippedTemplatesTest, QuotesPageShowsEveryQuoteInBothLists) {
  // Together with the second quote's 6 days, the 0 days here make both badges, urgent and later,
  // turn up in the first list. Only this quote has had a reminder, so the other must supply the
  // "No Reminder" text.
  auto first = Quote(4711, "ENQ-2024-031", "Ann Smith", "ann@example.com", 0, "expires today");
  first.LatestReminderType = "First Reminder";
  first.LatestReminderSent = "2024-03-08T00:00:00Z";
  const auto second =
      Quote(4712, "ENQ-2024-040", "Carl Jones", "carl@example.com", 6, "expires in 6 days");
  // The address, user name and issue date are left empty, so the page has to print its
  // substitutes: "No e-mail address", "Unassigned" and "Not recorded".
  auto expired = Quote(4700, "ENQ-2023-977", "Bea Lee", "", -3, "expired 3 days ago");
  expired.Username = "";
  expired.DateIssued = "";

  // Both wrappers must satisfy the same expectations, so the page cannot come to depend on how its
  // rows are handed over.
  for (auto as_value : {AsRecord, AsMap}) {
    const std::string out =
        Render("quotes/index.html", PageData({first, second}, {expired}, as_value));
    const auto soon_at = out.find("id=\"expiring-soon\"");
    const auto expired_at = out.find("id=\"recently-expired\"");
    // Fatal, since the positions are used to cut the page below and substr throws when it is given
    // npos.
    ASSERT_NE(soon_at, std::string::npos);
    ASSERT_NE(expired_at, std::string::npos);
    // Cuts the page at the second list's id, so a text found in one part cannot be credited to the
    // other list. This relies on the expiring list standing first in the page.
    const std::string soon_part = out.substr(soon_at, expired_at - soon_at);
    const std::string expired_part = out.substr(expired_at);

    // In the list's order, each with all it has.
    const auto first_at = soon_part.find("ENQ-2024-031");
    const auto second_at = soon_part.find("ENQ-2024-040");
    ASSERT_NE(first_at, std::string::npos);
    ASSERT_NE(second_at, std::string::npos);
    EXPECT_LT(first_at, second_at);
    // Each date is expected twice over: "2024-02-20T00:00:00Z" becomes 2024-02-20 in the datetime
    // attribute and 20/02/2024 as text. The "(2)" is the number of quotes in this list; the
    // expired list below expects "(1)".
    for (const char* text :
         {"Quote no. 4711", "Ann Smith", "href=\"mailto:ann@example.com\"", ">ann@example.com<",
          "Jane Doe", "<time datetime=\"2024-02-20\">20/02/2024</time>",
          "<time datetime=\"2024-03-15\">15/03/2024</time>", "expires today", "First Reminder",
          "sent <time datetime=\"2024-03-08\">08/03/2024</time>", "No Reminder", "badge--urgent",
          "badge--later", "(2)"}) {
      EXPECT_NE(soon_part.find(text), std::string::npos) << text;
    }
    for (const char* text :
         {"ENQ-2023-977", "Quote no. 4700", "Bea Lee", "No e-mail address", "Unassigned",
          "Not recorded", "expired 3 days ago", "badge--expired", "(1)"}) {
      EXPECT_NE(expired_part.find(text), std::string::npos) << text;
    }
    // Both expiring references begin with this prefix and the expired one, ENQ-2023-977, does not,
    // so a hit would mean a quote shown in the wrong list.
    EXPECT_EQ(expired_part.find("ENQ-2024"), std::string::npos);
  }
}

TEST_F(ShippedTemplatesTest, HostileQuoteDataComesOutInert) {
  const std::string script = "<script>alert(1)</script>";
  // Starts with a quote mark and a closing bracket so that, left unescaped inside an attribute, it
  // would end both the attribute and its tag.
  const std::string breakout = "\"><img src=x onerror=alert(1)>";
  // Each text field carries markup suited to a different place: an attribute, a link target, a
  // table cell, a style element. LatestReminderSent also looks like template syntax, which must be
  // printed as data and not run.
  FormattedQuoteRow row{
      .ID = 1,
      .Username = "' onmouseover='alert(1)",
      .EnquiryID = 2,
      .EnquiryRef = script,
      .CustomerName = breakout,
      .CustomerEmail = "javascript:alert(document.cookie)//\"><svg onload=alert(1)>",
      .DateIssued = "2024-02-20T00:00:00Z\"><script>alert(2)</script>",
      .ValidUntil = "<style>body{display:none}</style>",
      .ValidUntilRelative = "</span></td></tr></table><iframe src=javascript:alert(1)>",
      .DaysUntilExpiry = 2,
      .DaysSinceExpiry = -2,
      .LatestReminderSent = "{{.}}<!--",
      .LatestReminderType = "<a href=\"javascript:alert(1)\">click</a>",
  };
  // The same row goes into both lists, so what a row prints once is expected twice in the counts
  // below.
  const std::string out = Render("quotes/index.html", PageData({row}, {row}));

  // These are searched in the whole page, so the page itself may hold no script, image or HTML
  // comment either. The longer forms for links and styles leave the page's own ones unmatched.
  for (const char* forbidden :
       {"<script", "<img", "<svg", "<iframe", "<a href=\"javascript", "<style>body", "<!--"}) {
    EXPECT_EQ(out.find(forbidden), std::string::npos) << forbidden;
  }
  // Handler names may show as text, never as attributes of a tag.
  EXPECT_FALSE(std::regex_search(out, kEventAttribute));
  // Two rows for each list with one quote, as in the empty-list test: 2 + 2 = 4.
  EXPECT_EQ(Count(out, "<tr role=\"row\">"), 4u);
  // The reference must still be readable as escaped text, once in each list; dropping the value
  // would also pass the checks above, but not this one.
  EXPECT_EQ(Count(out, "&lt;script&gt;alert(1)&lt;/script&gt;"), 2u);
  // Only the page's own links, and the mail links, which open a mail program
  // whatever the address holds.
  const std::regex href("href=\"([^\"]*)\"");
  // A default-constructed iterator marks the end. The iterator refers to both `out` and `href`
  // without copying them, so both must stay alive through the loop.
  for (auto it = std::sregex_iterator(out.begin(), out.end(), href); it != std::sregex_iterator();
       ++it) {
    const std::string target = (*it)[1];
    EXPECT_TRUE(target.starts_with("#") || target.starts_with("/go/") ||
                target.starts_with("mailto:"))
        << target;
  }
  // The odd address is kept, but behind the mailto: scheme, so "javascript:" is only part of an
  // address there; one link for each list.
  EXPECT_EQ(Count(out, "href=\"mailto:javascript:alert"), 2u);
}

// The reminder e-mails are parsed each on its own, with nothing but the
// engine's own functions, as the e-mail service does.
class ReminderEmailTest : public ::testing::TestWithParam<const char*> {
 protected:
  // Parses the file anew on each call. The set is given the file's own name, the name under which
  // the engine registers a parsed file, so Execute runs that template. GetParam is valid only
  // while a parameterised test is running.
  static std::string Render(const html::Value& data) {
    html::Set set(GetParam());
    const auto parsed = set.ParseFile(kTemplatesDir / "quotes" / GetParam());
    EXPECT_TRUE(parsed) << parsed.error().message();
    html::StringWriter out;
    const auto rendered = set.Execute(out, data);
    EXPECT_TRUE(rendered) << rendered.error().message();
    return out.text();
  }
};

// Puts in the four basic keys, even when their text is empty. Office and UnsubscribeURL are absent
// and are added by the tests that need them.
html::Value ReminderData(std::string name, std::string submitted, std::string expiry,
                         std::string ref) {
  return html::Map{{"CustomerName", std::move(name)},
                   {"SubmissionDate", std::move(submitted)},
                   {"ExpiryDate", std::move(expiry)},
                   {"QuoteRef", std::move(ref)}};
}

TEST_P(ReminderEmailTest, UsesAllFourKeys) {
  const std::string out = Render(ReminderData("Ann", "20/02/2024", "15/03/2024", "ENQ-2024-031"));
  for (const char* text : {"Dear Ann,", "20/02/2024", "15/03/2024", "ENQ-2024-031"}) {
    EXPECT_NE(out.find(text), std::string::npos) << text;
  }
  EXPECT_TRUE(out.starts_with("<!DOCTYPE html>"));
  // Mail programs drop scripts and block remote content; use neither.
  for (const char* forbidden : {"<script", "<img", "<link", "src=", "url(", "<style"}) {
    EXPECT_EQ(out.find(forbidden), std::string::npos) << forbidden;
  }
}

TEST_P(ReminderEmailTest, MissingNameAndIssueDateReadNaturally) {
  // The keys are present with empty text. An empty name changes the greeting, and an empty issue
  // date must take its label away with it, while the expiry date stays.
  const std::string out = Render(ReminderData("", "", "15/03/2024", "ENQ-2024-031"));
  EXPECT_NE(out.find("Hello,"), std::string::npos);
  EXPECT_EQ(out.find("Dear"), std::string::npos);
  EXPECT_EQ(out.find(">Issued<"), std::string::npos);
  EXPECT_NE(out.find("15/03/2024"), std::string::npos);
}

TEST_P(ReminderEmailTest, HostileValuesComeOutInert) {
  const std::string out = Render(ReminderData(
      "<script>alert(1)</script>", "\"><img src=x onerror=alert(1)>",
      "</td></tr></table><a href=\"javascript:alert(1)\">x</a>", "<style>*{display:none}</style>"));
  // Forbidding every link opening works because this data has no UnsubscribeURL, so the e-mail has
  // no link of its own to show.
  for (const char* forbidden : {"<script", "<img", "<a href", "<style"}) {
    EXPECT_EQ(out.find(forbidden), std::string::npos) << forbidden;
  }
  EXPECT_FALSE(std::regex_search(out, kEventAttribute));
  // Shows that the name is escaped in its place in the greeting and not left out.
  EXPECT_NE(out.find("Dear &lt;script&gt;alert(1)&lt;/script&gt;,"), std::string::npos);
}

// Every reminder names the business that sent it and how to reach it, from
// the office's settings (.Office, which the e-mail service adds); what the
// office left unset is left out, and with no name at all the footer is the
// plain one it always was.
TEST_P(ReminderEmailTest, NamesTheOfficeThatSentIt) {
  // Copies the basic entries into a map of their own, adds the office and wraps the result again.
  const auto with_office = [](html::Map office) {
    html::Map data = ReminderData("Ann", "20/02/2024", "15/03/2024", "ENQ-2024-031").Entries();
    data.Set("Office", html::Value(std::move(office)));
    return html::Value(std::move(data));
  };
  struct Case {
    const char* what;
    html::Map office;
    const char* footer;  // null: none
  };
  // The ampersand in the name must arrive escaped. An empty company number takes its brackets away
  // too, and an empty name drops the footer even though a phone number is set.
  const Case cases[] = {
      {"everything",
       html::Map{{"Name", html::Value("Harbour & Co Pty Ltd")},
                 {"Address", html::Value("12 Wharf St, Sydney NSW 2000")},
                 {"Phone", html::Value("+61 2 9000 0000")},
                 {"CompanyNumber", html::Value("ABN 12 345 678 901")}},
       "Sent by Harbour &amp; Co Pty Ltd (ABN 12 345 678 901), 12 Wharf St, Sydney NSW 2000. "
       "Phone +61 2 9000 0000.</p>"},
      {"no company number",
       html::Map{{"Name", html::Value("Harbour & Co Pty Ltd")},
                 {"Address", html::Value("12 Wharf St, Sydney NSW 2000")},
                 {"Phone", html::Value("+61 2 9000 0000")},
                 {"CompanyNumber", html::Value("")}},
       "Sent by Harbour &amp; Co Pty Ltd, 12 Wharf St, Sydney NSW 2000. Phone +61 2 9000 "
       "0000.</p>"},
      {"no name", html::Map{{"Name", html::Value("")}, {"Phone", html::Value("1")}}, nullptr},
  };
  for (const Case& c : cases) {
    const std::string out = Render(with_office(c.office));
    if (c.footer == nullptr) {
      EXPECT_EQ(out.find("Sent by"), std::string::npos) << c.what;
      // Stronger than the check before it: an office without a name must give the same bytes as no
      // Office key at all.
      EXPECT_EQ(out, Render(ReminderData("Ann", "20/02/2024", "15/03/2024", "ENQ-2024-031")))
          << c.what;
      continue;
    }
    EXPECT_NE(out.find(c.footer), std::string::npos) << c.what << "\n" << out;
    // The name belongs in the signature as well as in the footer.
    EXPECT_NE(out.find("The sales team<br>Harbour &amp; Co Pty Ltd</p>"), std::string::npos)
        << c.what;
  }
}

// Every reminder says how to stop them: the link (.UnsubscribeURL, which
// the e-mail service adds when the office set one up) and a reply, or a
// reply alone without one. A link that is not a web address goes nowhere.
TEST_P(ReminderEmailTest, SaysHowToStopTheReminders) {
  const auto with_link = [](std::string url) {
    html::Map data = ReminderData("Ann", "20/02/2024", "15/03/2024", "ENQ-2024-031").Entries();
    data.Set("UnsubscribeURL", html::Value(std::move(url)));
    return html::Value(std::move(data));
  };
  // Holds ?, =, a dot, a hyphen and an underscore, all of which must reach the href unchanged or
  // the token would no longer be the one sent.
  const std::string url = "https://www.office.example/go/unsubscribe?token=YWRh.x-_Y";
  const std::string linked = Render(with_link(url));
  // Matches the inline style literally, so restyling the link in a template means changing this
  // text too.
  EXPECT_NE(linked.find("<a href=\"" + url +
                        "\" style=\"color:#5a6472; "
                        "text-decoration:underline;\">Unsubscribe</a>, or reply with "
                        "&ldquo;unsubscribe&rdquo;."),
            std::string::npos)
      << linked;
  // An empty link and a missing key must both lead to the wording that offers a reply alone.
  for (const html::Value& data :
       {with_link(""), ReminderData("Ann", "20/02/2024", "15/03/2024", "ENQ-2024-031")}) {
    const std::string out = Render(data);
    EXPECT_EQ(out.find(">Unsubscribe</a>"), std::string::npos);
    EXPECT_NE(out.find("Reply with &ldquo;unsubscribe&rdquo; and we will send no more."),
              std::string::npos);
  }
  // Checks only that the scheme never reaches an href; what is printed in its place is pinned by
  // the golden file below.
  const std::string hostile = Render(with_link("javascript:alert(1)"));
  EXPECT_EQ(hostile.find("href=\"javascript:"), std::string::npos) << hostile;
}

// The page and the three e-mails as they render today, on several data
// sets, kept as a golden file (html/testing/golden.hpp): three ways of
// running them must agree, and all must equal the file.
TEST(ShippedGoldenTest, ThePageAndTheEmailsRenderAsRecorded) {
  using html::testing::GoldenCase;
  using html::testing::Road;
  FormattedQuoteRow sent = Quote(1102, "CE-2210 Gearbox overhaul", "Bruno Costa",
                                 "bruno@costaengineering.example", 5, "in 5 days");
  sent.LatestReminderSent = "2026-12-13T22:00:00Z";
  sent.LatestReminderType = "FirstReminder";
  // Covers 7, 5 and 0 days, the middle one with a reminder already sent and the last with neither
  // customer name nor address.
  const std::vector<FormattedQuoteRow> soon = {
      Quote(1101, "HM-1041 Bilge pumps", "Ada Lovelace", "ada@harbourmarine.example", 7,
            "in 7 days"),
      sent,
      Quote(1103, "RG-0307 Irrigation valves", "", "", 0, "today"),
  };
  const std::vector<FormattedQuoteRow> expired = {
      Quote(1104, "SC-5120 Slurry pumps", "Dana Okafor", "dana@southerncross.example", -3,
            "3 days ago"),
  };
  const std::vector<FormattedQuoteRow> hostile = {
      Quote(6, "<script>alert(1)</script>", "\"><img src=x onerror=alert(1)>",
            "javascript:alert(1)", 1, "</td></tr></table>"),
  };
  const std::vector<FormattedQuoteRow> none;
  // Uses the handler's own QuotesPageData and not the PageData helper above, so the recorded
  // output follows the data the handler builds.
  const std::vector<std::pair<std::string, html::Value>> pages = {
      {"no quotes", handlers::QuotesPageData(none, none)},
      {"quotes in both lists", handlers::QuotesPageData(soon, expired)},
      {"hostile values", handlers::QuotesPageData(hostile, hostile)},
  };
  std::vector<GoldenCase> cases;
  for (const auto& [name, data] : pages) {
    cases.push_back({"quotes/index.html: " + name, "quotes/index.html", [data](Road road) {
                       // Loads the templates afresh on every run, so no way of running them sees a
                       // set that another has already used. A load error is returned as the
                       // output, which makes it show up as a difference in this case.
                       auto manager = NewTemplateManager(kTemplatesDir);
                       if (!manager) return "LOAD ERROR: " + manager.error().message();
                       html::Set& set = manager->templates.at("quotes/index.html");
                       // "base" is the template that TemplateManager::Render executes for a page;
                       // the e-mails below run under their file names.
                       return html::testing::RunOneWay(set, "base", data, road);
                     }});
  }
  const html::Value office(html::Map{{"Name", html::Value("Harbour & Co Pty Ltd")},
                                     {"Address", html::Value("12 Wharf St, Sydney NSW 2000")},
                                     {"Phone", html::Value("+61 2 9000 0000")},
                                     {"CompanyNumber", html::Value("ABN 12 345 678 901")}});
  // Mind the order: the third argument is the reference here, whereas ReminderData takes the
  // expiry date third, which is fixed in this helper. An empty link leaves the key out altogether.
  const auto reminder = [&office](std::string name, std::string submitted, std::string ref,
                                  bool with_office, std::string link) {
    html::Map data =
        ReminderData(std::move(name), std::move(submitted), "15/03/2024", std::move(ref)).Entries();
    if (with_office) data.Set("Office", office);
    if (!link.empty()) data.Set("UnsubscribeURL", html::Value(std::move(link)));
    return html::Value(std::move(data));
  };
  // One name has letters outside ASCII, so the recorded file also pins how those are written. Four
  // data sets for three files give 12 cases, and with the three page cases 15 in all.
  const std::vector<std::pair<std::string, html::Value>> emails = {
      {"plain", reminder("Ann", "20/02/2024", "ENQ-2024-031", false, "")},
      {"no name, no issue date", reminder("", "", "ENQ-2024-031", false, "")},
      {"office and link", reminder("Françoise Østergaard", "20/02/2024", "ENQ-2024-031", true,
                                   "https://www.office.example/go/unsubscribe?token=YWRh.x-_Y")},
      {"hostile values", reminder("<script>alert(1)</script>", "\"><img src=x onerror=alert(1)>",
                                  "<style>*{display:none}</style>", true, "javascript:alert(1)")},
  };
  for (const char* file : {"first_reminder.html", "second_reminder.html", "final_reminder.html"}) {
    for (const auto& [name, data] : emails) {
      // The file pointer and the data are captured by value because the case runs only in
      // CompareWithGolden, after this loop has ended.
      cases.push_back({std::string(file) + ": " + name, file, [file, data](Road road) {
                         html::Set set(file);
                         if (auto parsed = set.ParseFile(kTemplatesDir / "quotes" / file);
                             !parsed) {
                           return "PARSE ERROR: " + parsed.error().message();
                         }
                         return html::testing::RunOneWay(set, file, data, road);
                       }});
    }
  }
  html::testing::CompareWithGolden(
      fs::path(RUK_SOURCE_DIR) / "src/ruk/templates/testing/golden/shipped.txt", cases);
}

INSTANTIATE_TEST_SUITE_P(
    Reminders, ReminderEmailTest,
    ::testing::Values("first_reminder.html", "second_reminder.html", "final_reminder.html"),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so the name is cut at the first
      // dot: "first_reminder.html" becomes "first_reminder".
      return std::string(info.param).substr(0, std::string(info.param).find('.'));
    });

}  // namespace
}  // namespace ruk::templates
