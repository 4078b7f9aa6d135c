// The whole quote follow-up, end to end: the built service over a database
// holding the demo quotes, with a real SMTP server catching the reminders.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "http/testing/http_client.hpp"
#include "support/demo_office.hpp"
#include "support/service.hpp"

namespace {

using namespace std::chrono_literals;

// Runs the built service, its checker and its opt-out tool against a demo office, and judges them
// by mails caught, rows recorded, output and exit codes. Each test makes its own office, so the
// tests share no state; within a test the order of runs matters, because a recorded reminder is no
// longer due. The service sends on its own schedule, so the tests poll for mails and log lines
// before they compare.
std::vector<testing_support::Delivery> WaitForDeliveries(const testing_support::SmtpPeer& peer,
                                                         std::size_t count) {
  // Polls for up to 600 x 50 ms, about 30 seconds, and returns whatever has arrived, even if that
  // is fewer than `count`. Callers must therefore check the size themselves.
  for (int i = 0; i < 600 && peer.Deliveries().size() < count; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  return peer.Deliveries();
}

TEST(RemindersTest, TheServiceSendsEachDueReminderOnceAndShowsTheQuotesPage) {
  const std::uint16_t port = testing_support::FreePort();
  const auto office = testing_support::MakeDemoOffice(port);
  ASSERT_TRUE(office);
  const testing_support::SmtpPeer& smtp = office->smtp;
  testing_support::Environment environment = office->environment;
  environment["SMTP_FROM"] = "sales@office.example";
  // Both addresses must come back as recipients 1 and 2 of each mail, after the contact at index
  // 0.
  environment["EMAIL_INTERNAL_BCC"] = "archive@office.example,manager@office.example";
  auto run = testing_support::StartService(environment);

  // The every-minute run starts with the service: one reminder per quote at
  // 7, 5, -3, -7 and -60 days.
  const auto deliveries = WaitForDeliveries(smtp, 5);
  ASSERT_EQ(deliveries.size(), 5u) << run->process->Stdout() << run->process->Stderr();
  // Keyed by contact, so the order of delivery does not matter. A contact mailed twice would
  // collapse into one entry, but with exactly five deliveries another contact would then be
  // missing and the comparison below fails.
  std::map<std::string, std::string> subject_by_contact;
  for (const auto& delivery : deliveries) {
    ASSERT_EQ(delivery.recipients.size(), 3u);
    EXPECT_EQ(delivery.recipients[1], "archive@office.example");
    EXPECT_EQ(delivery.recipients[2], "manager@office.example");
    // "Subject: " is 9 characters long, so `start` is the first character of the subject, which
    // runs to the end of its line.
    const std::size_t start = delivery.data.find("Subject: ") + 9;
    subject_by_contact[delivery.recipients[0]] =
        delivery.data.substr(start, delivery.data.find("\r\n", start) - start);
    EXPECT_NE(delivery.data.find("Content-Type: text/html; charset=\"UTF-8\""), std::string::npos);
  }
  EXPECT_EQ(
      subject_by_contact,
      (std::map<std::string, std::string>{
          {"ada@harbourmarine.example", "Reminder: Quote HM-1041 Bilge pumps Expires Soon"},
          {"bruno@costaengineering.example",
           "Reminder: Quote CE-2210 Gearbox overhaul Expires Soon"},
          {"dana@southerncross.example", "Follow-Up: Quote SC-5120 Slurry pumps Expired"},
          {"emil@nordicpumps.example", "Follow-Up: Quote NP-0090 Seal kits Expired"},
          {"fiona@walshlogistics.example", "Final Reminder: Quote WL-7731 Conveyor rollers Closed"},
      }));
  // Each line is logged once its reminder is recorded, after the mail went
  // out, so each is waited for.
  for (const char* line : {"FirstReminder sent and recorded for quote 1101\n",
                           "ThirdReminder sent and recorded for quote 1106\n"}) {
    EXPECT_TRUE(run->process->WaitForStdout(line, 10s)) << line << run->process->Stdout();
  }

  // Recorded once each, by document id, without a user name.
  auto pool = office->database->OpenPool();
  auto lease = pool->Acquire(base::Context::Background());
  ASSERT_TRUE(lease);
  // Quote 1109 is left out because the demo data already holds reminders for it. The ORDER BY
  // gives the rows a fixed order to compare.
  const auto rows =
      lease->QueryText(base::Context::Background(),
                       "SELECT quote_id, reminder_type, username IS NULL FROM quote_reminders "
                       "WHERE quote_id <> 1109 ORDER BY quote_id");
  ASSERT_TRUE(rows);
  std::vector<std::string> recorded;
  // Joins the columns as text: "1104:2:1" is quote 1104, reminder type 2, and 1 because its
  // username is NULL.
  for (const auto& row : *rows) recorded.push_back(*row[0] + ":" + *row[1] + ":" + *row[2]);
  EXPECT_EQ(recorded,
            (std::vector<std::string>{"1101:1:1", "1102:1:1", "1104:2:1", "1105:2:1", "1106:3:1"}));

  const auto page = testing_support::Fetch(port, "GET", "/go/quotes");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->Header("content-type"), "text/html; charset=utf-8");
  // RG-0307 and SC-5133 are on the page although none of the five mails names them, so the page
  // shows more than the reminders due today.
  for (const char* reference : {"HM-1041 Bilge pumps", "RG-0307 Irrigation valves",
                                "SC-5133 Spare impellers", "WL-7731 Conveyor rollers"}) {
    EXPECT_NE(page->body.find(reference), std::string::npos) << reference;
  }
  EXPECT_EQ(page->body.find("CE-2231 Hydraulic hoses"), std::string::npos);  // 8 days out
  EXPECT_EQ(testing_support::Fetch(port, "POST", "/go/quotes")->status, 404);
}

// ruk-check --reminders lists what the next run would send (quote, kind,
// recipient, subject), sending and recording nothing; once the service has
// sent them, the listing is empty.
TEST(RemindersTest, TheListingOfDueRemindersSendsNothingAndMatchesTheRun) {
  const auto office = testing_support::MakeDemoOffice();
  ASSERT_TRUE(office);
  const testing_support::SmtpPeer& smtp = office->smtp;
  testing_support::Environment environment = office->environment;
  // Runs the checker to its end with the service's own settings, so both look at the same database
  // and mail server, and returns the complete output.
  const auto list = [&] {
    const auto run = testing_support::StartService(
        environment, {}, testing_support::ServiceCommand{RUK_CHECK_BINARY, {"--reminders"}});
    EXPECT_EQ(run->process->WaitForExit(60s), 0) << run->process->Stdout();
    return run->process->Stdout();
  };

  const std::string before = list();
  for (const char* line :
       {"due   FirstReminder for quote 1101 to ada@harbourmarine.example: Reminder: Quote HM-1041 "
        "Bilge pumps Expires Soon\n",
        "due   SecondReminder for quote 1104 to dana@southerncross.example: Follow-Up: Quote "
        "SC-5120 Slurry pumps Expired\n",
        "due   ThirdReminder for quote 1106 to fiona@walshlogistics.example: Final Reminder: Quote "
        "WL-7731 Conveyor rollers Closed\n",
        "5 reminders due now; nothing was sent or recorded\n"}) {
    EXPECT_NE(before.find(line), std::string::npos) << line << before;
  }
  // The checker has exited by now, so no mail from it can still be on its way.
  EXPECT_TRUE(smtp.Deliveries().empty());

  auto service = testing_support::StartService(environment);
  ASSERT_EQ(WaitForDeliveries(smtp, 5).size(), 5u) << service->process->Stdout();
  // The mail goes out before its reminder is recorded, so five deliveries alone do not mean the
  // last one is recorded. A listing taken in between could still show quote 1106 as due.
  ASSERT_TRUE(service->process->WaitForStdout("ThirdReminder sent and recorded", 10s));
  // The leading newline ties the 0 to the start of a line; "10 reminders due now" would not match.
  EXPECT_NE(list().find("\n0 reminders due now"), std::string::npos);
}

// An address the office opts out (a request by reply or phone) gets no
// reminder from the next run, which names it once and records nothing for
// it; taken back, it is due again. Without the table the checker names it
// with the script that makes it.
TEST(RemindersTest, AnAddressTheOfficeOptsOutGetsNoReminders) {
  const auto office = testing_support::MakeDemoOffice();
  ASSERT_TRUE(office);
  const testing_support::SmtpPeer& smtp = office->smtp;
  testing_support::Environment environment = office->environment;
  const auto run = [&](const char* program, std::vector<std::string> arguments) {
    const auto process = testing_support::StartService(
        environment, {}, testing_support::ServiceCommand{program, std::move(arguments)});
    const auto status = process->process->WaitForExit(60s);
    // A program still running after 60 seconds gives -1, which matches none of the exit codes
    // expected below.
    return std::make_pair(status.value_or(-1),
                          process->process->Stdout() + process->process->Stderr());
  };

  // The leading space and the capitals are deliberate: the tool must report the address trimmed
  // and in lower case.
  const auto [added, added_out] = run(RUK_OPTOUT_BINARY, {"add", " Ada@HarbourMarine.example"});
  ASSERT_EQ(added, 0) << added_out;
  EXPECT_EQ(added_out, "opted out: ada@harbourmarine.example\n");
  const auto [listed, list] = run(RUK_OPTOUT_BINARY, {"list"});
  EXPECT_TRUE(std::regex_search(
      list,
      std::regex(
          R"(^ada@harbourmarine\.example  \d{4}-\d\d-\d\d \d\d:\d\d UTC  office\n1 address opted out\n$)")))
      << list;
  EXPECT_EQ(run(RUK_OPTOUT_BINARY, {"add", "not an address"}).first, 2);

  {
    // The block ends this run before the address is opted in again. A service still running could
    // send Ada's reminder on its next minute, and the listing below would no longer show it as
    // due.
    auto service = testing_support::StartService(environment);
    ASSERT_TRUE(
        service->process->WaitForStdout("ThirdReminder sent and recorded for quote 1106", 30s))
        << service->process->Stdout();
    EXPECT_NE(service->process->Stdout().find(
                  "Not sending reminders to ada@harbourmarine.example: opted out\n"),
              std::string::npos)
        << service->process->Stdout();
    // Five are due and one is opted out, which leaves four. Quote 1106 comes last in the run and
    // is already recorded, so a wrongly sent fifth mail would be counted here too.
    EXPECT_EQ(WaitForDeliveries(smtp, 4).size(), 4u);
    for (const auto& delivery : smtp.Deliveries()) {
      EXPECT_NE(delivery.recipients[0], "ada@harbourmarine.example");
    }
  }

  const auto [removed, removed_out] =
      run(RUK_OPTOUT_BINARY, {"remove", "ada@harbourmarine.example"});
  EXPECT_EQ(removed_out, "opted in again: ada@harbourmarine.example\n");
  // Being due again also shows that the skipped run recorded nothing for quote 1101.
  EXPECT_NE(run(RUK_CHECK_BINARY, {"--reminders"})
                .second.find("due   FirstReminder for quote 1101 to ada@harbourmarine.example"),
            std::string::npos);

  // Comes last because the steps above need the table. Error 1146 is MySQL's code for a table that
  // does not exist.
  ASSERT_TRUE(office->database->OpenPool()->ExecContext(base::Context::Background(),
                                                        "DROP TABLE reminder_opt_outs", {}));
  const auto [checked, check_out] = run(RUK_CHECK_BINARY, {});
  EXPECT_EQ(checked, 1);
  EXPECT_NE(check_out.find("FAIL  table reminder_opt_outs: Error 1146"), std::string::npos)
      << check_out;
  EXPECT_NE(check_out.find("create it with db/upgrades/reminder_opt_outs.sql"), std::string::npos);
}

}  // namespace
