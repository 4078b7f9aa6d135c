/*
 * Tries out what a start of the service depends on and reports each item as a Finding: a fault has
 * ok false, a warning keeps ok true. The checks share the process environment: CheckSettings
 * writes the settings file's values into it, and the later ones read them back, so it has to run
 * before them. Template and directory names are relative, so the working directory must be the one
 * the service runs in. The database and SMTP checks open real connections with time limits, and
 * most checks go on after a fault so that one run shows as much as possible.
 */
#include "check/checks.hpp"

#include <fmt/format.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "check/file_access.hpp"
#include "env/dotenv.hpp"
#include "env/getenv.hpp"
#include "html/template.hpp"
#include "ruk/db/db.hpp"
#include "ruk/db/opt_outs.hpp"
#include "ruk/db/reminder_claims.hpp"
#include "ruk/handlers/quotes_handler.hpp"
#include "ruk/handlers/unsubscribe_handler.hpp"
#include "ruk/templates/template_manager.hpp"
#include "server/setting_catalog.hpp"
#include "smtp/client.hpp"

namespace check {
namespace {

using namespace std::chrono_literals;

Finding Fail(std::string item, std::string detail) {
  return Finding{.item = std::move(item), .ok = false, .detail = std::move(detail)};
}

bool IsThisMachine(std::string_view host) {
  return host.empty() || host == "localhost" || host == "127.0.0.1" || host == "::1";
}

// Quotes as the page and the reminders get them: expiring soon, with and
// without a reminder sent, and expired.
std::vector<ruk::handlers::FormattedQuoteRow> SampleQuotes() {
  // The order matters: CheckTemplates takes the first two rows as expiring and the last as
  // expired, by position. The dates are fixed text that fits a today of 2026-12-18 (the 23rd is in
  // 5 days, the 15th was 3 days ago), so the result does not depend on the day of the run.
  std::vector<ruk::handlers::FormattedQuoteRow> rows(3);
  ruk::handlers::FormattedQuoteRow& soon = rows[0];
  soon.ID = 1101;
  soon.Username = "Ada Lee";
  soon.EnquiryID = 41;
  soon.EnquiryRef = "HM-1041 Bilge pumps";
  soon.CustomerName = "Harbour Marine";
  soon.CustomerEmail = "ada@harbourmarine.example";
  soon.DateIssued = "2026-11-20";
  soon.ValidUntil = "2026-12-23";
  soon.ValidUntilRelative = "in 5 days";
  soon.DaysUntilExpiry = 5;
  rows[1] = rows[0];
  rows[1].ID = 1102;
  rows[1].LatestReminderSent = "2026-12-16";
  rows[1].LatestReminderType = "FirstReminder";
  // Copied from the first row, not the second, so the expired quote has no reminder sent.
  rows[2] = rows[0];
  rows[2].ID = 1104;
  rows[2].ValidUntil = "2026-12-15";
  rows[2].ValidUntilRelative = "3 days ago";
  rows[2].DaysUntilExpiry = 0;
  rows[2].DaysSinceExpiry = 3;
  return rows;
}

}  // namespace

// Without a file nothing is read or set and the result is empty. A file that cannot be read or
// parsed gives one fault and leaves the environment as it was, since the variables are set only
// after the whole text has parsed.
std::vector<Finding> CheckSettings(const std::optional<std::filesystem::path>& file) {
  std::vector<Finding> findings;
  std::size_t from_file = 0;
  if (file) {
    std::ifstream in(*file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // The stream is tested, not the text: a file that did not open has its fail bit set, while an
    // empty file marks only the output stream as failed and is parsed as empty text.
    const auto variables = in ? env::ParseDotEnv(text.str())
                              : base::Result<std::vector<env::Variable>>(base::Fail(
                                    fmt::format("cannot be read: {}", std::strerror(errno))));
    if (!variables) {
      return {Fail(fmt::format("settings file {}", file->string()), variables.error().message())};
    }
    for (const env::Variable& variable : *variables) {
      // As systemd passes them: the file's values over the environment's.
      ::setenv(variable.name.c_str(), variable.value.c_str(), 1);
      // Counts unknown names too; they have been put in the environment like the others.
      ++from_file;
      if (server::FindSetting(variable.name) != nullptr) continue;
      const std::string item = fmt::format("setting {} in {}", variable.name, file->string());
      if (const auto meant = server::NearestSetting(variable.name)) {
        // A near miss is a fault because the setting it was meant for is probably not set; a name
        // that resembles nothing known is only a warning.
        findings.push_back(Fail(item, fmt::format("unknown; did you mean {}?", *meant)));
      } else {
        findings.push_back(Finding{.item = item,
                                   .ok = true,
                                   .detail = "unknown: the service does not read it",
                                   .warning = true});
      }
    }
  }
  // Warnings do not hold back this line, faults do. It goes in front so that the file is named
  // before the warnings about it: 12 variables with one unknown give "(12 settings)" first, then
  // the warning.
  if (file && std::ranges::none_of(findings, [](const Finding& f) { return !f.ok; })) {
    findings.insert(findings.begin(), Finding{.item = fmt::format("settings file {} ({} settings)",
                                                                  file->string(), from_file)});
  }
  return findings;
}

// Reads the environment, so values from a settings file count only once CheckSettings has set
// them. An unset variable and an empty one look the same here, and a setting gets at most one
// finding in the loop.
std::vector<Finding> CheckSettingValues() {
  std::vector<Finding> findings;
  for (const server::KnownSetting& setting : server::KnownSettings()) {
    const std::string value = env::getEnv(setting.name, "");
    if (const auto problem = server::SettingProblem(setting, value)) {
      // The value of a secret setting is left out of the item. Other values are printed quoted and
      // escaped, so that a trailing space or a control character shows.
      findings.push_back(Fail(setting.secret ? fmt::format("setting {}", setting.name)
                                             : fmt::format("setting {} {:?}", setting.name, value),
                              *problem));
    } else if (!setting.unset_means.empty() && value.empty()) {
      findings.push_back(Finding{.item = fmt::format("setting {}", setting.name),
                                 .ok = true,
                                 .detail = fmt::format("is empty: {}", setting.unset_means),
                                 .warning = true});
    }
  }
  // The two unsubscribe settings work together; the service does not
  // start with one alone.
  if (const auto link = ruk::email::UnsubscribeLinkFromEnvironment(); !link) {
    // The link has three outcomes: an error is a fault, a success that holds no link is passed
    // over in silence, and a link has its address looked at. An address beginning "https:" does
    // not match "http:", as its fifth character is an "s".
    findings.push_back(Fail("unsubscribe link", link.error().message()));
  } else if (*link && (*link)->PageURL().starts_with("http:")) {
    findings.push_back(Finding{.item = "setting UNSUBSCRIBE_BASE_URL",
                               .ok = true,
                               .detail = "is not https: the links in the reminders travel "
                                         "unencrypted",
                               .warning = true});
  }
  // Stricter than the summary in CheckSettings: a single warning is enough to leave it out.
  if (std::ranges::none_of(findings, [](const Finding& f) { return !f.ok || f.warning; })) {
    findings.push_back({"every setting's value"});
  }
  return findings;
}

std::vector<Finding> CheckTemplates() {
  std::vector<Finding> findings;
  auto pages = ruk::templates::NewTemplateManager("templates");
  if (!pages) {
    findings.push_back(Fail("page templates (templates/)", pages.error().message()));
  } else {
    // Says only that the files loaded; a page that then fails to prepare adds its own finding
    // beside this one.
    findings.push_back({"page templates (templates/)"});
    // Prepared as a first render would: a call of a template that no file
    // defines. The quotes page and the unsubscribe page are the ones the
    // service renders; the others are only loaded, so what is wrong with
    // them is worth a warning.
    for (const std::string_view page : ruk::templates::kPages) {
      if (auto prepared = pages->Prepare(page); !prepared) {
        const bool rendered =
            page == "quotes/index.html" || page == ruk::handlers::UnsubscribeHandler::kPage;
        findings.push_back(Finding{.item = "page template",
                                   .ok = !rendered,
                                   .detail = prepared.error().message(),
                                   .warning = !rendered});
      }
    }
  }
  // Rendered with data of the shape the service passes: a field the
  // templates read that the data lacks fails here, not at the first request.
  const std::vector<ruk::handlers::FormattedQuoteRow> samples = SampleQuotes();
  // Pages that did not load cannot be rendered, but the e-mail templates below are still checked,
  // as they do not depend on them.
  if (pages) {
    const std::vector expiring(samples.begin(), samples.begin() + 2);
    const std::vector expired(samples.begin() + 2, samples.end());
    html::StringWriter page;
    if (auto rendered = pages->Render(page, "quotes/index.html",
                                      ruk::handlers::QuotesPageData(expiring, expired));
        !rendered) {
      findings.push_back(
          Fail("page template quotes/index.html with sample quotes", rendered.error().message()));
    }
    const html::Value office =
        ruk::handlers::OfficeOnPage(ruk::email::EmailServiceFromEnvironment().Office);
    // Every state is rendered, so that a field read in the branch of just one state is tried as
    // well.
    for (const std::string_view state : ruk::handlers::kUnsubscribeStates) {
      html::StringWriter unsubscribe;
      if (auto rendered = pages->Render(unsubscribe, ruk::handlers::UnsubscribeHandler::kPage,
                                        ruk::handlers::UnsubscribePageData(
                                            state, "customer@example.com", "?token=x", office));
          !rendered) {
        findings.push_back(Fail(
            fmt::format("page template {} ({})", ruk::handlers::UnsubscribeHandler::kPage, state),
            rendered.error().message()));
      }
    }
  }
  const ruk::email::EmailService email = ruk::email::EmailServiceFromEnvironment();
  for (const char* name : {"first_reminder.html", "second_reminder.html", "final_reminder.html"}) {
    const std::filesystem::path file = email.TemplateDir / name;
    html::Set set(name);
    // One result is carried through parsing, preparing and rendering. Each step runs only while it
    // still holds success, so a template gives exactly one finding, with its first error.
    auto checked = set.ParseFile(file);
    if (checked) checked = set.Prepare(name);
    for (const auto& sample : samples) {
      if (!checked) break;
      // Goes through the service's own rendering call, not the set above, so the template is tried
      // with the data and recipient a reminder would have. Each of the three samples is tried on
      // each template, and the text is thrown away.
      const auto body = email.RenderTemplateEmail(
          name, html::Value(ruk::handlers::ReminderData(sample)), sample.CustomerEmail);
      if (!body) checked = std::unexpected(body.error());
    }
    if (!checked) {
      findings.push_back(Fail("e-mail template " + file.string(), checked.error().message()));
    } else {
      findings.push_back({"e-mail template " + file.string()});
    }
  }
  return findings;
}

namespace {

// Each server of a DB_HOST that names several, as the service would find
// it: one that does not answer, or answers but is out of its cluster, is
// worth a warning while another one serves.
std::vector<Finding> CheckEachServer(const mysql::Config& config,
                                     const std::vector<mysql::Endpoint>& servers) {
  std::vector<Finding> findings;
  for (const mysql::Endpoint& server : servers) {
    // Only host and port are replaced; the login, database and TLS settings stay those of the full
    // configuration.
    mysql::Config one = config;
    one.host = server.host;
    one.port = std::to_string(server.port);
    const std::string item = "database server " + server.Name();
    // Each server has its own 15 seconds, so a silent one does not use up the time of the next.
    auto [ctx, cancel] = base::Context::WithTimeout(base::Context::Background(), 15s);
    auto pool = mysql::Pool::Open(one);
    auto lease =
        pool ? (*pool)->Acquire(ctx) : base::Result<mysql::Lease>(base::Fail(pool.error()));
    // The first error of opening, acquiring and the cluster test ends up here, so the message
    // names the step that failed.
    const auto ready = lease ? mysql::ClusterReady(lease->Handle())
                             : base::Result<void>(base::Fail(lease.error()));
    if (ready) {
      findings.push_back({item});
    } else {
      // Stays a warning even when every server fails; the ping of the full pool in CheckDatabase
      // is what reports the fault then.
      findings.push_back(
          Finding{.item = item,
                  .ok = true,
                  .detail = ready.error().message() + ": the service uses the others",
                  .warning = true});
    }
  }
  return findings;
}

}  // namespace

std::vector<Finding> CheckDatabase(const mysql::Config& config) {
  // A list of hosts is printed as it stands, a single one with its port: host "db1" and port
  // "3306" give "db1:3306", while "db1,db2" gets no port added.
  const std::string item = fmt::format(
      "database {}/{} (DB_TLS={})",
      config.host.find(',') == std::string::npos ? config.host + ":" + config.port : config.host,
      config.database, mysql::TlsModeName(config.tls.mode));
  auto pool = mysql::Pool::Open(config);
  if (!pool) return {Fail(item, pool.error().message())};
  std::vector<Finding> findings;
  if ((*pool)->Servers().size() > 1) findings = CheckEachServer(config, (*pool)->Servers());
  // Made after the single servers were tried, so their waits do not count against it. The ping,
  // the statements and both table checks share these 30 seconds.
  auto [ctx, cancel] = base::Context::WithTimeout(base::Context::Background(), 30s);
  if (auto ping = (*pool)->Ping(ctx); !ping) {
    // Without an answer the rest would only repeat this fault, so it ends here, keeping what was
    // found about the single servers.
    findings.push_back(Fail(item, ping.error().message()));
    return findings;
  }
  findings.push_back({item});
  const auto faults = ruk::db::UnpreparedStatements(**pool, ctx);
  for (const ruk::db::StatementFault& fault : faults) {
    findings.push_back(Fail(fmt::format("statement {}", fault.name), fault.error.message()));
  }
  const ruk::db::ReminderClaimTable claims(**pool, ruk::db::ClaimOwnerName(),
                                           std::chrono::seconds(600));
  if (auto checked = claims.Check(ctx); !checked) {
    findings.push_back(Fail("table reminder_claims",
                            fmt::format("{}; create it with {} (in the installed files)",
                                        checked.error().message(), ruk::db::kClaimTableFile)));
  }
  const ruk::db::OptOutTable opt_outs(**pool);
  if (auto checked = opt_outs.Check(ctx); !checked) {
    findings.push_back(Fail("table reminder_opt_outs",
                            fmt::format("{}; create it with {} (in the installed files)",
                                        checked.error().message(), ruk::db::kOptOutTableFile)));
  }
  // Depends on the statements alone; a fault in one of the two tables is reported separately and
  // does not remove this line.
  if (faults.empty()) {
    findings.push_back(
        {fmt::format("all {} statements prepare", ruk::db::StatementTexts().size())});
  }
  return findings;
}

// Walks through a session as far as the login and returns a single finding, which names the step
// that failed. Once connected, each failure before QUIT ends the session with QuitAfterFailure
// before returning.
std::vector<Finding> CheckSmtp(const ruk::email::EmailService& settings) {
  const std::string item = fmt::format("SMTP server {}:{}", settings.SMTPHost, settings.SMTPPort);
  smtp::Timeouts timeouts;
  // A limit for each step, not for the whole session.
  timeouts.connect = timeouts.greeting = timeouts.command = 30s;
  auto client = smtp::Client::Dial(settings.SMTPHost, settings.SMTPPort, timeouts);
  if (!client) return {Fail(item, "greeting: " + client.error().message())};
  if (auto hello = client->Hello(); !hello) {
    client->QuitAfterFailure();
    return {Fail(item, "EHLO: " + hello.error().message())};
  }
  // A user name or a password alone is enough to try the login. With neither, the session ends
  // after EHLO and STARTTLS is not tried.
  if (!settings.Username.empty() || !settings.Password.empty()) {
    // STARTTLS is used whenever it is offered, also on this machine; the exception for this
    // machine matters only when it is not offered. This must come before AuthPlain, or the
    // password would be sent in the clear.
    if (client->HasExtension("STARTTLS")) {
      if (auto tls = client->StartTls(settings.SMTPHost); !tls) {
        client->QuitAfterFailure();
        return {Fail(item, "failed to start TLS: " + tls.error().message())};
      }
    } else if (!IsThisMachine(settings.SMTPHost)) {
      client->QuitAfterFailure();
      return {Fail(item, "offers no STARTTLS, so the credentials would go unencrypted")};
    }
    if (auto auth = client->AuthPlain(settings.SMTPHost, settings.Username, settings.Password);
        !auth) {
      client->QuitAfterFailure();
      return {Fail(item, "failed to authenticate: " + auth.error().message())};
    }
  }
  if (auto quit = client->Quit(); !quit) return {Fail(item, "QUIT: " + quit.error().message())};
  return {{item + (client->Encrypted() ? " (TLS, login accepted)" : "")}};
}

std::vector<Finding> CheckSettingFiles() {
  std::vector<Finding> findings;
  const bool as_root = ::geteuid() == 0;
  // Stays empty when the machine has no such group; the files are then judged without it, and the
  // finding says that it is missing.
  std::optional<gid_t> service_group;
  if (const group* entry = ::getgrnam(kServiceGroup); entry != nullptr) {
    service_group = entry->gr_gid;
  }
  for (const server::KnownSetting& setting : server::KnownSettings()) {
    if (setting.kind != server::SettingKind::kFile) continue;
    const std::string path = env::getEnv(setting.name, "");
    // An empty setting names no file, so there is nothing to test.
    if (path.empty()) continue;
    const std::string item = fmt::format("file {} {}", setting.name, path);
    if (!as_root) {
      // Tests access for the user running the check, which says nothing about the service's user.
      // Root passes nearly every such test, hence the other way below.
      if (::access(path.c_str(), R_OK) != 0) {
        findings.push_back(Fail(item, fmt::format("cannot be read: {}", std::strerror(errno))));
      } else {
        findings.push_back({item});
      }
      continue;
    }
    // The service does not run as root: its user is made up at each start
    // and has the group ruk besides its own.
    if (const auto why = WhyNotReadableBy(path, service_group)) {
      struct stat status {};
      // Only chooses the wording of the fault; when stat fails, the general wording is used.
      const bool root_owns = ::stat(path.c_str(), &status) == 0 && status.st_uid == 0;
      findings.push_back(Fail(
          item,
          fmt::format("{} ({}); the service reads it as a user of its "
                      "own in group {}{}: give it group {}, mode 640, in a folder of group "
                      "{} with mode 750",
                      root_owns ? "readable by root only" : "not readable by the service's user",
                      *why, kServiceGroup, service_group ? "" : " (missing on this machine)",
                      kServiceGroup, kServiceGroup)));
    } else {
      findings.push_back({item + fmt::format(" (readable by the service's user)")});
    }
  }
  return findings;
}

std::vector<Finding> CheckDirectories() {
  std::vector<Finding> findings;
  for (const char* directory : {"static", "webroot/pdf"}) {
    const std::string item = fmt::format("directory {}", directory);
    std::error_code error;
    // With an error code passed in, a missing path or a failed lookup gives false instead of an
    // exception.
    if (!std::filesystem::is_directory(directory, error)) {
      findings.push_back(Fail(item, "missing or not a directory"));
    } else if (::access(directory, R_OK | X_OK) != 0) {
      // Both rights are needed: read to list the directory, execute to reach the files in it.
      findings.push_back(Fail(item, "cannot be read"));
    } else {
      findings.push_back({item});
    }
  }
  return findings;
}

}  // namespace check
