#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "base/testing/process.hpp"
#include "ruk/email/email_service.hpp"
#include "ruk/handlers/email_sender.hpp"
#include "ruk/handlers/quotes_handler.hpp"
#include "smtp/testing/smtp_peer.hpp"

namespace ruk::handlers {
namespace {

using namespace std::chrono_literals;

// Quotes by the exact day offset they sit at, and the reminders recorded,
// kept in memory; any operation can be made to fail.
class FakeQueries final : public QuoteQueries {
 public:
  using OnDayRow = db::GetExpiringSoonQuotesOnDayRow;
  // Positive keys answer the expiring-soon query and negative keys the recently-expired one, which
  // negates its argument: a call with 60 days reads quotes_at[-60]. The mutex does not cover this
  // map, so tests fill it before starting a run.
  std::map<std::int64_t, std::vector<OnDayRow>> quotes_at;  // by signed day offset
  bool fail_listings = false;
  bool fail_lookup = false;
  bool fail_insert = false;
  // Guards recorded and lookups, which the const query methods change and which overlapping runs
  // reach from several threads. Tests read both without the lock, once the runs have finished.
  mutable std::mutex mutex;
  mutable std::vector<db::InsertQuoteReminderParams> recorded;
  mutable int lookups = 0;

  base::Result<std::vector<db::GetExpiringSoonQuotesRowView>> GetExpiringSoonQuotes(
      const base::Context&, const mysql::Value&, base::TextArena&) const override {
    // The range listings are always empty here, so a quote can reach the handler only through the
    // on-day queries.
    return std::vector<db::GetExpiringSoonQuotesRowView>{};
  }
  base::Result<std::vector<db::GetExpiringSoonQuotesOnDayRowView>> GetExpiringSoonQuotesOnDay(
      const base::Context&, const mysql::Value& days, base::TextArena& text) const override {
    return Listing<db::GetExpiringSoonQuotesOnDayRowView>(std::get<std::int64_t>(days), text);
  }
  base::Result<std::vector<db::QuoteReminder>> GetQuoteRemindersByType(
      const base::Context&, const db::GetQuoteRemindersByTypeParams& arg) const override {
    const std::lock_guard lock(mutex);
    // Counted ahead of the failure check, so a lookup that fails still counts as one made.
    ++lookups;
    if (fail_lookup) return base::Fail("Error 2013 (HY000): Lost connection");
    std::vector<db::QuoteReminder> found;
    for (const auto& r : recorded) {
      // A reminder is identified by quote and kind together: a FirstReminder recorded for quote 42
      // does not hide a SecondReminder for the same quote.
      if (r.QuoteID == arg.QuoteID && r.ReminderType == arg.ReminderType) {
        found.push_back({.ID = 1,
                         .QuoteID = r.QuoteID,
                         .ReminderType = r.ReminderType,
                         .DateSent = r.DateSent,
                         .Username = r.Username});
      }
    }
    return found;
  }
  base::Result<std::vector<db::GetRecentlyExpiredQuotesRowView>> GetRecentlyExpiredQuotes(
      const base::Context&, const mysql::Value&, base::TextArena&) const override {
    return std::vector<db::GetRecentlyExpiredQuotesRowView>{};
  }
  base::Result<std::vector<db::GetRecentlyExpiredQuotesOnDayRowView>> GetRecentlyExpiredQuotesOnDay(
      const base::Context&, const mysql::Value& days, base::TextArena& text) const override {
    return Listing<db::GetRecentlyExpiredQuotesOnDayRowView>(-std::get<std::int64_t>(days), text);
  }
  base::Result<mysql::ExecResult> InsertQuoteReminder(
      const base::Context&, const db::InsertQuoteReminderParams& arg) const override {
    const std::lock_guard lock(mutex);
    // Fails before the row is stored, so a failed insert leaves recorded as it was.
    if (fail_insert)
      return base::Fail("Error 1146 (42S02): Table 'ruk.quote_reminders' doesn't exist");
    recorded.push_back(arg);
    return mysql::ExecResult{};
  }

 private:
  // The rows at `offset`, their text copied into `text` as the database's
  // would be.
  template <typename Row>
  base::Result<std::vector<Row>> Listing(std::int64_t offset, base::TextArena& text) const {
    // Both on-day queries come through here, so this one flag fails every offset of a run.
    if (fail_listings) return base::Fail("Error 2002 (HY000): Can't connect to server");
    std::vector<Row> rows;
    // An offset with no entry gives an empty list, not an error. The lookup uses find because
    // operator[] would insert a missing key and cannot be called in a const method.
    if (const auto it = quotes_at.find(offset); it != quotes_at.end()) {
      for (const OnDayRow& q : it->second) {
        Row row;
        row.DocumentID = q.DocumentID;
        row.Username = text.Copy(q.Username);
        row.EnquiryID = q.EnquiryID;
        row.EnquiryRef = text.Copy(q.EnquiryRef);
        row.CustomerName = text.Copy(q.CustomerName);
        row.CustomerEmail = text.Copy(q.CustomerEmail);
        row.DateIssued = q.DateIssued;
        row.ValidUntil = q.ValidUntil;
        rows.push_back(row);
      }
    }
    return rows;
  }
};

// One accepted message, with its template values flattened to text so that a test can compare them
// with a plain map whatever order they were set in.
struct SentEmail {
  std::string to, subject, template_name;
  std::map<std::string, std::string> data;
};

class FakeSender final : public EmailSender {
 public:
  bool fail = false;
  std::chrono::milliseconds delay{0};
  mutable std::mutex mutex;
  mutable std::vector<SentEmail> sent;

  base::Result<void> SendTemplateEmail(std::string_view to, std::string_view subject,
                                       std::string_view templateName, const html::Value& data,
                                       std::span<const std::string> cc,
                                       std::span<const std::string> bcc) const override {
    // Checked on each send, so a reminder that copies in anyone fails whichever test is running.
    EXPECT_TRUE(cc.empty());
    EXPECT_TRUE(bcc.empty());
    // The sleep comes before the lock is taken, so sends from different threads really do overlap.
    // Sleeping under the lock would queue them one behind another.
    std::this_thread::sleep_for(delay);
    // A failed send returns before anything is stored, so sent holds successful messages only.
    if (fail) return base::Fail("failed to dial SMTP server: dial tcp :25: connection refused");
    SentEmail email{std::string(to), std::string(subject), std::string(templateName), {}};
    for (const auto& [key, value] : data.Entries()) email.data[key] = std::string(value.Text());
    const std::lock_guard lock(mutex);
    sent.push_back(std::move(email));
    return {};
  }
};

// Fails every render, so a reminder test that came to depend on a page would get an error instead
// of a blank result.
class NoPages final : public PageRenderer {
 public:
  base::Result<void> Render(html::Writer&, std::string_view, const html::Value&) const override {
    return base::Fail("no pages here");
  }
};

// Builds a due quote. What makes it due is the key it is stored under in quotes_at, not
// ValidUntil, which is the same for every quote here.
FakeQueries::OnDayRow Quote(std::int32_t id, std::string email, std::string ref = "ENQ-1",
                            base::DateTime issued = base::DateTime::FromCivil(2026, 11, 2)) {
  FakeQueries::OnDayRow row;
  row.DocumentID = id;
  row.Username = "sam";
  // Kept apart from the document id (42 gives 1042), so recording the enquiry id by mistake would
  // fail the QuoteID checks.
  row.EnquiryID = id + 1000;
  row.EnquiryRef = std::move(ref);
  // Padded on purpose: the template data is expected to carry the trimmed name, "Ada".
  row.CustomerName = "  Ada  ";
  row.CustomerEmail = std::move(email);
  row.DateIssued = issued;
  row.ValidUntil = base::DateTime::FromCivil(2026, 12, 22);
  return row;
}

// Returns everything one run prints. The run's own result is dropped, so a test that needs it
// calls the job directly. The capture covers the whole process and cannot be nested, so this must
// not be called from several threads at once.
std::string RunAndCapture(const QuotesHandler& handler) {
  ::testing::internal::CaptureStdout();
  handler.DailyQuoteExpirationCheck();
  return ::testing::internal::GetCapturedStdout();
}

class ReminderRunTest : public ::testing::Test {
 protected:
  FakeQueries queries_;
  FakeSender sender_;
  NoPages pages_;
  // Declared last because members are initialised in declaration order and the handler is built
  // from the three above. It sees later changes to the fakes, so tests can set flags and quotes
  // after construction.
  QuotesHandler handler_ = NewQuotesHandler(queries_, pages_, sender_);
};

TEST_F(ReminderRunTest, AQuietDayPrintsOneLinePerJob) {
  // The whole output is compared, which pins the order of the offsets and the kind each belongs
  // to: 5 and 7 are FirstReminder, -3 and -7 SecondReminder, -60 ThirdReminder.
  EXPECT_EQ(RunAndCapture(handler_),
            "Running DailyQuoteExpirationCheck...\n"
            "No FirstReminder emails to send for day offset 5.\n"
            "No FirstReminder emails to send for day offset 7.\n"
            "No SecondReminder emails to send for day offset -3.\n"
            "No SecondReminder emails to send for day offset -7.\n"
            "No ThirdReminder emails to send for day offset -60.\n");
  // A listing that fails is reported for its own offset and the run moves on to the next, so all
  // five lines appear.
  queries_.fail_listings = true;
  EXPECT_EQ(
      RunAndCapture(handler_),
      "Running DailyQuoteExpirationCheck...\n"
      "Error getting quotes for day offset 5: Error 2002 (HY000): Can't connect to server\n"
      "Error getting quotes for day offset 7: Error 2002 (HY000): Can't connect to server\n"
      "Error getting quotes for day offset -3: Error 2002 (HY000): Can't connect to server\n"
      "Error getting quotes for day offset -7: Error 2002 (HY000): Can't connect to server\n"
      "Error getting quotes for day offset -60: Error 2002 (HY000): Can't connect to server\n");
}

TEST_F(ReminderRunTest, SendsEachDueKindOnceAndRecordsIt) {
  // The percent sign checks that a reference passes through subject and template data as plain
  // text, not as part of a format string.
  queries_.quotes_at[7] = {Quote(42, "ada@customer.example", "ENQ 10% off")};
  queries_.quotes_at[-60] = {Quote(43, "bob@customer.example", "ENQ-2", base::DateTime())};
  const std::string first = RunAndCapture(handler_);
  EXPECT_NE(first.find("FirstReminder sent and recorded for quote 42\n"), std::string::npos)
      << first;
  EXPECT_NE(first.find("ThirdReminder sent and recorded for quote 43\n"), std::string::npos)
      << first;

  // Messages arrive in offset order, 7 before -60, so index 0 is quote 42 and index 1 is quote 43.
  // The assertion stops the test before either index could run past the end.
  ASSERT_EQ(sender_.sent.size(), 2u);
  const SentEmail& email = sender_.sent[0];
  EXPECT_EQ(email.to, "ada@customer.example");
  EXPECT_EQ(email.subject, "Reminder: Quote ENQ 10% off Expires Soon");
  EXPECT_EQ(email.template_name, "first_reminder.html");
  // Dates reach the template as day/month/year: 2 November 2026 becomes 02/11/2026.
  EXPECT_EQ(email.data, (std::map<std::string, std::string>{{"CustomerName", "Ada"},
                                                            {"SubmissionDate", "02/11/2026"},
                                                            {"ExpiryDate", "22/12/2026"},
                                                            {"QuoteRef", "ENQ 10% off"}}));
  EXPECT_EQ(sender_.sent[1].subject, "Final Reminder: Quote ENQ-2 Closed");
  EXPECT_EQ(sender_.sent[1].data.at("SubmissionDate"), "");  // a zero issue date

  ASSERT_EQ(queries_.recorded.size(), 2u);
  EXPECT_EQ(queries_.recorded[0].QuoteID, 42);
  EXPECT_EQ(queries_.recorded[0].ReminderType, 1);
  // The quote row names "sam", yet the daily run records no username; one is stored when the
  // caller passes it, as the validation test below shows.
  EXPECT_FALSE(queries_.recorded[0].Username.valid);
  EXPECT_EQ(queries_.recorded[0].DateSent.ZoneOf(), nullptr);
  EXPECT_LT(base::DateTime::Now(nullptr).Instant() - queries_.recorded[0].DateSent.Instant(), 1min);

  // The next run, and the second offset of the same kind, find the record.
  queries_.quotes_at[5] = queries_.quotes_at[7];
  // Offsets 5 and 7 share a kind, so the record made at 7 blocks quote 42 at both, and the record
  // for quote 43 blocks it at -60. The count of sent messages therefore stays at 2.
  const std::string again = RunAndCapture(handler_);
  EXPECT_NE(again.find("Error sending FirstReminder for quote 42: reminder of type FirstReminder "
                       "already sent for quote 42\n"),
            std::string::npos)
      << again;
  EXPECT_EQ(sender_.sent.size(), 2u);
}

// A recipient who opted out gets nothing and is named once a run, however
// many of their quotes are due; nothing is recorded, and the listing of
// due reminders leaves them out too. When opt-outs cannot be read, nothing
// is sent to anyone and the run is not clean.
TEST_F(ReminderRunTest, RecipientsWhoOptedOutGetNothingAndAreNamedOncePerRun) {
  // Captured by reference below, so changing it later alters what the same handler sees.
  bool lookup_fails = false;
  const QuotesHandler handler = NewQuotesHandler(
      queries_, pages_, sender_, nullptr, nullptr,
      [&](const base::Context&, std::string_view address) -> base::Result<bool> {
        if (lookup_fails)
          return base::Fail("Error 1146 (42S02): Table 'ruk.reminder_opt_outs' doesn't exist");
        // Matches the capitals and the trailing space exactly, so the check passes only if the
        // handler hands over the address as it stands in the quote row.
        return address == "Ada@Customer.example ";
      });
  // The opted-out address has two quotes due, at different offsets and of different kinds, so a
  // notice printed per quote or per kind would show up twice.
  queries_.quotes_at[7] = {Quote(42, "Ada@Customer.example "), Quote(44, "bob@customer.example")};
  queries_.quotes_at[-3] = {Quote(43, "Ada@Customer.example ")};
  // Asked before the run, while nothing is recorded, so it is the opt-out that keeps 42 and 43 off
  // the list.
  const auto due = handler.DueReminders(base::Context::Background());
  ASSERT_TRUE(due) << due.error().message();
  ASSERT_EQ(due->size(), 1u);
  EXPECT_EQ((*due)[0].QuoteID, 44);

  const std::string out = RunAndCapture(handler);
  EXPECT_NE(out.find("Not sending reminders to Ada@Customer.example : opted out\n"),
            std::string::npos)
      << out;
  // The first and last occurrence coincide only when there is exactly one; the check above has
  // already ruled out there being none.
  EXPECT_EQ(out.find("opted out"), out.rfind("opted out")) << "once per run:\n" << out;
  ASSERT_EQ(sender_.sent.size(), 1u);
  EXPECT_EQ(sender_.sent[0].to, "bob@customer.example");
  ASSERT_EQ(queries_.recorded.size(), 1u);
  EXPECT_EQ(queries_.recorded[0].QuoteID, 44);

  lookup_fails = true;
  // A quote with no record yet, so the failed opt-out check is what stops it, not an earlier
  // reminder.
  queries_.quotes_at[7] = {Quote(45, "cy@customer.example")};
  queries_.quotes_at[-3].clear();
  ::testing::internal::CaptureStdout();
  // Called directly because RunAndCapture discards the result. A default stop_token has no stop
  // state, so it can never ask the run to stop.
  EXPECT_FALSE(handler.DailyQuoteExpirationCheck(std::stop_token()));
  const std::string failing = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(failing.find("Error sending FirstReminder for quote 45: failed to check opt-outs: "
                         "Error 1146"),
            std::string::npos)
      << failing;
  EXPECT_EQ(sender_.sent.size(), 1u);
}

TEST_F(ReminderRunTest, FailuresAreReportedPerQuoteAndTheRunGoesOn) {
  // One way for quote 42 to fail. The flags are copied into the fakes, line is the report
  // expected, and sent and recorded count what is left behind for quote 42 alone.
  struct Case {
    const char* what;
    std::string email;
    bool fail_send, fail_lookup, fail_insert;
    std::string line;
    std::size_t sent, recorded;
  };
  // The last row shows the order of the steps: the message goes out before it is recorded, so a
  // failing insert leaves one sent and none recorded. The other failures come earlier and leave
  // neither.
  const Case cases[] = {
      {"blank address", "   ", false, false, false,
       "Error sending FirstReminder for quote 42: recipient email is required\n", 0, 0},
      {"lookup fails", "a@x.example", false, true, false,
       "Error sending FirstReminder for quote 42: failed to check existing reminders: Error 2013 "
       "(HY000): Lost connection\n",
       0, 0},
      {"sending fails", "a@x.example", true, false, false,
       "Error sending FirstReminder for quote 42: failed to send email: failed to dial SMTP "
       "server: dial tcp :25: connection refused\n",
       0, 0},
      {"recording fails", "a@x.example", false, false, true,
       "Error sending FirstReminder for quote 42: failed to record reminder: Error 1146 (42S02): "
       "Table 'ruk.quote_reminders' doesn't exist\n",
       1, 0},
  };
  for (const Case& c : cases) {
    // Fresh fakes per case, since a record left by one case would make the next refuse quote 42 as
    // already sent.
    FakeQueries queries;
    FakeSender sender;
    queries.quotes_at[7] = {Quote(42, c.email), Quote(44, "next@customer.example")};
    queries.fail_lookup = c.fail_lookup;
    queries.fail_insert = c.fail_insert;
    sender.fail = c.fail_send;
    const QuotesHandler handler = NewQuotesHandler(queries, pages_, sender);
    const std::string output = RunAndCapture(handler);
    EXPECT_NE(output.find(c.line), std::string::npos) << c.what << "\n" << output;
    // The quote after the failing one is still tried.
    EXPECT_NE(output.find("for quote 44"), std::string::npos) << c.what;
    // Quote 44's own message is left out of the count, because it does go out in the cases where
    // sending works.
    EXPECT_EQ(std::count_if(sender.sent.begin(), sender.sent.end(),
                            [](const SentEmail& e) { return e.to != "next@customer.example"; }),
              static_cast<long>(c.sent))
        << c.what;
    EXPECT_EQ(std::count_if(queries.recorded.begin(), queries.recorded.end(),
                            [](const auto& r) { return r.QuoteID == 42; }),
              static_cast<long>(c.recorded))
        << c.what;
  }
}

// A server that refuses the login for good sees it once per run: the run's
// other reminders fail with the same refusal without connecting, each
// reported on its own line, and the next run tries again.
TEST_F(ReminderRunTest, ARefusedLoginIsOfferedOncePerRun) {
  std::vector<std::string> options = testing_support::SmtpPeer::TlsOptions();
  // The peer accepts the password "right" while the service below offers "wrong", so every login
  // attempt is refused.
  options.insert(options.end(), {"--auth", "sales:right"});
  const testing_support::SmtpPeer peer(options);
  ::setenv("SSL_CERT_FILE", testing_support::TestCertificates::Get().ca.c_str(), 1);
  const testing_support::TempDir templates;
  // A real template is needed because the real email service is used here; quotes at offset 7 ask
  // for this file name.
  templates.Write("first_reminder.html", "<p>Quote {{.QuoteRef}}</p>");
  email::EmailService service;
  service.SMTPHost = "127.0.0.1";
  service.SMTPPort = peer.port();
  service.Username = "sales";
  service.Password = "wrong";
  service.FromAddress = "sales@office.example";
  service.TemplateDir = templates.path();
  service.Timeouts.connect = service.Timeouts.command = 5s;
  const EmailServiceAsSender sender(service);
  FakeQueries queries;
  queries.quotes_at[7] = {Quote(42, "a@x.example"), Quote(43, "b@x.example"),
                          Quote(44, "c@x.example")};
  const QuotesHandler handler = NewQuotesHandler(queries, pages_, sender);
  for (int run = 1; run <= 2; ++run) {
    const std::string output = RunAndCapture(handler);
    // The peer's events add up over both runs, so the expected number of refusals equals the run
    // number: 1 after the first, 2 after the second.
    const auto events = peer.Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "AUTH refused"), run) << output;
    for (const int quote : {42, 43, 44}) {
      EXPECT_NE(output.find(fmt::format(
                    "Error sending FirstReminder for quote {}: failed to send email: failed to "
                    "authenticate: 535 5.7.8 Authentication credentials invalid\n",
                    quote)),
                std::string::npos)
          << output;
    }
  }
  // A refused send leaves no record, which is why the second run tries the same three quotes
  // again.
  EXPECT_TRUE(queries.recorded.empty());
  ::unsetenv("SSL_CERT_FILE");
}

TEST_F(ReminderRunTest, SendQuoteReminderEmailValidatesBeforeTouchingAnything) {
  const html::Map data{{"QuoteRef", html::Value("ENQ-1")}};
  const base::Context ctx = base::Context::Background();
  struct Case {
    // A plain integer, so that values on either side of the valid kinds 1 to 3 can be cast to the
    // enum and passed in.
    std::int64_t kind;
    const html::Map* data;
    std::string error;
  };
  const Case cases[] = {
      {0, &data, "invalid reminder type: UnknownReminder"},
      {4, &data, "invalid reminder type: UnknownReminder"},
      {1, nullptr, "template data is required"},
  };
  for (const Case& c : cases) {
    const auto sent =
        handler_.SendQuoteReminderEmail(ctx, 42, static_cast<QuoteReminderType>(c.kind),
                                        "a@x.example", "s", "t.html", c.data, std::nullopt);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message(), c.error);
  }
  // No lookup was made, so the arguments are refused before the database is asked anything.
  EXPECT_EQ(queries_.lookups, 0);

  ASSERT_TRUE(handler_.SendQuoteReminderEmail(ctx, 42, QuoteReminderType::SecondReminder,
                                              "a@x.example", "s", "t.html", &data,
                                              std::string("sam")));
  ASSERT_EQ(queries_.recorded.size(), 1u);
  EXPECT_TRUE(queries_.recorded[0].Username.valid);
  EXPECT_EQ(queries_.recorded[0].Username.value, "sam");
  EXPECT_EQ(queries_.recorded[0].ReminderType, 2);
}

TEST_F(ReminderRunTest, OverlappingRunsNeverSendAKindTwice) {
  queries_.quotes_at[7] = {Quote(42, "a@x.example"), Quote(43, "b@x.example")};
  // Quote 42 is due for two kinds, which makes three quote-and-kind pairs in all. Four runs try
  // them twelve times between them, and three messages must result.
  queries_.quotes_at[-3] = {Quote(42, "a@x.example")};
  sender_.delay = 50ms;  // long enough for the runs to meet at every quote
  std::vector<std::thread> runs;
  ::testing::internal::CaptureStdout();
  // All the threads share one handler, and the capture is opened once around them instead of
  // through RunAndCapture in each.
  for (int i = 0; i < 4; ++i) runs.emplace_back([&] { handler_.DailyQuoteExpirationCheck(); });
  // Joining first makes it sound to read the fakes' lists below without their locks.
  for (std::thread& run : runs) run.join();
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(sender_.sent.size(), 3u) << output;
  EXPECT_EQ(queries_.recorded.size(), 3u);
}

}  // namespace
}  // namespace ruk::handlers
