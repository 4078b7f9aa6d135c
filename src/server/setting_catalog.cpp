/*
 * Holds the table of settings and judges values against it. FindSetting looks up an exact name and
 * NearestSetting suggests one for a name that is not in the table; the entry found goes with the
 * raw text to SettingProblem, which picks a check by the entry's kind. Ports, TLS modes,
 * endpoints, mailboxes and the unsubscribe settings are checked by calling functions of other
 * modules. The table is constant and the functions keep no state, so they can be called in any
 * order.
 */
#include "server/setting_catalog.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/ascii.hpp"
#include "base/port.hpp"
#include "mysql/pool.hpp"
#include "ruk/email/unsubscribe_link.hpp"
#include "smtp/message_headers.hpp"

namespace server {
namespace {

using enum SettingKind;

// Reminders invite a purchase: the law wants them to name the business that
// sent them, with contact details, and to offer an unsubscribe that works.
constexpr std::string_view kAnonymous = "the reminders do not say who sent them";
constexpr std::string_view kNoLink =
    "the reminders carry no unsubscribe link (only a request to reply)";

// The fallbacks repeat, as text, the defaults of the code that reads the settings, such as 600 in
// ReminderClaimTimeout, and must be changed together with them or the messages will name the wrong
// value. After the kind, the positional fields are fallback, fallback_on_error and required;
// entries that skip some of these name their fields instead.
constexpr std::array kSettings = {
    KnownSetting{"DB_HOST", kHostList, "localhost"},
    KnownSetting{"DB_PORT", kPort, "3306"},
    KnownSetting{"DB_USER", kText, "ruk"},
    KnownSetting{.name = "DB_PASSWORD", .kind = kText, .secret = true},
    KnownSetting{"DB_NAME", kText, "ruk"},
    KnownSetting{"DB_MAX_IDLE_CONNS", kCount, "2", true},
    KnownSetting{"DB_TLS", kTlsMode, "preferred"},
    KnownSetting{"DB_TLS_CA", kFile, ""},
    KnownSetting{"DB_TLS_CERT", kFile, ""},
    KnownSetting{"DB_TLS_KEY", kFile, ""},
    KnownSetting{"DB_SERVER_PUBLIC_KEY", kFile, ""},
    KnownSetting{"DB_GET_SERVER_PUBLIC_KEY", kSwitch, "false"},
    KnownSetting{"PORT", kPort, "8080"},
    KnownSetting{"HTTP_LISTEN_HOST", kText, ""},
    KnownSetting{"HTTP_MAX_WORKERS", kCount, "128", true},
    KnownSetting{"HTTP_MAX_QUEUED", kCount, "1024", true},
    KnownSetting{"ADMIN_ADDR", kHostPort, ""},
    KnownSetting{"REMINDER_CLAIM_TIMEOUT", kCount, "600", true},
    KnownSetting{"SMTP_HOST", kText, ""},
    KnownSetting{"SMTP_PORT", kAnyInteger, "25", true},
    KnownSetting{"SMTP_USER", kText, ""},
    KnownSetting{.name = "SMTP_PASS", .kind = kText, .secret = true},
    KnownSetting{"SMTP_FROM", kMailbox, "", false, true},
    KnownSetting{"EMAIL_INTERNAL_BCC", kMailboxList, ""},
    KnownSetting{.name = "OFFICE_NAME", .kind = kText, .unset_means = kAnonymous},
    KnownSetting{.name = "OFFICE_ADDRESS", .kind = kText, .unset_means = kAnonymous},
    KnownSetting{.name = "OFFICE_PHONE", .kind = kText, .unset_means = kAnonymous},
    KnownSetting{"OFFICE_COMPANY_NUMBER", kText, ""},
    KnownSetting{.name = "UNSUBSCRIBE_BASE_URL", .kind = kWebAddress, .unset_means = kNoLink},
    KnownSetting{
        .name = "UNSUBSCRIBE_SECRETS", .kind = kSecrets, .unset_means = kNoLink, .secret = true},
    KnownSetting{"SSL_CERT_FILE", kFile, ""},
    KnownSetting{"SSL_CERT_DIR", kDirectory, ""},
    KnownSetting{"TZ", kText, ""},
};

// Accepts text only if all of it is one number that fits 64 bits. from_chars stops at the first
// character that is not a digit, so "12O" yields 12 but leaves `end` short of the text's end, and
// a number too large sets `ec`.
bool WholeNumber(std::string_view text, bool positive) {
  // from_chars takes a minus but no plus, so "+587" becomes "587" first. With `positive` set the
  // plus stays, and the text is refused.
  if (!positive && text.starts_with('+')) text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() &&
         (!positive || value > 0);
}

// Edits (insertions, deletions, changes, and swaps of neighbours) between
// `a` and `b`.
std::size_t Distance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i characters of `a` and the first j of `b`; row and
  // column 0 stand for an empty prefix.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // A swap of neighbours costs 1 here where two changes would cost 2: "WROD" is 1 away from
      // "WORD".
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::span<const KnownSetting> KnownSettings() {
  return kSettings;
}

// The match is exact, case included. The pointer leads into the constant table, so it stays valid
// and is not the caller's to free.
const KnownSetting* FindSetting(std::string_view name) {
  for (const KnownSetting& setting : kSettings) {
    if (setting.name == name) return &setting;
  }
  return nullptr;
}

std::optional<std::string_view> NearestSetting(std::string_view name) {
  std::optional<std::string_view> nearest;
  std::size_t best = 3;  // closer than this, or it is another name altogether
  for (const KnownSetting& setting : kSettings) {
    // At most 2 edits count as close, and on a tie the earlier entry stays. SMTP_PASSWORD is 4
    // deletions away from SMTP_PASS, so that name is not suggested.
    if (const std::size_t d = Distance(name, setting.name); d < best) {
      best = d;
      nearest = setting.name;
    }
  }
  return nearest;
}

std::optional<std::string> SettingProblem(const KnownSetting& setting, std::string_view value) {
  // Empty text is settled before the kind is looked at, so the checks below can count on at least
  // one character.
  if (value.empty()) {
    if (!setting.required) return std::nullopt;
    return std::string(setting.kind == kMailbox ? "is empty; no reminder is sent without it"
                                                : "is empty");
  }
  std::optional<std::string> problem;
  switch (setting.kind) {
    case kText:
    case kFile:
      break;
    case kPort:
      if (!base::ParsePort(value)) problem = "is not a port number (0 to 65535)";
      break;
    case kAnyInteger:
      if (!WholeNumber(value, false)) problem = "is not a whole number";
      break;
    case kCount:
      if (!WholeNumber(value, true)) problem = "is not a whole number above 0";
      break;
    case kSwitch: {
      const std::string lower = base::ascii::Lowered(value);
      if (lower != "true" && lower != "false" && lower != "1" && lower != "0" && lower != "yes" &&
          lower != "no") {
        problem = "is neither true nor false";
      }
      break;
    }
    case kTlsMode:
      if (auto mode = mysql::ParseTlsMode(value); !mode) problem = mode.error().message();
      break;
    case kHostPort: {
      // The last colon is taken, so a host that holds colons itself is not cut short. Only the
      // port is checked: ":9081" passes with no host.
      const std::size_t colon = value.rfind(':');
      if (colon == std::string_view::npos || !base::ParsePort(value.substr(colon + 1))) {
        problem = "is not host:port";
      }
      break;
    }
    case kHostList:
      if (auto servers = mysql::ParseEndpoints(value, "3306"); !servers) {
        problem = servers.error().message();
      }
      break;
    case kMailbox:
      if (!smtp::IsMailboxAddress(value)) problem = "is not an e-mail address (local@domain)";
      break;
    case kMailboxList:
      // Takes one address a round, up to the next comma, and skips empty parts such as the one
      // between two commas. The break inside leaves only this loop, with the first bad address in
      // the message.
      for (std::string_view rest = value; !rest.empty();) {
        const std::size_t comma = rest.find(',');
        const std::string_view address = base::ascii::TrimBlanks(rest.substr(0, comma));
        if (!address.empty() && !smtp::IsMailboxAddress(address)) {
          problem = fmt::format("holds {:?}, which is not an e-mail address", address);
          break;
        }
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      }
      break;
    case kWebAddress:
      if (auto page = ruk::email::UnsubscribePageURL(value); !page) {
        problem = page.error().message();
      }
      break;
    case kSecrets:
      for (const std::string& secret : ruk::email::SplitSecrets(value)) {
        if (secret.size() < ruk::email::UnsubscribeTokens::kMinSecretLength) {
          // The message gives the least length and not the secret itself, because the setting is
          // marked as never shown.
          problem = fmt::format("holds a secret shorter than {} characters",
                                ruk::email::UnsubscribeTokens::kMinSecretLength);
        }
      }
      break;
    case kDirectory: {
      std::error_code error;
      // Passing an error code makes a path that is missing or cannot be examined come out as false
      // instead of throwing.
      if (!std::filesystem::is_directory(std::string(value), error)) problem = "is not a folder";
      break;
    }
  }
  // HTTP_MAX_WORKERS=0 gets the ending "the service uses 128 instead"; PORT=80x gets none, because
  // its entry does not promise the fallback for a bad value.
  if (problem && setting.fallback_on_error) {
    *problem += fmt::format("; the service uses {} instead", setting.fallback);
  }
  return problem;
}

}  // namespace server
