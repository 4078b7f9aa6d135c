/*
 * Opens pools with different protection settings and checks both what the caller is told and what
 * the other side saw of the password. Mysql8Peer plays the server in the login and local-file
 * tests: it is started with the behaviour a case needs, and its events are read once the call is
 * over. TlsServerTest runs a real server instead, shared by its cases, because there the
 * certificate check is what matters. Settings that name unusable files must fail in Pool::Open,
 * while login and certificate failures show up on the first Ping or Acquire.
 */
#include "mysql/security.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "base/testing/certificates.hpp"
#include "base/testing/process.hpp"
#include "mysql/pool.hpp"
#include "mysql/testing/mysql8_peer.hpp"
#include "mysql/testing/test_database.hpp"

namespace mysql {
namespace {

using testing_support::Mysql8Peer;

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Matching by prefix catches the password in whichever form it was sent: both "password tls ..."
// and "password rsa ..." count.
bool AnyStartsWith(const std::vector<std::string>& lines, std::string_view prefix) {
  return std::ranges::any_of(lines,
                             [&](const std::string& line) { return line.starts_with(prefix); });
}

// Sets no TLS mode and no server key, so a case that leaves them alone runs with the defaults of
// Config.
Config PeerConfig(const Mysql8Peer& peer) {
  return Config{.user = "ruk",
                .password = Mysql8Peer::kPassword,
                .host = "127.0.0.1",
                .port = std::to_string(peer.port()),
                .database = "ruk"};
}

// Opens a new pool for every call, so each one logs in afresh and nothing learnt from an earlier
// case's greeting carries over. Errors of Open and of the login come back the same way.
base::Result<void> Ping(const Config& config) {
  auto pool = Pool::Open(config);
  if (!pool) return base::Fail(pool.error());
  return (*pool)->Ping(base::Context::Background());
}

// A peer speaking MySQL 8's login asks for the whole password every time:
// it gets it inside TLS, or encrypted with a key the settings name or allow
// to be fetched, and otherwise not at all.
TEST(SecurityTest, ThePasswordGoesOnlyInsideTlsOrToAKeyTheSettingsAllow) {
  const testing_support::TempDir dir;
  const auto certificates = testing_support::MakeCertificates(dir.path(), "DNS:localhost");
  ASSERT_TRUE(certificates);
  const std::vector<std::string> with_tls = {"--cert", certificates->cert.string(), "--key",
                                             certificates->key.string()};
  struct Case {
    const char* name;
    std::vector<std::string> peer_options;
    std::function<void(Config&, const Mysql8Peer&)> settings;
    std::vector<std::string> error_parts;  // empty: the login succeeds
    std::vector<std::string> events;       // seen by the peer
  };
  const auto mode = [](TlsMode tls_mode) {
    return [tls_mode](Config& config, const Mysql8Peer&) {
      config.tls.mode = tls_mode;
    };
  };
  // All three must appear in the message, so that a refused user reads every setting that could
  // let the login through.
  const std::vector<std::string> refused = {"DB_SERVER_PUBLIC_KEY", "DB_GET_SERVER_PUBLIC_KEY",
                                            "DB_TLS"};
  const Case cases[] = {
      {"no TLS, no key", {}, mode(TlsMode::kOff), refused, {}},
      {"preferred, the server offers no TLS", {}, mode(TlsMode::kPreferred), refused, {}},
      {"required, the server offers no TLS",
       {},
       mode(TlsMode::kRequired),
       {"offers no TLS", "DB_TLS=required"},
       {}},
      {"a pinned key",
       {},
       [](Config& config, const Mysql8Peer& peer) {
         // With TLS off, the pinned key is the only way left for the password to get out.
         config.tls.mode = TlsMode::kOff;
         // The key comes from the running peer, which is why settings are applied by a function
         // called after the peer has started.
         config.server_public_key = peer.public_key();
       },
       {},
       {"password rsa dummy-secret", "login ok"}},
      {"the key fetched when allowed",
       {},
       [](Config& config, const Mysql8Peer&) { config.get_server_public_key = true; },
       {},
       {"key-requested", "password rsa dummy-secret", "login ok"}},
      {"preferred, the server offers TLS",
       with_tls,
       mode(TlsMode::kPreferred),
       {},
       {"tls", "password tls dummy-secret", "login ok"}},
      {"a switch to a method that sends the password as it is",
       {"--switch-to", "mysql_clear_password"},
       mode(TlsMode::kOff),
       {"unprotected", "DB_TLS"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A peer for each case keeps the events of one login apart from those of the next.
    const Mysql8Peer peer(c.peer_options);
    Config config = PeerConfig(peer);
    c.settings(config, peer);
    const auto pinged = Ping(config);
    if (c.error_parts.empty()) {
      EXPECT_TRUE(pinged.has_value()) << pinged.error().message();
    } else {
      // Stops the whole test, not just this case: there is no error to read below if the login
      // went through.
      ASSERT_FALSE(pinged.has_value());
      for (const std::string& part : c.error_parts) {
        EXPECT_TRUE(Contains(pinged.error().message(), part)) << pinged.error().message();
      }
    }
    const auto events = peer.Events();
    for (const std::string& event : c.events) {
      // Looks for the whole event text but not for its position, and other events may be present
      // as well.
      EXPECT_TRUE(std::ranges::find(events, event) != events.end()) << event;
    }
    // A successful login is expected to show a password event, so the checks below hold for
    // refusals only.
    if (c.error_parts.empty()) continue;
    // Refused before the password left in any form.
    EXPECT_FALSE(AnyStartsWith(events, "password")) << ::testing::PrintToString(events);
    // Where fetching was not allowed, the client must not even ask the server for its key.
    EXPECT_FALSE(AnyStartsWith(events, "key-requested"));
  }
}

TEST(SecurityTest, AServerAskingForALocalFileGetsNothing) {
  const Mysql8Peer peer({"--infile", "/etc/hostname"});
  Config config = PeerConfig(peer);
  // Pinning the key lets the login succeed, so that the test gets as far as running a statement.
  config.server_public_key = peer.public_key();
  auto pool = Pool::Open(config);
  ASSERT_TRUE(pool.has_value()) << pool.error().message();
  auto lease = (*pool)->Acquire(base::Context::Background());
  ASSERT_TRUE(lease.has_value()) << lease.error().message();
  EXPECT_FALSE(lease->Execute(base::Context::Background(), "SELECT 1").has_value());
  const auto events = peer.Events();
  // The match is exact, so a peer that received any other number of bytes fails the test.
  EXPECT_TRUE(std::ranges::find(events, "infile-bytes 0") != events.end())
      << ::testing::PrintToString(events);
}

TEST(SecurityTest, OpenRefusesFilesThatCannotServe) {
  const testing_support::TempDir dir;
  // The PEM markers are in place but the body is not a key, so finding the markers alone is not
  // enough to accept the file.
  dir.Write("not-a-key.pem", "-----BEGIN PUBLIC KEY-----\nnonsense\n-----END PUBLIC KEY-----\n");
  struct Case {
    const char* name;
    std::function<void(Config&)> settings;
    std::string error_part;
  };
  const std::string missing = (dir.path() / "missing.pem").string();
  const std::string not_a_key = (dir.path() / "not-a-key.pem").string();
  const Case cases[] = {
      {"CA file missing", [&](Config& c) { c.tls.ca = missing; }, "DB_TLS_CA"},
      {"certificate without its key", [&](Config& c) { c.tls.cert = not_a_key; }, "DB_TLS_KEY"},
      {"server key missing", [&](Config& c) { c.server_public_key = missing; },
       "DB_SERVER_PUBLIC_KEY"},
      {"server key file without a key", [&](Config& c) { c.server_public_key = not_a_key; },
       "no RSA public key"},
  };
  for (const Case& c : cases) {
    Config config = testing::TestConfig();
    c.settings(config);
    // No connection is asked for: the error has to come from Open itself.
    const auto pool = Pool::Open(config);
    ASSERT_FALSE(pool.has_value()) << c.name;
    EXPECT_TRUE(Contains(pool.error().message(), c.error_part)) << pool.error().message();
  }
}

// A MariaDB that refuses connections without TLS, its certificate issued by a
// test authority for the name "localhost" only.
class TlsServerTest : public ::testing::Test {
 protected:
  // Runs once before the suite's tests. A failed assertion only leaves this function, with server_
  // still null, so tests have to check it before use.
  static void SetUpTestSuite() {
    dir_ = new testing_support::TempDir();
    const auto made = testing_support::MakeCertificates(dir_->path(), "DNS:localhost");
    ASSERT_TRUE(made);
    certificates_ = *made;
    // The server is pointed at the directory, so the certificates must have been written there
    // first.
    auto server =
        testing::DedicatedServer::Start({"--tls", dir_->path().string(), "--require-tls"});
    ASSERT_TRUE(server.has_value()) << server.error().message();
    // Ownership passes to the raw pointer, which TearDownTestSuite deletes.
    server_ = server->release();
  }
  static void TearDownTestSuite() {
    // The server goes before the directory that holds its certificates. After a setup that stopped
    // early the pointer is null, and deleting it does nothing.
    delete server_;
    delete dir_;
  }
  static testing_support::TempDir* dir_;
  static testing_support::CertificateFiles certificates_;
  static testing::DedicatedServer* server_;
};

testing_support::TempDir* TlsServerTest::dir_ = nullptr;
testing_support::CertificateFiles TlsServerTest::certificates_;
testing::DedicatedServer* TlsServerTest::server_ = nullptr;

TEST_F(TlsServerTest, EachModeConnectsOrSaysWhatFailed) {
  ASSERT_NE(server_, nullptr);
  const testing_support::TempDir other_dir;
  // Made for the same host name as the server's own certificate, so only the issuer can explain a
  // refusal.
  const auto other = testing_support::MakeCertificates(other_dir.path(), "DNS:localhost");
  ASSERT_TRUE(other);
  struct Case {
    const char* name;
    TlsMode mode;
    std::string host;
    std::string ca;
    std::string error_part;  // empty: connects, over TLS
  };
  const std::string ca = certificates_.ca.string();
  const Case cases[] = {
      {"off: the server's own refusal", TlsMode::kOff, "127.0.0.1", "", "Access denied"},
      {"preferred", TlsMode::kPreferred, "127.0.0.1", "", ""},
      {"required", TlsMode::kRequired, "127.0.0.1", "", ""},
      {"verify-ca, the name not checked", TlsMode::kVerifyCa, "127.0.0.1", ca, ""},
      {"verify-ca, another authority", TlsMode::kVerifyCa, "127.0.0.1", other->ca.string(),
       "not issued by an authority in DB_TLS_CA"},
      {"verify-ca, the system's authorities", TlsMode::kVerifyCa, "127.0.0.1", "",
       "not issued by an authority the system trusts"},
      {"verify-identity", TlsMode::kVerifyIdentity, "localhost", ca, ""},
      {"verify-identity, another name", TlsMode::kVerifyIdentity, "127.0.0.1", ca,
       "does not name the host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Config config = server_->config();
    config.host = c.host;
    config.tls.mode = c.mode;
    config.tls.ca = c.ca;
    auto pool = Pool::Open(config);
    // Open succeeds even in the cases that must fail, since the server's certificate is first seen
    // when Acquire connects.
    ASSERT_TRUE(pool.has_value()) << pool.error().message();
    auto lease = (*pool)->Acquire(base::Context::Background());
    if (!c.error_part.empty()) {
      ASSERT_FALSE(lease.has_value());
      EXPECT_TRUE(Contains(lease.error().message(), c.error_part)) << lease.error().message();
      continue;
    }
    ASSERT_TRUE(lease.has_value()) << lease.error().message();
    // Connecting alone does not prove encryption, so the session itself is asked: Ssl_cipher is
    // empty when it runs without TLS.
    auto cipher =
        lease->QueryText(base::Context::Background(), "SHOW SESSION STATUS LIKE 'Ssl_cipher'");
    ASSERT_TRUE(cipher.has_value()) << cipher.error().message();
    ASSERT_EQ(cipher->size(), 1u);
    // The row holds the variable's name and then its value, so index 1 is the cipher. A NULL is
    // turned into an empty string and fails too.
    EXPECT_FALSE(cipher->front()[1].value_or("").empty());
  }
}

}  // namespace
}  // namespace mysql
