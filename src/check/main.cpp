// ruk-check: checks, before a (re)start, what ruk-server will need, reading
// the same settings and .env from the working directory in the same way.
// One line per item ("ok", "warn" or "FAIL" and why); exit status 0 when
// nothing fails, 1 otherwise. Changes nothing and sends no e-mail. With the
// service's settings file as its argument it reads that as systemd does
// and checks its names as well. With --reminders it lists instead what a
// reminder run would send now.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "check/checks.hpp"
#include "check/due_reminders.hpp"
#include "env/dotenv.hpp"
#include "server/settings.hpp"

namespace {

bool AllOk(const std::vector<check::Finding>& findings) {
  for (const check::Finding& finding : findings) {
    if (!finding.ok) return false;
  }
  return true;
}

void Print(const std::vector<check::Finding>& findings) {
  for (const check::Finding& finding : findings) {
    const std::string line = !finding.ok ? "FAIL  " + finding.item + ": " + finding.detail + "\n"
                             : finding.warning
                                 ? "warn  " + finding.item + ": " + finding.detail + "\n"
                                 : "ok    " + finding.item + "\n";
    std::fputs(line.c_str(), stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool list_reminders = false;
  std::optional<std::filesystem::path> settings_file;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--reminders" && !list_reminders) {
      list_reminders = true;
    } else if (!argument.starts_with('-') && !settings_file) {
      settings_file = argument;
    } else {
      std::fputs(
          "usage: ruk-check [--reminders] [SETTINGS_FILE]\n"
          "  SETTINGS_FILE  the service's settings, read as systemd passes them\n"
          "  --reminders    list what a reminder run would send now, sending nothing\n",
          stderr);
      return 2;
    }
  }
  // The settings file first, as systemd sets it before the service starts;
  // .env then fills only what is still unset, as the service does.
  std::vector<check::Finding> findings = check::CheckSettings(settings_file);
  if (!env::LoadDotEnv(".env"))
    std::fputs("note  no usable .env file; the environment alone\n", stdout);
  server::ForgetEmptyLibrarySettings();
  const auto add = [&findings](std::vector<check::Finding> more) {
    findings.insert(findings.end(), more.begin(), more.end());
  };
  add(check::CheckSettingValues());
  const auto database = server::DatabaseSettings();
  if (!database) {
    add({check::Finding{
        .item = "database settings", .ok = false, .detail = database.error().message()}});
  }
  if (list_reminders) {
    Print(findings);
    const bool listed = database && check::ListDueReminders(*database, stdout);
    return listed && AllOk(findings) ? 0 : 1;
  }
  add(check::CheckTemplates());
  if (database) add(check::CheckDatabase(*database));
  add(check::CheckSmtp(ruk::email::EmailServiceFromEnvironment()));
  add(check::CheckSettingFiles());
  add(check::CheckDirectories());
  Print(findings);
  return AllOk(findings) ? 0 : 1;
}
