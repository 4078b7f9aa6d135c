// ruk-check: checks, before a (re)start, what ruk-server will need, reading
// the same settings and .env from the working directory in the same way.
// One line per item ("ok" or "FAIL" and why); exit status 0 when all hold,
// 1 otherwise. Changes nothing and sends no e-mail.
#include <cstdio>
#include <string>

#include "check/checks.hpp"
#include "env/dotenv.hpp"
#include "server/settings.hpp"

int main() {
  if (!env::LoadDotEnv(".env"))
    std::fputs("note  no usable .env file; the environment alone\n", stdout);
  server::ForgetEmptyLibrarySettings();
  std::vector<check::Finding> findings = check::CheckTemplates();
  const auto add = [&findings](std::vector<check::Finding> more) {
    findings.insert(findings.end(), more.begin(), more.end());
  };
  if (auto settings = server::DatabaseSettings(); !settings) {
    add({check::Finding{
        .item = "database settings", .ok = false, .detail = settings.error().message()}});
  } else {
    add(check::CheckDatabase(*settings));
  }
  add(check::CheckSmtp(ruk::email::EmailServiceFromEnvironment()));
  add(check::CheckSettingFiles());
  add(check::CheckDirectories());

  bool all_ok = true;
  for (const check::Finding& finding : findings) {
    all_ok = all_ok && finding.ok;
    const std::string line = finding.ok ? "ok    " + finding.item + "\n"
                                        : "FAIL  " + finding.item + ": " + finding.detail + "\n";
    std::fputs(line.c_str(), stdout);
  }
  return all_ok ? 0 : 1;
}
