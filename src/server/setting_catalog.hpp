#pragma once

// Every setting the service reads, with what it takes and what the service
// does with a value it cannot use: one list for the start-up's warnings and
// for ruk-check, which checks a settings file against it.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace server {

enum class SettingKind {
  kText,         // anything
  kPort,         // a TCP port, 0 to 65535
  kAnyInteger,   // a whole number, as SMTP_PORT takes one
  kCount,        // a whole number above 0
  kSwitch,       // true or false (1 or 0, yes or no)
  kTlsMode,      // off, preferred, required, verify-ca, verify-identity
  kHostPort,     // host:port
  kHostList,     // host[:port], several separated by commas
  kMailbox,      // local@domain
  kMailboxList,  // local@domain, separated by commas
  kFile,         // a file (checked by ruk-check as the service's user reads it)
  kDirectory,    // a folder
  kWebAddress,   // http(s)://host[:port][/path], no query
  kSecrets,      // secrets of 16 characters or more, separated by commas
};

struct KnownSetting {
  std::string_view name;
  SettingKind kind;
  // What the service takes when the setting is unset, and also when its
  // value does not parse where `fallback_on_error` says so.
  std::string_view fallback = {};
  bool fallback_on_error = false;
  bool required = false;  // empty, it cannot do its work
  // Empty, it works, but not as an office should: what goes missing.
  std::string_view unset_means = {};
  // Never shown: checks name the setting, not its value.
  bool secret = false;
};

// Every setting of the service.
std::span<const KnownSetting> KnownSettings();
const KnownSetting* FindSetting(std::string_view name);

// The known name closest to `name` (a misspelling), if any is close.
std::optional<std::string_view> NearestSetting(std::string_view name);

// What is wrong with `value` as `setting`, if anything: "is not a whole
// number above 0; the service uses 128 instead". An empty value is wrong
// only for a required setting.
std::optional<std::string> SettingProblem(const KnownSetting& setting, std::string_view value);

}  // namespace server
