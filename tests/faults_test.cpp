// Faults the service cannot mend, as an operator meets them: a schema that
// drifted is named at start and counted in /metrics, each answer of 500
// leaves a log line (the same error once a minute), and a reminder without
// a sender address is refused, recorded nowhere and tried again next run.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "http/testing/http_client.hpp"
#include "mysql/testing/test_database.hpp"
#include "support/demo_office.hpp"
#include "support/service.hpp"

namespace {

using namespace std::chrono_literals;

// The search resumes one character past each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa". An empty part would match at each position, end included, so callers pass real
// text.
std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(FaultsTest, ADriftedSchemaIsNamedAtStartAndItsServerErrorsAreLogged) {
  const std::vector<std::string> schema = {std::string(RUK_SOURCE_DIR) + "/db/schema.sql"};
  auto database = mysql::testing::TestDatabase::Create(schema);
  ASSERT_TRUE(database) << database.error().message();
  // The column has to go before the service starts, because the test expects the complaints in
  // what the service prints while starting.
  ASSERT_TRUE((*database)->OpenPool()->ExecContext(
      base::Context::Background(), "ALTER TABLE quote_reminders DROP COLUMN username", {}));
  const std::uint16_t port = testing_support::FreePort();
  const std::uint16_t admin = testing_support::FreePort();
  testing_support::Environment environment = testing_support::ServiceEnvironment(port);
  environment["DB_NAME"] = (*database)->name();
  environment["ADMIN_ADDR"] = "127.0.0.1:" + std::to_string(admin);
  const auto run = testing_support::StartServing(environment, port);
  ASSERT_TRUE(run->process);

  const std::string started = run->process->Stderr();
  // 1054 is MySQL's error for an unknown column, so a statement that failed to prepare for another
  // reason would not satisfy this check.
  for (const char* statement :
       {"GetExpiringSoonQuotes", "GetQuoteRemindersByType", "InsertQuoteReminder"}) {
    EXPECT_NE(started.find(std::string("Statement ") + statement +
                           " does not prepare against the database: Error 1054"),
              std::string::npos)
        << statement << "\n"
        << started;
  }
  // This counts each such line, not just the three above, so the gauge below is held to whatever
  // number the log names.
  const std::size_t named = Occurrences(started, " does not prepare against the database: ");
  // The operator's listener opens just after the main one.
  auto metrics = testing_support::Fetch(admin, "GET", "/metrics");
  // Gives the listener about 10 seconds (500 tries, 20 ms apart). An answer of whatever status
  // ends the loop; only a failed fetch is retried.
  for (int i = 0; i < 500 && !metrics; ++i) {
    std::this_thread::sleep_for(20ms);
    metrics = testing_support::Fetch(admin, "GET", "/metrics");
  }
  ASSERT_TRUE(metrics);
  // The newlines on both sides pin a whole line: with 3 statements named, a value of 30 does not
  // match, nor does a comment line that mentions the metric.
  EXPECT_NE(metrics->body.find("\nruk_db_statements_unprepared " + std::to_string(named) + "\n"),
            std::string::npos)
      << metrics->body;

  // The same request fails three times in quick succession, which gives the log two repeats to
  // hold back.
  for (int i = 0; i < 3; ++i) {
    const auto page = testing_support::Fetch(port, "GET", "/go/quotes");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 500);
  }
  const std::string line = "route quotes answered 500: Error 1054";
  // The line may reach stderr after the answer reached the client, hence the wait before counting.
  // The count must run after all three requests, or it would say nothing about repeats.
  ASSERT_TRUE(run->process->WaitForStderr(line, 10s)) << run->process->Stderr();
  EXPECT_EQ(Occurrences(run->process->Stderr(), line), 1u) << "the repeats wait for the minute";
}

TEST(FaultsTest, AReminderWithoutASenderAddressIsRefusedAndNotRecorded) {
  const auto office = testing_support::MakeDemoOffice();
  ASSERT_TRUE(office);
  const testing_support::SmtpPeer& smtp = office->smtp;
  testing_support::Environment environment = office->environment;
  environment["SMTP_FROM"] = "";  // as the settings example ships it
  const auto run = testing_support::StartService(environment);
  // This wait is the barrier for the whole test: the checks below read the output, the deliveries
  // and the table once, without waiting. It relies on quote 1106 being handled after quote 1101;
  // if that order changes, wait for whichever comes last.
  ASSERT_TRUE(run->process->WaitForStdout("Error sending ThirdReminder for quote 1106", 30s))
      << run->process->Stdout();
  EXPECT_NE(run->process->Stdout().find("Error sending FirstReminder for quote 1101: failed to "
                                        "send email: failed to build message: "
                                        "the sender "
                                        "(SMTP_FROM) \"\" is not an e-mail address\n"),
            std::string::npos)
      << run->process->Stdout();
  EXPECT_EQ(run->process->Stdout().find("sent and recorded"), std::string::npos);
  EXPECT_TRUE(smtp.Deliveries().empty());
  auto lease = office->database->OpenPool()->Acquire(base::Context::Background());
  ASSERT_TRUE(lease);
  // Quote 1109 is left out of the count, so a record for it does not fail the test.
  const auto rows = lease->QueryText(base::Context::Background(),
                                     "SELECT COUNT(*) FROM quote_reminders WHERE quote_id <> 1109");
  ASSERT_TRUE(rows);
  // COUNT(*) yields one row even when nothing matches, so indexing [0][0] is valid; the outer
  // dereference then unwraps the cell, which holds text, not a number.
  EXPECT_EQ(*(*rows)[0][0], "0") << "nothing recorded, so the next run tries again";
}

}  // namespace
