// The service against a database that refuses connections without TLS,
// its certificate issued by a test authority for the name "localhost".
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/testing/certificates.hpp"
#include "base/testing/process.hpp"
#include "http/testing/http_client.hpp"
#include "mysql/testing/test_database.hpp"
#include "support/service.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Environment;

// Runs the service against a database server of the test's own that demands TLS, once with
// settings that pass verification and then with settings that must stop it. SetUp makes the
// certificates and starts the server from their directory; ServiceOverTls turns that server's
// configuration into the service's environment, which the failing cases then override in part.
class DatabaseTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto made = testing_support::MakeCertificates(dir_.path(), "DNS:localhost");
    ASSERT_TRUE(made);
    certificates_ = *made;
    // Reads the certificates from dir_, so they have to be made first.
    auto server =
        mysql::testing::DedicatedServer::Start({"--tls", dir_.path().string(), "--require-tls"});
    ASSERT_TRUE(server.has_value()) << server.error().message();
    server_ = std::move(*server);
  }

  // `host` is the caller's choice because verify-identity compares it with the certificate, which
  // names only "localhost".
  Environment ServiceOverTls(std::uint16_t port, const std::string& host) const {
    Environment environment = testing_support::ServiceEnvironment(port);
    const mysql::Config& db = server_->config();
    environment["DB_HOST"] = host;
    environment["DB_PORT"] = db.port;
    environment["DB_USER"] = db.user;
    environment["DB_PASSWORD"] = db.password;
    environment["DB_NAME"] = db.database;
    environment["DB_TLS"] = "verify-identity";
    environment["DB_TLS_CA"] = certificates_.ca.string();
    return environment;
  }

  // Declared before server_ and so destroyed after it: the certificate directory outlasts the
  // server started from it.
  testing_support::TempDir dir_;
  testing_support::CertificateFiles certificates_;
  std::unique_ptr<mysql::testing::DedicatedServer> server_;
};

TEST_F(DatabaseTlsTest, AVerifiedServerServesThePage) {
  const std::uint16_t port = testing_support::FreePort();
  const auto run = testing_support::StartServing(ServiceOverTls(port, "localhost"), port);
  ASSERT_TRUE(run->process);
  const auto page = testing_support::Fetch(port, "GET", "/go/quotes");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200) << run->process->Stderr();
}

TEST_F(DatabaseTlsTest, SettingsThatCannotBeMetStopStartUpWithTheirCause) {
  const testing_support::TempDir other_dir;
  // The same name under a second authority, so that only the issuer can be at fault when its CA
  // file is used.
  const auto other = testing_support::MakeCertificates(other_dir.path(), "DNS:localhost");
  ASSERT_TRUE(other);
  struct Case {
    const char* name;
    // Laid over the working settings; an empty value leaves the variable set but empty, not
    // removed.
    std::map<std::string, std::string> overrides;
    std::string fatal;
    std::string detail;
  };
  const Case cases[] = {
      {"the certificate names another host",
       {{"DB_HOST", "127.0.0.1"}},
       "Failed to ping database:",
       "does not name the host in DB_HOST"},
      {"the certificate comes from another authority",
       {{"DB_TLS_CA", other->ca.string()}},
       "Failed to ping database:",
       "not issued by an authority in DB_TLS_CA"},
      {"verify-ca with the system's authorities, a settings file leaving them empty",
       {{"DB_TLS", "verify-ca"}, {"DB_TLS_CA", ""}, {"SSL_CERT_FILE", ""}, {"SSL_CERT_DIR", ""}},
       "Failed to ping database:",
       "not issued by an authority the system trusts"},
      {"no TLS, refused by the server",
       {{"DB_TLS", "off"}},
       "Failed to ping database:",
       "Access denied"},
      {"an unknown mode",
       {{"DB_TLS", "always"}},
       "Failed to connect to database:",
       "invalid DB_TLS \"always\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Environment environment = ServiceOverTls(testing_support::FreePort(), "localhost");
    for (const auto& [name, value] : c.overrides) environment[name] = value;
    const auto run = testing_support::StartService(environment);
    // A service still running after 30s yields no status, which is unequal to 1 and fails too; the
    // assertion then ends the test, skipping the remaining cases.
    ASSERT_EQ(run->process->WaitForExit(30s), 1) << run->process->Stderr();
    const auto messages = testing_support::LogMessages(run->process->Stderr());
    // back() below needs at least one message.
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(messages.back().starts_with(c.fatal)) << messages.back();
    EXPECT_NE(messages.back().find(c.detail), std::string::npos) << messages.back();
  }
}

}  // namespace
