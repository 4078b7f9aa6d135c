#pragma once

// The office of the demo for a test of its own: the demo quotes in a
// database of the test's own, a real SMTP server that catches the
// reminders, and the service's environment for both. Header-only, for the
// tests that link the database and SMTP test helpers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mysql/testing/test_database.hpp"
#include "smtp/testing/smtp_peer.hpp"
#include "support/service.hpp"

namespace testing_support {

struct DemoOffice {
  std::unique_ptr<mysql::testing::TestDatabase> database;
  SmtpPeer smtp;
  Environment environment;  // PORT `port`, DB_NAME, SMTP_HOST, SMTP_PORT
};

// Null, with the reason reported as a test failure, when the database
// cannot be made.
inline std::unique_ptr<DemoOffice> MakeDemoOffice(std::uint16_t port = FreePort()) {
  const std::vector<std::string> sql = {std::string(RUK_SOURCE_DIR) + "/db/schema.sql",
                                        std::string(RUK_SOURCE_DIR) + "/db/demo-data.sql"};
  auto database = mysql::testing::TestDatabase::Create(sql);
  if (!database) {
    ADD_FAILURE() << database.error().message();
    return nullptr;
  }
  auto office = std::make_unique<DemoOffice>();
  office->database = std::move(*database);
  office->environment = ServiceEnvironment(port);
  office->environment["DB_NAME"] = office->database->name();
  office->environment["SMTP_HOST"] = "127.0.0.1";
  office->environment["SMTP_PORT"] = std::to_string(office->smtp.port());
  return office;
}

}  // namespace testing_support
