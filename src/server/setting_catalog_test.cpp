/*
 * Runs names and values through the service's own table of settings, so a changed fallback or
 * message there shows up here. The first test fetches entries with FindSetting and compares what
 * SettingProblem says of a value; the second tries names that are misspelt or foreign. Values are
 * passed in directly, so the environment plays no part.
 */
#include "server/setting_catalog.hpp"

#include <gtest/gtest.h>

namespace server {
namespace {

TEST(SettingCatalogTest, SaysWhatIsWrongWithAValueAndWhatTheServiceDoesInstead) {
  struct Case {
    const char* name;
    const char* value;
    const char* problem;  // null: nothing wrong
  };
  // "12O" ends in a letter, so it is refused only if the whole text is checked. The SSL_CERT_DIR
  // row needs /nowhere/certs to be absent on the machine that runs the test.
  const Case cases[] = {
      {"HTTP_MAX_WORKERS", "12O", "is not a whole number above 0; the service uses 128 instead"},
      {"HTTP_MAX_WORKERS", "0", "is not a whole number above 0; the service uses 128 instead"},
      {"HTTP_MAX_WORKERS", "64", nullptr},
      {"SMTP_PORT", "2525x", "is not a whole number; the service uses 25 instead"},
      {"SMTP_PORT", "+587", nullptr},
      {"PORT", "80x", "is not a port number (0 to 65535)"},
      {"PORT", "70000", "is not a port number (0 to 65535)"},
      {"DB_TLS", "requried", "invalid DB_TLS"},
      {"DB_GET_SERVER_PUBLIC_KEY", "Yes", nullptr},
      {"DB_GET_SERVER_PUBLIC_KEY", "sure", "is neither true nor false"},
      {"ADMIN_ADDR", "127.0.0.1:9081", nullptr},
      {"ADMIN_ADDR", "9081", "is not host:port"},
      {"SMTP_FROM", "", "is empty"},
      {"SMTP_FROM", "Sales <sales@office.example>", "is not an e-mail address (local@domain)"},
      {"SMTP_FROM", "sales@office.example", nullptr},
      {"EMAIL_INTERNAL_BCC", "a@office.example, b@office.example", nullptr},
      {"EMAIL_INTERNAL_BCC", "a@office.example; b@office.example",
       "holds \"a@office.example; b@office.example\", which is not an e-mail address"},
      {"DB_PASSWORD", "", nullptr},
      {"SSL_CERT_DIR", "/nowhere/certs", "is not a folder"},
  };
  for (const Case& c : cases) {
    const KnownSetting* setting = FindSetting(c.name);
    // Stops the test here, since the entry is dereferenced next.
    ASSERT_NE(setting, nullptr) << c.name;
    const auto problem = SettingProblem(*setting, c.value);
    if (c.problem == nullptr) {
      EXPECT_FALSE(problem) << c.name << "=" << c.value << ": " << *problem;
    } else {
      ASSERT_TRUE(problem) << c.name << "=" << c.value;
      // Only the start is compared, so a row can leave out the rest: for an empty SMTP_FROM the
      // full text also says that no reminder is sent.
      EXPECT_TRUE(problem->starts_with(c.problem)) << c.name << "=" << c.value << ": " << *problem;
    }
  }
}

TEST(SettingCatalogTest, AMisspeltNameIsTakenForTheNearestKnownOne) {
  // R and O swapped count as one edit, within the limit of 2.
  EXPECT_EQ(NearestSetting("DB_PASSWROD"), "DB_PASSWORD");
  EXPECT_EQ(NearestSetting("SMTP_PASSWORD"), std::nullopt) << "too far from SMTP_PASS";
  EXPECT_EQ(NearestSetting("HTTP_MAX_WORKER"), "HTTP_MAX_WORKERS");
  // PATH is 3 edits from both PORT and TZ, just too far.
  EXPECT_EQ(NearestSetting("PATH"), std::nullopt);
  EXPECT_EQ(FindSetting("DB_PASSWROD"), nullptr);
}

}  // namespace
}  // namespace server
