#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mysql/pool.hpp"
#include "ruk/email/email_service.hpp"

namespace check {

// One item checked: what it is, whether it holds, and why not.
struct Finding {
  std::string item;
  bool ok = true;
  std::string detail{};
  bool warning = false;  // only looks wrong: said, but no fault
};

// The service's settings file, when given: its settings then stand in the
// environment for the other checks, as they will for the service. An
// unknown name there is named, with the known one it is likely meant for.
std::vector<Finding> CheckSettings(const std::optional<std::filesystem::path>& file);
// Every setting: a value the service cannot use (and what it does instead),
// or a required one left empty.
std::vector<Finding> CheckSettingValues();

// The page templates under "templates" and the three e-mail templates
// under "templates/quotes" parse.
std::vector<Finding> CheckTemplates();
// The database answers with these settings (TLS included) and every
// statement of the query layer prepares against it; a statement that does
// not is named with the server's reason. Nothing is run or changed.
std::vector<Finding> CheckDatabase(const mysql::Config& config);
// The SMTP server greets; with credentials it offers STARTTLS (unless on
// this machine), its certificate verifies and it accepts the login. No
// message is sent.
std::vector<Finding> CheckSmtp(const ruk::email::EmailService& settings);
// The files the settings name (TLS certificates and keys, the database
// server's key) can be read by the service: run as root, by the service's
// own user and group rather than by root.
std::vector<Finding> CheckSettingFiles();
// "static" and "webroot/pdf" exist and can be read.
std::vector<Finding> CheckDirectories();

}  // namespace check
