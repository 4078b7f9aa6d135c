/*
 * Runs the SMTP client against two kinds of server on the loopback interface. SmtpPeer records
 * complete deliveries, so those tests compare what arrived with what was sent, over plain text and
 * TLS. ScriptedServer plays fixed replies from a thread, for behaviour a proper server would not
 * show: injected plaintext, a refused EHLO, silence and garbage. The fixture sets the trusted
 * certificates through the environment, which the client reads when it upgrades to TLS.
 */
#include "smtp/client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/testing/process.hpp"
#include "smtp/testing/smtp_peer.hpp"

namespace smtp {
namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::TempDir;

using testing_support::Delivery;
using testing_support::SmtpPeer;
using testing_support::TestCertificates;

std::vector<std::string> TlsOptions() {
  return SmtpPeer::TlsOptions();
}

// Makes the test authority the trusted root for each test. The client loads its roots inside
// StartTls, so a test may still change the variable after dialling.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("SSL_CERT_FILE", TestCertificates::Get().ca.c_str(), 1); }
  void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }
};

// Sends one message to three recipients and quits, returning the first failure at once. After a
// failure no QUIT is sent, so the error is the one from the step that failed.
base::Result<void> SendOne(Client& client, std::string_view message) {
  if (auto r = client.Mail("office@example.com"); !r) return r;
  for (const char* to : {"customer@example.com", "copy@example.com", "hidden@example.com"}) {
    if (auto r = client.Rcpt(to); !r) return r;
  }
  if (auto r = client.Data(); !r) return r;
  if (auto r = client.WriteData(message); !r) return r;
  if (auto r = client.EndData(); !r) return r;
  return client.Quit();
}

TEST_F(ClientTest, APlainSessionDeliversTheMessageToEveryRecipientInOrder) {
  SmtpPeer peer;
  auto client = Client::Dial("127.0.0.1", peer.port());
  ASSERT_TRUE(client) << client.error().message();
  // Asked in lower case although servers announce it in capitals. This is also the first step that
  // needs the greeting, so it triggers EHLO.
  EXPECT_TRUE(client->HasExtension("8bitmime"));
  // Three cases in one text: a line starting with one dot, a line ended by a bare line feed, and a
  // line starting with two dots. All dots must survive the trip.
  const std::string message = "Subject: Héllo\r\n\r\n.leading dot\nbare feed\r\n..two\r\n";
  ASSERT_TRUE(SendOne(*client, message));

  const auto deliveries = peer.Deliveries();
  ASSERT_EQ(deliveries.size(), 1u);
  const Delivery& d = deliveries[0];
  EXPECT_EQ(d.from, "office@example.com");
  EXPECT_EQ(d.recipients, (std::vector<std::string>{"customer@example.com", "copy@example.com",
                                                    "hidden@example.com"}));
  EXPECT_NE(d.options.find("BODY=8BITMIME"), std::string::npos) << d.options;
  EXPECT_NE(d.options.find("SMTPUTF8"), std::string::npos) << d.options;
  EXPECT_FALSE(d.tls);
  // The server undoes the dot-stuffing; bare line feeds arrive as CR LF.
  EXPECT_EQ(d.data, "Subject: Héllo\r\n\r\n.leading dot\r\nbare feed\r\n..two\r\n");
}

TEST_F(ClientTest, StartTlsVerifiesTheServerThenAuthenticates) {
  std::vector<std::string> options = TlsOptions();
  options.insert(options.end(), {"--auth", "office:s3cret"});
  SmtpPeer peer(options);
  auto client = Client::Dial("localhost", peer.port());
  ASSERT_TRUE(client) << client.error().message();
  ASSERT_TRUE(client->HasExtension("STARTTLS"));
  ASSERT_TRUE(client->StartTls("localhost"));
  EXPECT_TRUE(client->Encrypted());
  EXPECT_FALSE(client->HasExtension("STARTTLS"));  // learnt again after the upgrade
  // This host is not the local machine, so the call passes only because the session is encrypted.
  ASSERT_TRUE(client->AuthPlain("mail.example.com", "office", "s3cret"));
  const auto sent = SendOne(*client, "Subject: secure\r\n\r\nhi\r\n");
  ASSERT_TRUE(sent) << sent.error().message();
  const auto deliveries = peer.Deliveries();
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_TRUE(deliveries[0].tls);
  EXPECT_EQ(deliveries[0].login, "office");
  EXPECT_EQ(deliveries[0].password, "s3cret");

  // The same server takes a second session; here the host is local, so only the password can be
  // the reason for the refusal.
  auto wrong_password = Client::Dial("localhost", peer.port());
  ASSERT_TRUE(wrong_password->StartTls("localhost"));
  const auto refused = wrong_password->AuthPlain("localhost", "office", "guess");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("535")) << refused.error().message();
}

TEST_F(ClientTest, UntrustedOrMisnamedCertificatesAreRefused) {
  SmtpPeer peer(TlsOptions());
  auto misnamed = Client::Dial("127.0.0.1", peer.port());
  ASSERT_TRUE(misnamed);
  const auto wrong_name = misnamed->StartTls("mail.example.com");
  ASSERT_FALSE(wrong_name);
  EXPECT_EQ(wrong_name.error().message(),
            "tls: certificate verify failed: certificate is not valid for mail.example.com");
  auto wrong_address = Client::Dial("127.0.0.1", peer.port());
  ASSERT_TRUE(wrong_address);
  const auto other_address = wrong_address->StartTls("127.0.0.2");
  ASSERT_FALSE(other_address);
  EXPECT_EQ(other_address.error().message(),
            "tls: certificate verify failed: certificate is not valid for 127.0.0.2");

  // An empty certificate file and a directory without certificates leave OpenSSL no roots at all.
  // Both variables must be set, or the system's own directory would still be searched.
  // SSL_CERT_DIR is unset again below because TearDown clears only SSL_CERT_FILE.
  TempDir elsewhere;
  elsewhere.Write("empty.pem", "");
  ::setenv("SSL_CERT_FILE", (elsewhere.path() / "empty.pem").c_str(), 1);
  ::setenv("SSL_CERT_DIR", elsewhere.path().c_str(), 1);
  auto untrusted = Client::Dial("127.0.0.1", peer.port());
  ASSERT_TRUE(untrusted);
  const auto unknown_issuer = untrusted->StartTls("localhost");
  ASSERT_FALSE(unknown_issuer);
  EXPECT_TRUE(unknown_issuer.error().message().starts_with(
      "tls: certificate verify failed: certificate signed by unknown authority ("))
      << unknown_issuer.error().message();
  ::unsetenv("SSL_CERT_DIR");

  // Dialled while the trust store is still the empty one; the upgrade succeeds because the roots
  // are loaded only in StartTls, after the variable is put back.
  auto by_address = Client::Dial("127.0.0.1", peer.port());
  ::setenv("SSL_CERT_FILE", TestCertificates::Get().ca.c_str(), 1);
  EXPECT_TRUE(by_address->StartTls("127.0.0.1"));  // the certificate names the address too
}

TEST_F(ClientTest, CredentialsGoInTheClearOnlyToThisMachine) {
  // The server accepts a login without TLS, so a failure below can only come from the client.
  SmtpPeer peer({"--auth", "office:s3cret", "--auth-without-tls"});
  struct Case {
    const char* host;
    bool sent;
  };
  for (const Case c : {Case{"localhost", true}, Case{"127.0.0.1", true}, Case{"::1", true},
                       Case{"mail.example.com", false}}) {
    auto client = Client::Dial("127.0.0.1", peer.port());
    ASSERT_TRUE(client);
    const auto auth = client->AuthPlain(c.host, "office", "s3cret");
    EXPECT_EQ(auth.has_value(), c.sent) << c.host;
    if (!c.sent) {
      EXPECT_EQ(auth.error().message(), "unencrypted connection");
    }
  }
}

// Refuses the message at three different points. The refused recipient is the second of three, so
// one has already been accepted, and still nothing may be delivered.
TEST_F(ClientTest, RefusalsStopTheSessionWithTheServersReply) {
  struct Case {
    std::vector<std::string> options;
    std::string reply;
  };
  const Case cases[] = {
      {{"--refuse-mail"}, "550 5.7.1 sender refused"},
      {{"--refuse-rcpt", "copy@example.com"}, "550 5.1.1 no such user"},
      {{"--refuse-data"}, "554 5.6.0 message refused"},
  };
  for (const Case& c : cases) {
    SmtpPeer peer(c.options);
    auto client = Client::Dial("127.0.0.1", peer.port());
    ASSERT_TRUE(client);
    const auto sent = SendOne(*client, "Subject: x\r\n\r\nbody\r\n");
    ASSERT_FALSE(sent) << c.reply;
    EXPECT_EQ(sent.error().message(), c.reply);
    EXPECT_TRUE(peer.Deliveries().empty());
  }
}

TEST_F(ClientTest, AddressesCannotCarryExtraCommands) {
  SmtpPeer peer;
  auto client = Client::Dial("127.0.0.1", peer.port());
  ASSERT_TRUE(client);
  // Put between the angle brackets unchecked, this text would end the MAIL line and add a complete
  // RCPT line of its own.
  EXPECT_FALSE(client->Mail("office@example.com>\r\nRCPT TO:<evil@example.com"));
  // The rejected address was never sent, so the session is still in step and takes a good one.
  ASSERT_TRUE(client->Mail("office@example.com"));
  // A bare line feed is refused as well, not just CR LF.
  EXPECT_FALSE(client->Rcpt("customer@example.com\nDATA"));
}

// A server that follows a script: for each step it reads one command line
// (when `expect` is set, checking its start) and then sends `send` as is.
class ScriptedServer {
 public:
  // With an empty expect the server speaks without reading first, as it does for its greeting.
  // With an empty send it reads the command and stays silent.
  struct Step {
    std::string expect;
    std::string send;
  };
  // Leaves the port at 0, so the system picks a free one, and getsockname reads it back. The
  // socket is listening before the thread starts, so a client can connect before accept is
  // reached.
  explicit ScriptedServer(std::vector<Step> steps) : listener_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 1);
    socklen_t length = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, steps = std::move(steps)] { Serve(steps); });
  }
  // Shutting the listener down wakes an accept that no client ever answered. If a client did
  // connect, join waits until it closes, so the client must be declared after the server and thus
  // destroyed first.
  ~ScriptedServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }
  // Returns a copy made under the lock, as the thread may still be appending.
  std::string Received() const {
    const std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  // Serves a single connection and plays the steps in order. Bytes read beyond the current line
  // stay in pending for the next step.
  void Serve(const std::vector<Step>& steps) {
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    std::string pending;
    for (const Step& step : steps) {
      if (!step.expect.empty()) {
        while (pending.find("\r\n") == std::string::npos) {
          char chunk[4096];
          const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
          if (n <= 0) return (void)::close(client);
          pending.append(chunk, static_cast<std::size_t>(n));
          // Taken after recv returns and released at the end of each round, so a blocked read
          // never holds up Received.
          const std::lock_guard lock(mutex_);
          received_.append(chunk, static_cast<std::size_t>(n));
        }
        const std::string line = pending.substr(0, pending.find("\r\n"));
        // The 2 covers the CR LF: for "EHLO localhost" 14 + 2 = 16 bytes go.
        pending.erase(0, line.size() + 2);
        // A mismatch marks the test as failed but does not stop the script; the reply is sent
        // anyway.
        EXPECT_TRUE(line.starts_with(step.expect)) << line;
      }
      ::send(client, step.send.data(), step.send.size(), MSG_NOSIGNAL);
    }
    // Holds the connection until the client closes it.
    char sink[256];
    while (::recv(client, sink, sizeof sink, 0) > 0) {
    }
    ::close(client);
  }

  int listener_;
  std::uint16_t port_ = 0;
  // Guards received_, which the server thread writes and the test reads.
  mutable std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

// Cuts each limit to 300 ms; with the defaults a silent server would hold a test for minutes.
Timeouts Short() {
  Timeouts t;
  t.connect = t.greeting = t.command = t.data_start = t.data_block = t.data_end = 300ms;
  return t;
}

TEST_F(ClientTest, PlaintextAfterTheStartTlsReplyIsNotTakenForTheEncryptedSession) {
  // The last step sends the go-ahead and two more lines in one call, so they reach the client's
  // buffer together, ahead of any handshake.
  ScriptedServer server({{"", "220 scripted\r\n"},
                         {"EHLO localhost", "250-scripted\r\n250 STARTTLS\r\n"},
                         {"STARTTLS", "220 go ahead\r\n250-injected\r\n250 AUTH PLAIN\r\n"}});
  auto client = Client::Dial("127.0.0.1", server.port(), Short());
  ASSERT_TRUE(client);
  const auto tls = client->StartTls("localhost");
  ASSERT_FALSE(tls);
  EXPECT_EQ(tls.error().message(), "smtp: the server sent data ahead of the TLS handshake");
  // The greeting is still cached as a success here; it is the broken connection that makes Mail
  // fail.
  EXPECT_FALSE(client->Mail("office@example.com"));  // nothing more is sent on that session
}

TEST_F(ClientTest, EhloRefusedFallsBackToHelo) {
  // The two-line welcome must be read as one reply, or its second line would pass for the answer
  // to EHLO.
  ScriptedServer server({{"", "220-scripted\r\n220 welcome\r\n"},
                         {"EHLO localhost", "502 not here\r\n"},
                         {"HELO localhost", "250 hello\r\n"},
                         {"MAIL FROM:<office@example.com>", "250 ok\r\n"}});
  auto client = Client::Dial("127.0.0.1", server.port(), Short());
  ASSERT_TRUE(client) << client.error().message();
  EXPECT_FALSE(client->HasExtension("8BITMIME"));
  EXPECT_TRUE(client->Mail("office@example.com"));
  // The script checks only how the line begins; this check includes the CR LF, proving that no
  // BODY or SMTPUTF8 option was added after HELO.
  EXPECT_NE(server.Received().find("MAIL FROM:<office@example.com>\r\n"), std::string::npos);
}

TEST_F(ClientTest, AServerThatStopsAnsweringTimesOutAtThatStep) {
  struct Case {
    const char* what;
    std::vector<ScriptedServer::Step> steps;
    bool dial_fails;
  };
  // With no steps the server accepts and says nothing, so Dial itself times out. In the last two
  // cases Dial succeeds, and the failure shows in Mail, which greets first.
  const Case cases[] = {
      {"no greeting", {}, true},
      {"greeting refused", {{"", "554 go away\r\n"}}, true},
      {"silent after EHLO", {{"", "220 hi\r\n"}, {"EHLO", ""}}, false},
      {"garbage reply", {{"", "220 hi\r\n"}, {"EHLO", "what is this\r\n"}}, false},
  };
  for (const Case& c : cases) {
    ScriptedServer server(c.steps);
    auto client = Client::Dial("127.0.0.1", server.port(), Short());
    ASSERT_EQ(!client.has_value(), c.dial_fails) << c.what;
    if (!client) continue;
    const auto mail = client->Mail("office@example.com");
    ASSERT_FALSE(mail) << c.what;
  }
  // The script ends after 354, so the server still reads the text but never answers the final dot.
  ScriptedServer silent_after_data({{"", "220 hi\r\n"},
                                    {"EHLO", "250 hi\r\n"},
                                    {"MAIL", "250 ok\r\n"},
                                    {"RCPT", "250 ok\r\n"},
                                    {"DATA", "354 go\r\n"}});
  auto client = Client::Dial("127.0.0.1", silent_after_data.port(), Short());
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->Mail("office@example.com"));
  ASSERT_TRUE(client->Rcpt("customer@example.com"));
  ASSERT_TRUE(client->Data());
  ASSERT_TRUE(client->WriteData("Subject: x\r\n\r\nbody\r\n"));
  const auto end = client->EndData();
  ASSERT_FALSE(end);
  // The "read:" prefix shows that the text was written and that the wait for the reply ran out.
  EXPECT_EQ(end.error().message(), "read: i/o timeout");
}

}  // namespace
}  // namespace smtp
