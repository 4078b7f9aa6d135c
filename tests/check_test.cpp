// ruk-check, the operator's check before a restart, against a good set-up
// and the faults it must name: a schema that drifted, a broken template, an
// SMTP server that cannot be reached or refuses the login.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "base/testing/process.hpp"
#include "mysql/testing/test_database.hpp"
#include "smtp/testing/smtp_peer.hpp"
#include "support/service.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Environment;
using testing_support::SmtpPeer;

TEST(CheckTest, SaysWhatHoldsAndNamesWhatDoesNot) {
  const std::vector<std::string> schema = {std::string(RUK_SOURCE_DIR) + "/db/schema.sql"};
  auto good = mysql::testing::TestDatabase::Create(schema);
  ASSERT_TRUE(good) << good.error().message();
  // A second database from the same schema, so that the dropped column touches only the case that
  // selects it through DB_NAME.
  auto drifted = mysql::testing::TestDatabase::Create(schema);
  ASSERT_TRUE(drifted) << drifted.error().message();
  // MySQL refuses a statement that names a missing column with error 1054, the number the case
  // below looks for.
  ASSERT_TRUE((*drifted)->OpenPool()->ExecContext(
      base::Context::Background(), "ALTER TABLE quote_reminders DROP COLUMN username", {}));

  std::vector<std::string> options = SmtpPeer::TlsOptions();
  // The login that the environment below uses, so that the case with another password is refused
  // by the server itself.
  options.insert(options.end(), {"--auth", "sales:pw"});
  const SmtpPeer smtp(options);
  // The database's CA where every user may read it, and where only root may
  // (a folder of mode 700, as /etc/ruk once was): the service's user is not
  // root, so run as root the check must say so.
  const testing_support::TempDir tls;
  tls.Write("open/db-ca.pem",
            testing_support::ReadFile(testing_support::TestCertificates::Get().ca));
  tls.Write("closed/db-ca.pem",
            testing_support::ReadFile(testing_support::TestCertificates::Get().ca));
  // Opens the way to both subfolders. A temporary folder private to its owner would bar other
  // users from open/ as well, and the good set-up would fail when run as root.
  std::filesystem::permissions(tls.path(), std::filesystem::perms(0755));
  std::filesystem::permissions(tls.path() / "closed", std::filesystem::perms(0700));
  // Any other user owns the closed folder and can enter it, so only a run as root expects the
  // failure.
  const bool as_root = ::geteuid() == 0;
  std::map<std::string, std::string> without_header = testing_support::ShippedTemplates();
  // This partial now defines the footer alone, so the file parses and the fault shows only when
  // the base template asks for "header".
  without_header["templates/partials/chrome.html"] = "{{define \"footer\"}}{{end}}";
  std::map<std::string, std::string> without_field = testing_support::ShippedTemplates();
  std::string& page = without_field["templates/quotes/index.html"];
  // 13 is the length of ".CustomerName" with its dot. Should the page stop using that field, find
  // gives npos and replace throws, so the case cannot quietly test an unchanged page. The misspelt
  // name still parses; only rendering with data reveals it.
  page.replace(page.find(".CustomerName"), 13, ".CustomerNme");
  struct Case {
    const char* name;
    std::function<void(Environment&)> change;
    std::map<std::string, std::string> files;
    // Pieces of text to find in the output, which may include "warn" lines. An entry here also
    // means exit status 1, so a case that expects warnings alone does not fit this list.
    std::vector<std::string> failures;  // empty: all holds
    // The default lets the rows that pass no settings file leave this out.
    std::vector<std::string> arguments = {};
  };
  // The unusable numbers begin with valid digits, and "12O" ends in the letter O: a parser that
  // stopped at the first bad character would accept them. A name close to a known one is a failure
  // with a suggestion, while one that resembles none is only a warning.
  const Case cases[] = {
      {"a good set-up", [](Environment&) {}, {}, {}},
      {"a dropped column",
       [&](Environment& e) { e["DB_NAME"] = (*drifted)->name(); },
       {},
       {"FAIL  statement GetQuoteRemindersByType: Error 1054",
        "FAIL  statement InsertQuoteReminder: Error 1054"}},
      {"a broken page template",
       [](Environment&) {},
       {{"templates/quotes/index.html", "<p>{{.Nope</p>"}},
       {"FAIL  page templates (templates/): "}},
      {"an unreachable SMTP server",
       [](Environment& e) { e["SMTP_PORT"] = std::to_string(testing_support::FreePort()); },
       {},
       {"FAIL  SMTP server 127.0.0.1:"}},
      {"a CA file the service's user cannot reach",
       [&](Environment& e) { e["DB_TLS_CA"] = (tls.path() / "closed/db-ca.pem").string(); },
       {},
       as_root ? std::vector<std::string>{"FAIL  file DB_TLS_CA " +
                                          (tls.path() / "closed/db-ca.pem").string() +
                                          ": readable by root only (its folder " +
                                          (tls.path() / "closed").string() +
                                          " may be entered by its owner only)"}
               : std::vector<std::string>{}},
      {"a settings file with a misspelt name and values the service puts aside",
       [](Environment&) {},
       {{"ruk.env",
         "DB_PASSWROD=secret\nHTTP_MAX_WORKERS=12O\nSMTP_PORT=2525x\nPORT=80x\nSMTP_FROM=\n"
         "LEGACY_REPORT_DIR=/srv/old-reports\n"}},
       {"FAIL  setting DB_PASSWROD in ruk.env: unknown; did you mean DB_PASSWORD?",
        "warn  setting LEGACY_REPORT_DIR in ruk.env: unknown: the service does not read it",
        "warn  setting OFFICE_NAME: is empty: the reminders do not say who sent them",
        "FAIL  setting HTTP_MAX_WORKERS \"12O\": is not a whole number above 0; the service uses "
        "128 instead",
        "FAIL  setting SMTP_PORT \"2525x\": is not a whole number; the service uses 25 instead",
        "FAIL  setting PORT \"80x\": is not a port number",
        "FAIL  setting SMTP_FROM \"\": is empty; no reminder is sent without it"},
       {"ruk.env"}},
      {"unsubscribe links left out, half set up, or signed with a short secret",
       [](Environment&) {},
       {{"ruk.env", "UNSUBSCRIBE_SECRETS=hunter2\n"}},
       {"FAIL  setting UNSUBSCRIBE_SECRETS: holds a secret shorter than 16 characters",
        "FAIL  unsubscribe link: UNSUBSCRIBE_SECRETS is set but UNSUBSCRIBE_BASE_URL is empty"},
       {"ruk.env"}},
      {"an unsubscribe link that is no web address",
       [](Environment& e) { e["UNSUBSCRIBE_SECRETS"] = "a secret of the office for 2026"; },
       {{"ruk.env", "UNSUBSCRIBE_BASE_URL=www.office.example/go\n"}},
       {"FAIL  setting UNSUBSCRIBE_BASE_URL \"www.office.example/go\": is not an http:// or "
        "https:// address"},
       {"ruk.env"}},
      {"the partial of the page's header missing",
       [](Environment&) {},
       without_header,
       {"FAIL  page template: quotes/index.html: template: base.html:15: in \"base\": no such "
        "template \"header\""}},
      {"a field the page reads that its data lacks",
       [](Environment&) {},
       without_field,
       {"FAIL  page template quotes/index.html with sample quotes: template: index.html:"}},
      {"a wrong SMTP password",
       [](Environment& e) { e["SMTP_PASS"] = "not-pw"; },
       {},
       {"failed to authenticate: 535"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Environment environment = testing_support::ServiceEnvironment(testing_support::FreePort());
    environment["DB_NAME"] = (*good)->name();
    environment["SMTP_HOST"] = "127.0.0.1";
    environment["SMTP_PORT"] = std::to_string(smtp.port());
    environment["SMTP_USER"] = "sales";
    environment["SMTP_FROM"] = "sales@office.example";
    environment["SMTP_PASS"] = "pw";
    // The SMTP server's certificate must be accepted for the TLS login to succeed, so the test CA
    // stands in for the system's list.
    environment["SSL_CERT_FILE"] = (tls.path() / "open/db-ca.pem").string();
    environment["DB_TLS_CA"] = (tls.path() / "open/db-ca.pem").string();
    // Runs after the defaults above, so a case can override each of them.
    c.change(environment);
    std::map<std::string, std::string> files = c.files;
    // emplace leaves an existing entry alone, so a case that brings its own version of these files
    // keeps it.
    files.emplace("static/site.css", "");
    files.emplace("webroot/pdf/.keep", "");
    const auto run = testing_support::StartService(
        environment, files, testing_support::ServiceCommand{RUK_CHECK_BINARY, c.arguments});
    ASSERT_TRUE(run->process);
    const auto status = run->process->WaitForExit(60s);
    const std::string out = run->process->Stdout();
    // Stops here on a timeout, since the next line reads the status.
    ASSERT_TRUE(status.has_value()) << out;
    // Warnings do not count: the good set-up prints one about unsubscribe links and still has to
    // exit with 0.
    EXPECT_EQ(*status, c.failures.empty() ? 0 : 1) << out << run->process->Stderr();
    for (const std::string& failure : c.failures) {
      EXPECT_NE(out.find(failure), std::string::npos) << failure << "\n" << out;
    }
    // Searched in every case, though only one sets it. Other settings are quoted with their value
    // when they are wrong; a secret must be described without being shown.
    EXPECT_EQ(out.find("hunter2"), std::string::npos) << "a secret shown:\n" << out;
    if (c.failures.empty()) {
      EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
      EXPECT_NE(out.find("warn  setting UNSUBSCRIBE_BASE_URL: is empty: the reminders carry no "
                         "unsubscribe link (only a request to reply)"),
                std::string::npos)
          << out;
      // The number is that of the service's statements, so adding or removing one means changing
      // it here.
      EXPECT_NE(out.find("ok    all 118 statements prepare"), std::string::npos) << out;
      EXPECT_NE(out.find("(TLS, login accepted)"), std::string::npos) << out;
      EXPECT_NE(out.find("ok    file DB_TLS_CA " + environment["DB_TLS_CA"]), std::string::npos)
          << out;
    }
  }
  // One SMTP server serves all the cases, so this look after the loop covers every run, including
  // those whose login was accepted.
  EXPECT_TRUE(smtp.Deliveries().empty()) << "no message is ever sent";
}

}  // namespace
