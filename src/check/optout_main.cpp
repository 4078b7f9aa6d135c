// ruk-optout: the office's own entries in the list of addresses that get no
// more reminders, for a request that came by reply or by phone (requests by
// the link in a reminder record themselves). Reads the database settings as
// ruk-check does: a settings file given with --settings, then .env.
//
//   ruk-optout [--settings FILE] add ADDRESS...     no more reminders to these
//   ruk-optout [--settings FILE] remove ADDRESS...  reminders again
//   ruk-optout [--settings FILE] list               every opt-out, with when and how
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/datetime.hpp"
#include "check/checks.hpp"
#include "env/dotenv.hpp"
#include "mysql/pool.hpp"
#include "ruk/db/opt_outs.hpp"
#include "server/settings.hpp"
#include "smtp/message_headers.hpp"

namespace {

using namespace std::chrono_literals;

int Usage() {
  std::fputs(
      "usage: ruk-optout [--settings FILE] add ADDRESS...\n"
      "       ruk-optout [--settings FILE] remove ADDRESS...\n"
      "       ruk-optout [--settings FILE] list\n",
      stderr);
  return 2;
}

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> words(argv + 1, argv + argc);
  std::optional<std::filesystem::path> settings_file;
  if (words.size() >= 2 && words[0] == "--settings") {
    settings_file = words[1];
    words.erase(words.begin(), words.begin() + 2);
  }
  if (words.empty()) return Usage();
  const std::string_view command = words[0];
  const std::vector<std::string_view> addresses(words.begin() + 1, words.end());
  if ((command == "list") != addresses.empty() ||
      (command != "list" && command != "add" && command != "remove")) {
    return Usage();
  }
  for (const std::string_view address : addresses) {
    if (!smtp::IsMailboxAddress(ruk::db::OptOutTable::Normalized(address))) {
      std::fputs(fmt::format("ruk-optout: {:?} is not an e-mail address\n", address).c_str(),
                 stderr);
      return 2;
    }
  }

  for (const check::Finding& finding : check::CheckSettings(settings_file)) {
    if (!finding.ok) {
      std::fputs(fmt::format("ruk-optout: {}: {}\n", finding.item, finding.detail).c_str(), stderr);
      return 1;
    }
  }
  (void)env::LoadDotEnv(".env");
  const auto settings = server::DatabaseSettings();
  if (!settings) {
    std::fputs(fmt::format("ruk-optout: {}\n", settings.error().message()).c_str(), stderr);
    return 1;
  }
  auto pool = mysql::Pool::Open(*settings);
  if (!pool) {
    std::fputs(fmt::format("ruk-optout: {}\n", pool.error().message()).c_str(), stderr);
    return 1;
  }
  auto [ctx, cancel] = base::Context::WithTimeout(base::Context::Background(), 30s);
  const ruk::db::OptOutTable table(**pool);
  const auto failed = [](const base::Error& error) {
    std::fputs(fmt::format("ruk-optout: {}\n", error.message()).c_str(), stderr);
    return 1;
  };

  if (command == "list") {
    const auto list = table.List(ctx);
    if (!list) return failed(list.error());
    for (const ruk::db::OptOut& entry : *list) {
      const base::CivilTime when = entry.When.Civil();
      Say(fmt::format("{}  {:04}-{:02}-{:02} {:02}:{:02} UTC  {}", entry.Address, when.year,
                      when.month, when.day, when.hour, when.minute, entry.Source));
    }
    Say(fmt::format("{} address{} opted out", list->size(), list->size() == 1 ? "" : "es"));
    return 0;
  }
  for (const std::string_view address : addresses) {
    const std::string normalized = ruk::db::OptOutTable::Normalized(address);
    if (command == "add") {
      const auto added = table.Add(ctx, normalized, ruk::db::OptOutSource::kOffice);
      if (!added) return failed(added.error());
      Say((*added ? "opted out: " : "was already opted out: ") + normalized);
    } else {
      const auto removed = table.Remove(ctx, normalized);
      if (!removed) return failed(removed.error());
      Say((*removed ? "opted in again: " : "was not opted out: ") + normalized);
    }
  }
  return 0;
}
