/*
 * Sends mail through EmailService to SMTP servers running on this machine and compares what they
 * received, byte for byte where it matters. The fixture writes small templates to a temporary
 * directory and builds a service that points at a peer's port; a test adjusts the service, calls
 * SendTemplateEmail and reads envelope, headers and body back from Deliveries. Failure cases check
 * both the error text and that nothing was delivered. Two settings tests read process-wide
 * environment variables instead, and the last tests run the shipped reminder templates through
 * SpamAssassin and a Postfix relay.
 */
#include "ruk/email/email_service.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "base/testing/process.hpp"
#include "smtp/testing/postfix_relay.hpp"
#include "smtp/testing/smtp_peer.hpp"

namespace ruk::email {
namespace {

using namespace std::chrono_literals;
using testing_support::Delivery;
using testing_support::SmtpPeer;
using testing_support::TempDir;
namespace fs = std::filesystem;

// Owns the template directory and the certificate setting that the sending tests share. Each test
// gets a fresh fixture, so a template one test writes does not show up in the next.
class EmailServiceTest : public ::testing::Test {
 protected:
  // Besides the templates, this points SSL_CERT_FILE at the test CA, which the TLS sessions need
  // before the client will accept the peer's certificate. It has to be set before a service
  // connects.
  EmailServiceTest() {
    // The last line starts with a dot because SMTP ends a message with a line holding a single
    // dot, so a sender must double leading dots and the receiver must remove one. The tests expect
    // the line back with exactly one.
    templates_.Write("first_reminder.html",
                     "<p>Dear {{.CustomerName}},</p><p>Quote {{.QuoteRef}} ends on "
                     "{{.ExpiryDate}}.</p>\n.a line with a dot\n");
    // The action is missing its closing braces, so this template fails while it is parsed, before
    // there is data to apply.
    templates_.Write("broken.html", "<p>{{.CustomerName</p>");
    // This one parses but fails when run, since .Missing is not in the data and cannot be indexed.
    // It separates the "execute" error from the "parse" error.
    templates_.Write("fails.html", "<p>{{index .Missing 3}}</p>");
    ::setenv("SSL_CERT_FILE", testing_support::TestCertificates::Get().ca.c_str(), 1);
  }
  // The environment belongs to the whole process, so the variable is removed again to keep the
  // test CA out of tests that don't use this fixture.
  ~EmailServiceTest() override { ::unsetenv("SSL_CERT_FILE"); }

  // Returns a service without credentials, Office or Unsubscribe; tests that need these set them
  // on the returned copy. The two internal mailboxes mean that each accepted message has at least
  // three envelope recipients.
  EmailService Service(std::uint16_t port) const {
    EmailService service;
    service.SMTPHost = "127.0.0.1";
    service.SMTPPort = port;
    service.FromAddress = "sales@office.example";
    service.InternalBcc = {"archive@office.example", "manager@office.example"};
    service.TemplateDir = templates_.path();
    // Bounds each wait, so that a peer that stops answering fails the test instead of hanging it.
    service.Timeouts.connect = service.Timeouts.command = 5s;
    return service;
  }

  // The default name holds an ampersand and angle brackets so that a rendered body shows whether
  // values are escaped: "Ada & <Co>" has to arrive as "Ada &amp; &lt;Co&gt;".
  static html::Value Data(std::string customer = "Ada & <Co>") {
    return html::Value(html::Map{{"CustomerName", html::Value(std::move(customer))},
                                 {"QuoteRef", html::Value("Q-1001")},
                                 {"ExpiryDate", html::Value("22/12/2026")}});
  }

  TempDir templates_;
};

// Pins the whole message, so a change to header order, line ends or escaping shows up here first.
// Clock and MessageIds are replaced because the date and the id would otherwise differ on each
// run.
TEST_F(EmailServiceTest, SendsTheExactMessageToTheEnvelopeInOrder) {
  SmtpPeer peer;
  const std::vector<std::string> cc = {"buyer@customer.example", "boss@customer.example"};
  const std::vector<std::string> bcc = {"audit@office.example"};
  EmailService service = Service(peer.port());
  // 22:30 UTC on 15 December is 09:30 the next day in Sydney, eleven hours ahead in summer. The
  // expected Date header therefore moves to Wed, 16 Dec with +1100, which shows that the zone
  // carried by the clock's value is used and not UTC.
  service.Clock = [] {
    return base::DateTime::FromCivil(2026, 12, 15, 22, 30, 0)
        .In(base::FindZone("Australia/Sydney"));
  };
  // The first six characters of the sender are "sales@", so substr(6) leaves "office.example" as
  // the id's domain.
  service.MessageIds = [](std::string_view sender) -> base::Result<std::string> {
    return "<0123456789abcdef0123456789abcdef@" + std::string(sender.substr(6)) + ">";
  };
  const auto sent = service.SendTemplateEmail("contact@customer.example", "Your quote Q-1001",
                                              "first_reminder.html", Data(), cc, bcc);
  ASSERT_TRUE(sent) << sent.error().message();
  const auto deliveries = peer.Deliveries();
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0].from, "sales@office.example");
  // The order is part of the check: the To address, then cc, then InternalBcc, then the caller's
  // bcc.
  EXPECT_EQ(deliveries[0].recipients,
            (std::vector<std::string>{"contact@customer.example", "buyer@customer.example",
                                      "boss@customer.example", "archive@office.example",
                                      "manager@office.example", "audit@office.example"}));
  // The three blind-copy addresses appear in the envelope above but nowhere in this text, as a Bcc
  // header would reveal them to the other recipients. The template's bare line feeds have become
  // CRLF.
  EXPECT_EQ(deliveries[0].data,
            "From: sales@office.example\r\n"
            "To: contact@customer.example\r\n"
            "Cc: buyer@customer.example, boss@customer.example\r\n"
            "Subject: Your quote Q-1001\r\n"
            "Date: Wed, 16 Dec 2026 09:30:00 +1100\r\n"
            "Message-ID: <0123456789abcdef0123456789abcdef@office.example>\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/html; charset=\"UTF-8\"\r\n"
            "\r\n"
            "<p>Dear Ada &amp; &lt;Co&gt;,</p><p>Quote Q-1001 ends on 22/12/2026.</p>\r\n"
            ".a line with a dot\r\n");
}

// The first message has no copies and must lack a Cc line; the second names the To address again
// as cc. The repeat is passed on as a second envelope recipient and not removed.
TEST_F(EmailServiceTest, WithoutCopiesThereIsNoCcLineAndRepeatedAddressesStay) {
  SmtpPeer peer;
  EmailService service = Service(peer.port());
  ASSERT_TRUE(service.SendTemplateEmail("a@x.example", "s", "first_reminder.html", Data(), {}, {}));
  const std::vector<std::string> cc = {"a@x.example"};
  ASSERT_TRUE(service.SendTemplateEmail("a@x.example", "s", "first_reminder.html", Data(), cc, {}));
  const auto deliveries = peer.Deliveries();
  ASSERT_EQ(deliveries.size(), 2u);
  EXPECT_EQ(deliveries[0].data.find("Cc:"), std::string::npos);
  EXPECT_EQ(deliveries[0].recipients,
            (std::vector<std::string>{"a@x.example", "archive@office.example",
                                      "manager@office.example"}));
  EXPECT_EQ(deliveries[1].recipients[0], "a@x.example");
  EXPECT_EQ(deliveries[1].recipients[1], "a@x.example");
}

// Every message is dated now, in the local zone, and named by an id of its
// own under the sender's domain; without an id nothing is sent.
TEST_F(EmailServiceTest, EveryMessageHasItsOwnDateAndId) {
  SmtpPeer peer;
  EmailService service = Service(peer.port());
  // Built without a zone conversion, this time is formatted with the offset +0000.
  service.Clock = [] {
    return base::DateTime::FromCivil(2026, 3, 1, 9, 5, 7);
  };
  constexpr int kMessages = 25;
  for (int i = 0; i < kMessages; ++i) {
    ASSERT_TRUE(
        service.SendTemplateEmail("a@x.example", "s", "first_reminder.html", Data(), {}, {}));
  }
  std::set<std::string> ids;
  for (const auto& delivery : peer.Deliveries()) {
    const std::string& data = delivery.data;
    EXPECT_NE(data.find("\r\nDate: Sun, 01 Mar 2026 09:05:07 +0000\r\n"), std::string::npos);
    // The match begins at the CRLF before the header. Searching for the end from start + 2 steps
    // over that CRLF, and start + 14 (two for CRLF, twelve for "Message-ID: ") lands on the
    // opening angle bracket, so id holds the brackets too.
    const std::size_t start = data.find("\r\nMessage-ID: <");
    ASSERT_NE(start, std::string::npos) << data;
    const std::size_t end = data.find("\r\n", start + 2);
    const std::string id = data.substr(start + 14, end - start - 14);
    EXPECT_TRUE(id.ends_with("@office.example>")) << id;
    ids.insert(id);
  }
  // A set drops duplicates, so 25 entries for 25 messages proves that no id was used twice.
  EXPECT_EQ(ids.size(), std::size_t{kMessages});

  // Replacing the generator with one that fails shows that its error reaches the caller behind
  // "failed to build message: ", and that the peer's count stays at 25.
  service.MessageIds = [](std::string_view) -> base::Result<std::string> {
    return base::Fail("no random bytes for a message id");
  };
  const auto unnamed =
      service.SendTemplateEmail("a@x.example", "s", "first_reminder.html", Data(), {}, {});
  ASSERT_FALSE(unnamed.has_value());
  EXPECT_EQ(unnamed.error().message(), "failed to build message: no random bytes for a message id");
  EXPECT_EQ(peer.Deliveries().size(), std::size_t{kMessages}) << "nothing more was sent";
}

// Each row makes one step of a send fail and names the prefix that step must put before the cause.
// Operators read these texts in order to tell a template problem from a refusal by the server.
TEST_F(EmailServiceTest, EachStepFailsWithItsOwnMessage) {
  struct Case {
    const char* what;
    std::vector<std::string> peer_options;
    std::string template_name;
    std::string expected_prefix;
    // False for the template rows: rendering comes before the connection is opened, so the peer
    // must not have seen a single event.
    bool connects = true;  // and so ends the session with QUIT
    std::string password = "";
    std::string to = "a@x.example";
  };
  // Login is tried with TLS on offer and the peer accepts only sales:pw, so the row's other
  // password draws the 535 reply.
  std::vector<std::string> with_login = SmtpPeer::TlsOptions();
  with_login.insert(with_login.end(), {"--auth", "sales:pw"});
  const Case cases[] = {
      {"missing template", {}, "nowhere.html", "failed to parse template: ", false},
      {"broken template",
       {},
       "broken.html",
       "failed to parse template: template: broken.html:1",
       false},
      {"failing template", {}, "fails.html", "failed to execute template: ", false},
      {"login refused", with_login, "first_reminder.html",
       "failed to authenticate: 535 5.7.8 Authentication credentials invalid", true,
       "not-the-password"},
      {"sender refused",
       {"--refuse-mail"},
       "first_reminder.html",
       "failed to set from address: 550 5.7.1 sender refused"},
      {"recipient refused",
       {"--refuse-rcpt", "manager@office.example"},
       "first_reminder.html",
       "failed to add recipient manager@office.example: 550 5.1.1 no such user"},
      {"message refused",
       {"--refuse-data"},
       "first_reminder.html",
       "failed to close writer: 554 5.6.0 message refused"},
      {"an address beyond ASCII without SMTPUTF8",
       {"--no-smtputf8"},
       "first_reminder.html",
       "failed to add recipient françoise@kunde.example: smtp: the address "
       "françoise@kunde.example needs SMTPUTF8, which the server does not offer",
       true,
       "",
       "françoise@kunde.example"},
  };
  // A new peer for each row keeps its options, events and deliveries apart from those of the other
  // rows.
  for (const Case& c : cases) {
    SmtpPeer peer(c.peer_options);
    EmailService service = Service(peer.port());
    // Only the refused login has a password. The other rows leave Username and Password empty, so
    // no authentication step comes before the failure they are after.
    if (!c.password.empty()) {
      service.Username = "sales";
      service.Password = c.password;
    }
    const auto sent = service.SendTemplateEmail(c.to, "s", c.template_name, Data(), {}, {});
    ASSERT_FALSE(sent) << c.what;
    EXPECT_TRUE(sent.error().message().starts_with(c.expected_prefix))
        << c.what << ": " << sent.error().message();
    // The error must wrap the underlying one and not just copy its text, so callers can still get
    // at the cause.
    EXPECT_NE(sent.error().cause(), nullptr) << c.what;
    EXPECT_TRUE(peer.Deliveries().empty()) << c.what;
    // A session that was opened must be closed properly even after a refusal, so QUIT is the last
    // event; a row that doesn't connect has no events, which the empty string stands for.
    EXPECT_EQ(peer.Events().empty() ? "" : peer.Events().back(), c.connects ? "QUIT" : "")
        << c.what << ": the session ends with QUIT after the refusal";
  }
  const auto nobody_there =
      Service(testing_support::FreePort())
          .SendTemplateEmail("a@x.example", "s", "first_reminder.html", Data(), {}, {});
  ASSERT_FALSE(nobody_there);
  EXPECT_TRUE(nobody_there.error().message().starts_with("failed to dial SMTP server: "))
      << nobody_there.error().message();
}

// The three rows cover the subject, the To address and a cc address. One of them uses a bare line
// feed, so a check for the CRLF pair alone would not be enough.
TEST_F(EmailServiceTest, LineBreaksInHeadersOrAddressesAreRefusedBeforeAnythingIsSent) {
  SmtpPeer peer;
  const EmailService service = Service(peer.port());
  const std::vector<std::string> evil_cc = {"buyer@x.example\r\nRCPT TO:<evil@x.example>"};
  struct Case {
    std::string to;
    std::string subject;
    std::vector<std::string> cc;
  };
  const Case cases[] = {
      {"a@x.example", "Quote\r\nBcc: evil@x.example", {}},
      {"a@x.example\nBcc: evil@x.example", "s", {}},
      {"a@x.example", "s", evil_cc},
  };
  for (const Case& c : cases) {
    const auto sent =
        service.SendTemplateEmail(c.to, c.subject, "first_reminder.html", Data(), c.cc, {});
    ASSERT_FALSE(sent) << c.subject;
    // Only the words "line break" are compared, so the rest of the message may differ between a
    // header value and an address.
    EXPECT_NE(sent.error().message().find("line break"), std::string::npos)
        << sent.error().message();
  }
  EXPECT_TRUE(peer.Deliveries().empty());
}

// Every template gets the office's identity as .Office beside its own data.
TEST_F(EmailServiceTest, EveryTemplateGetsTheOfficeThatSendsIt) {
  SmtpPeer peer;
  templates_.Write("office.html",
                   "<p>{{.QuoteRef}}|{{.Office.Name}}|{{.Office.Address}}|{{.Office.Phone}}|{{"
                   ".Office.CompanyNumber}}</p>");
  EmailService service = Service(peer.port());
  // All four fields get distinct values, so a swapped or missing one changes the rendered line.
  service.Office = {.Name = "Office Pty Ltd",
                    .Address = "1 Main St",
                    .Phone = "02 9000 0000",
                    .CompanyNumber = "ABN 1"};
  const auto sent =
      service.SendTemplateEmail("a@x.example", "Your quote", "office.html", Data(), {}, {});
  ASSERT_TRUE(sent) << sent.error().message();
  ASSERT_EQ(peer.Deliveries().size(), 1u);
  EXPECT_NE(
      peer.Deliveries()[0].data.find("<p>Q-1001|Office Pty Ltd|1 Main St|02 9000 0000|ABN 1</p>"),
      std::string::npos)
      << peer.Deliveries()[0].data;
}

// With an unsubscribe link set up, the template gets the recipient's link
// and the message the headers of a one-click unsubscribe; the link names
// the customer the message is to, never a copy's recipient.
TEST_F(EmailServiceTest, WithAnUnsubscribeLinkEveryMessageOffersIt) {
  SmtpPeer peer;
  templates_.Write("link.html", "<p>{{.QuoteRef}}</p><a href=\"{{.UnsubscribeURL}}\">stop</a>");
  EmailService service = Service(peer.port());
  // The copy's recipient differs from the To address, so a link made for the wrong one would not
  // match the URL computed below.
  const std::vector<std::string> cc = {"buyer@customer.example"};
  // This goes out before Unsubscribe is set and gives the delivery without a link; the same call
  // is repeated once the link is in place.
  ASSERT_TRUE(
      service.SendTemplateEmail("Contact@customer.example", "s", "link.html", Data(), cc, {}));
  auto link = UnsubscribeLink::New("https://www.office.example", {"the office's own secret!"});
  ASSERT_TRUE(link);
  service.Unsubscribe = *link;
  ASSERT_TRUE(
      service.SendTemplateEmail("Contact@customer.example", "s", "link.html", Data(), cc, {}));
  const auto deliveries = peer.Deliveries();
  ASSERT_EQ(deliveries.size(), 2u);
  // Without a link: no header, and an empty link for the template.
  EXPECT_EQ(deliveries[0].data.find("List-Unsubscribe"), std::string::npos);
  EXPECT_NE(deliveries[0].data.find("<a href=\"\">stop</a>"), std::string::npos);

  const std::string& data = deliveries[1].data;
  // The message went to "Contact@" with a capital, yet the link is expected to equal the one for
  // the lower-case address. One person therefore gets one link, however the address was typed.
  const std::string url = link->URLFor("contact@customer.example");
  // The header is folded: the line after the comma starts with a space, which marks it as a
  // continuation of List-Unsubscribe.
  EXPECT_NE(data.find("\r\nList-Unsubscribe: <" + url +
                      ">,\r\n <mailto:sales@office.example?subject=unsubscribe>\r\n"),
            std::string::npos)
      << data;
  EXPECT_NE(data.find("\r\nList-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n"),
            std::string::npos);
  // The first blank line ends the headers, so the field must come before it; found later, it would
  // be body text that mail programs ignore.
  EXPECT_LT(data.find("List-Unsubscribe-Post"), data.find("\r\n\r\n"));
  EXPECT_NE(data.find("<a href=\"" + url + "\">stop</a>"), std::string::npos) << data;
  // Adding 6 skips "token=", and everything after it is handed to Verify, so the token has to be
  // the last part of the URL.
  EXPECT_EQ(link->Tokens().Verify(url.substr(url.find("token=") + 6)), "contact@customer.example");
}

// The sender must be a bare address. The four values are empty, without an at sign, with a display
// name, and with a trailing space, and each is refused while the message is built.
TEST_F(EmailServiceTest, WithoutASenderAddressNothingIsSent) {
  SmtpPeer peer;
  for (const char* from : {"", "sales", "Sales <sales@office.example>", "sales@office.example "}) {
    EmailService service = Service(peer.port());
    service.FromAddress = from;
    const auto sent = service.SendTemplateEmail("a@x.example", "Your quote", "first_reminder.html",
                                                Data(), {}, {});
    ASSERT_FALSE(sent) << from;
    // The {:?} format puts quotes around the value, so an empty sender or a trailing space can be
    // seen in the error.
    EXPECT_TRUE(sent.error().message().starts_with(
        fmt::format("failed to build message: the sender (SMTP_FROM) {:?} is not an e-mail address",
                    std::string(from))))
        << sent.error().message();
  }
  EXPECT_TRUE(peer.Deliveries().empty());
}

// Follows one rule through four peers: TLS with a login, a plain local login, a plain login to
// another host, and TLS on offer with no login to protect.
TEST_F(EmailServiceTest, CredentialsTravelOverTlsOrToThisMachineOnly) {
  std::vector<std::string> tls_options = SmtpPeer::TlsOptions();
  tls_options.insert(tls_options.end(), {"--auth", "sales:pw"});
  SmtpPeer with_tls(tls_options);
  EmailService service = Service(with_tls.port());
  service.SMTPHost = "localhost";  // the name the certificate carries
  service.Username = "sales";
  service.Password = "pw";
  ASSERT_TRUE(service.SendTemplateEmail("a@x.example", "s", "first_reminder.html", Data(), {}, {}));
  ASSERT_EQ(with_tls.Deliveries().size(), 1u);
  EXPECT_TRUE(with_tls.Deliveries()[0].tls);
  EXPECT_EQ(with_tls.Deliveries()[0].login, "sales");

  // No STARTTLS on offer: fine on this machine, refused for any other host.
  SmtpPeer local({"--auth", "sales:pw", "--auth-without-tls"});
  service.SMTPHost = "127.0.0.1";
  service.SMTPPort = local.port();
  ASSERT_TRUE(service.SendTemplateEmail("a@x.example", "s", "first_reminder.html", Data(), {}, {}));
  SmtpPeer remote({"--auth", "sales:pw", "--auth-without-tls"}, "127.0.0.2");
  service.SMTPHost = "127.0.0.2";
  service.SMTPPort = remote.port();
  const auto refused =
      service.SendTemplateEmail("a@x.example", "s", "first_reminder.html", Data(), {}, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "failed to authenticate: unencrypted connection");
  EXPECT_TRUE(remote.Deliveries().empty());

  // Without credentials an offered STARTTLS is not used.
  EmailService plain = Service(with_tls.port());
  SmtpPeer tls_only(SmtpPeer::TlsOptions());
  // Replaces the port given to Service above, so this message goes to the peer that asks for no
  // login.
  plain.SMTPPort = tls_only.port();
  ASSERT_TRUE(plain.SendTemplateEmail("a@x.example", "s", "first_reminder.html", Data(), {}, {}));
  ASSERT_EQ(tls_only.Deliveries().size(), 1u);
  EXPECT_FALSE(tls_only.Deliveries()[0].tls);
}

// GetEmailService keeps its first result for the life of the process, so this test only holds if
// nothing has called it before. The port rows use EmailServiceFromEnvironment, which reads the
// variables afresh each time.
TEST(EmailSettingsTest, ReadFromTheEnvironmentOnceWithPortFallback) {
  struct Case {
    const char* port;  // null: unset
    std::int64_t expected;
  };
  // Text that is no number, or is too large for 64 bits like the twenty nines, falls back to 25. A
  // signed number is accepted as it stands, so "+587" gives 587 and "-1" stays -1: the range is
  // not checked at this point.
  for (const Case c : {Case{nullptr, 25}, Case{"", 25}, Case{"abc", 25}, Case{"2525", 2525},
                       Case{"+587", 587}, Case{"-1", -1}, Case{"99999999999999999999", 25}}) {
    // setenv needs a string, so the null row removes the variable instead.
    if (c.port) {
      ::setenv("SMTP_PORT", c.port, 1);
    } else {
      ::unsetenv("SMTP_PORT");
    }
    EXPECT_EQ(EmailServiceFromEnvironment().SMTPPort, c.expected) << (c.port ? c.port : "unset");
  }
  ::setenv("SMTP_HOST", "mail.office.example", 1);
  ::setenv("EMAIL_INTERNAL_BCC", "archive@office.example, manager@office.example", 1);
  // The variables must be set before this line, since this call fixes the settings. The space
  // after the comma in EMAIL_INTERNAL_BCC must not end up in the second address.
  const EmailService& first = GetEmailService();
  EXPECT_EQ(first.SMTPHost, "mail.office.example");
  EXPECT_EQ(first.InternalBcc,
            (std::vector<std::string>{"archive@office.example", "manager@office.example"}));
  ::setenv("SMTP_HOST", "elsewhere.example", 1);
  // Comparing addresses shows that it is the same object, and the host below shows that the
  // changed variable was not read again.
  EXPECT_EQ(&GetEmailService(), &first);
  EXPECT_EQ(GetEmailService().SMTPHost, "mail.office.example");
  for (const char* name : {"SMTP_PORT", "SMTP_HOST", "EMAIL_INTERNAL_BCC"}) ::unsetenv(name);
}

// The separator goes between addresses only: none gives an empty string, and two give a single
// comma and space.
TEST(EmailSettingsTest, JoinAddresses) {
  EXPECT_EQ(joinAddresses({}), "");
  const std::vector<std::string> two = {"a@x", "b@y"};
  EXPECT_EQ(joinAddresses(two), "a@x, b@y");
}

// Text beyond ASCII reaches a mail reader intact whatever the server
// offers: an 8-bit body labelled 8bit where the server takes 8-bit data,
// quoted-printable where it does not (this one refuses undeclared 8-bit
// data, as strict relays do), and the subject as encoded words.
TEST_F(EmailServiceTest, SubjectsAndBodiesBeyondAsciiArriveAsTheSameText) {
  struct Case {
    const char* what;
    std::vector<std::string> peer_options;
    std::string encoding;
  };
  const Case cases[] = {
      {"8BITMIME and SMTPUTF8 offered", {}, "8bit"},
      {"neither offered, undeclared 8-bit data refused",
       {"--no-8bitmime", "--no-smtputf8", "--strict-8bit"},
       "quoted-printable"},
  };
  const std::string subject = "Reminder: Quote Q-LEGACY-Üé Expires Soon — für Françoise";
  const std::string body =
      "<p>Dear Françoise Østergaard,</p><p>Quote Q-1001 ends on 22/12/2026.</p>\n"
      ".a line with a dot\n";
  for (const Case& c : cases) {
    SmtpPeer peer(c.peer_options);
    const auto sent = Service(peer.port())
                          .SendTemplateEmail("a@x.example", subject, "first_reminder.html",
                                             Data("Françoise Østergaard"), {}, {});
    ASSERT_TRUE(sent) << c.what << ": " << sent.error().message();
    const auto deliveries = peer.Deliveries();
    ASSERT_EQ(deliveries.size(), 1u) << c.what;
    const Delivery& delivery = deliveries[0];
    EXPECT_EQ(delivery.subject, subject) << c.what;
    std::string text = delivery.text;
    // Deletes the carriage return of each CRLF, leaving the line feed, so the text can be compared
    // with the template's own line ends. The loop ends because each pass removes one pair.
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    EXPECT_EQ(text, body) << c.what;
    EXPECT_NE(delivery.data.find("\r\nContent-Transfer-Encoding: " + c.encoding + "\r\n"),
              std::string::npos)
        << c.what << ":\n"
        << delivery.data;
    // The subject is an encoded word in both rows, even where the server offers SMTPUTF8.
    EXPECT_NE(delivery.data.find("\r\nSubject: =?UTF-8?B?"), std::string::npos) << c.what;
    if (c.encoding == "quoted-printable") {
      // Where char is signed, bytes from 128 up are negative, so b >= 0 holds just for 7-bit data.
      EXPECT_TRUE(std::ranges::all_of(delivery.data, [](char b) { return b >= 0; }))
          << "nothing but 7-bit data for a server without 8BITMIME";
    }
  }
}

// The rules a spam filter reports for `message` with a score other than 0,
// as "NAME=score" (SpamAssassin's own rules, no network tests).
std::vector<std::string> SpamRules(const TempDir& dir, const std::string& message) {
  // Writes the message to a file, runs the filter over it and reads the rule table out of its
  // report. Files of the same names are replaced on each call, so one directory can serve a whole
  // loop.
  dir.Write("message.eml", message);
  const fs::path report = dir.path() / "report.txt";
  const std::string command = "spamassassin -L -t < '" + (dir.path() / "message.eml").string() +
                              "' > '" + report.string() + "' 2>/dev/null";
  // system returns -1 only when no child process could be started. If the program is not installed
  // the shell still runs and exits with an error; the empty report is then caught by the check on
  // details below.
  EXPECT_NE(std::system(command.c_str()), -1);
  std::ifstream in(report);
  std::vector<std::string> rules;
  // Stays false until the heading of the rule table, so that lines of the message or its headers
  // that happen to look like a score are passed over.
  bool details = false;
  // Captures the score and then the rule's name: a line starting " 1.5 SOME_RULE " would give
  // "SOME_RULE=1.5". Scores of 0.0 are left out, as they don't affect the total.
  const std::regex rule(R"(^\s*(-?[0-9.]+) ([A-Z0-9_]+) )");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(" pts rule name")) details = true;
    std::smatch match;
    if (details && std::regex_search(line, match, rule) && std::stod(match[1].str()) != 0) {
      rules.push_back(match[2].str() + "=" + match[1].str());
    }
  }
  EXPECT_TRUE(details) << "no report from spamassassin";
  return rules;
}

// The service as an office runs it with the shipped reminders: its name
// and contact details, and unsubscribe links.
EmailService ShippedReminders(std::uint16_t port) {
  // Starts from a plain EmailService and not the fixture's, so the templates come from the source
  // tree and the footer has real-looking details to show.
  EmailService service;
  service.SMTPHost = "127.0.0.1";
  service.SMTPPort = port;
  service.FromAddress = "sales@office.example";
  service.InternalBcc = {"archive@office.example", "manager@office.example"};
  service.Timeouts.connect = service.Timeouts.command = 5s;
  service.TemplateDir = fs::path(RUK_SOURCE_DIR) / "templates/quotes";
  service.Office = {.Name = "Harbour Marine Supplies Pty Ltd",
                    .Address = "12 Wharf Street, Sydney NSW 2000",
                    .Phone = "+61 2 9000 0000",
                    .CompanyNumber = "ABN 12 345 678 901"};
  auto link = UnsubscribeLink::New("https://www.harbourmarine.example",
                                   {"a secret of the office for 2026"});
  EXPECT_TRUE(link);
  // ASSERT_ macros return without a value and cannot be used in a function that returns one. The
  // failure is recorded by EXPECT_TRUE, and this condition avoids moving from a link that was not
  // made.
  if (link) service.Unsubscribe = std::move(*link);
  return service;
}

html::Value ReminderData() {
  // The name goes beyond ASCII, so the reminders are also scored with an encoded or 8-bit body.
  return html::Value(html::Map{{"CustomerName", html::Value("Françoise Østergaard")},
                               {"SubmissionDate", html::Value("02/11/2026")},
                               {"ExpiryDate", html::Value("22/12/2026")},
                               {"QuoteRef", html::Value("ENQ-2041")}});
}

// The shipped reminders as a spam filter sees them, with the office's
// footer and the unsubscribe link and headers: nothing in how the message
// or its template is built scores, beyond MIME_HTML_ONLY, which a message
// of one HTML part implies.
TEST_F(EmailServiceTest, TheShippedRemindersScoreNothingBeyondHtmlOnlyWithASpamFilter) {
  const std::pair<const char*, const char*> reminders[] = {
      {"first_reminder.html", "Reminder: Quote ENQ-2041 Expires Soon"},
      {"second_reminder.html", "Follow-Up: Quote ENQ-2041 Expired"},
      {"final_reminder.html", "Final Reminder: Quote ENQ-2041 Closed"},
  };
  const TempDir work;
  for (const auto& [template_name, subject] : reminders) {
    SmtpPeer peer;
    const EmailService service = ShippedReminders(peer.port());
    const auto sent = service.SendTemplateEmail("francoise@customer.example", subject,
                                                template_name, ReminderData(), {}, {});
    ASSERT_TRUE(sent) << sent.error().message();
    const auto deliveries = peer.Deliveries();
    ASSERT_EQ(deliveries.size(), 1u);
    const std::string& message = deliveries[0].data;
    // Makes sure that the unsubscribe headers are there before scoring; without them the result
    // would describe a different message from the one the office sends.
    ASSERT_NE(message.find("\r\nList-Unsubscribe-Post: "), std::string::npos);
    for (const std::string& rule : SpamRules(work, message)) {
      // The equals sign ends the name, so a longer rule name with the same beginning is not let
      // through, while the score itself may be any value.
      EXPECT_TRUE(rule.starts_with("MIME_HTML_ONLY=")) << template_name << ": " << rule;
    }
  }
}

// A reminder through Postfix as the office's relay, to the recipient's
// server: relayed at once, with its headers and body as they were sent and
// nothing the spam filter holds against it.
TEST_F(EmailServiceTest, TheShippedReminderPassesARealRelayIntact) {
  // Postfix may not be usable on the machine; the test is then skipped with the reason instead of
  // failing.
  if (const auto why = testing_support::PostfixRelay::WhyNot()) GTEST_SKIP() << *why;
  // Must exist before the relay, which needs its port as the next hop. Being declared first, it is
  // also destroyed last, after the relay has gone.
  SmtpPeer recipients_server;
  const testing_support::PostfixRelay relay(recipients_server.port());
  ASSERT_TRUE(relay.running());
  const EmailService service = ShippedReminders(relay.port());
  const auto sent = service.SendTemplateEmail("francoise@customer.example",
                                              "Reminder: Quote ENQ-2041 Expires Soon",
                                              "first_reminder.html", ReminderData(), {}, {});
  // Success here means only that the relay took the message. Passing it on happens later, hence
  // the wait below.
  ASSERT_TRUE(sent) << sent.error().message();

  std::vector<Delivery> relayed;
  // Looks every 50 ms, at most 600 times, so it gives up after about 30 seconds and otherwise
  // stops at the first delivery.
  for (int i = 0; i < 600 && relayed.empty(); ++i) {
    std::this_thread::sleep_for(50ms);
    relayed = recipients_server.Deliveries();
  }
  // On to the next hop in one go: the customer and the two blind copies.
  ASSERT_EQ(relayed.size(), 1u) << relay.Log();
  EXPECT_EQ(relayed[0].recipients,
            (std::vector<std::string>{"francoise@customer.example", "archive@office.example",
                                      "manager@office.example"}));
  const std::string& message = relayed[0].data;
  const std::string url = service.Unsubscribe->URLFor("francoise@customer.example");
  // The list needs elements of one type, which is why the literals are spelled as std::string.
  // Searching for From with a CRLF before it works because the relay has put its own Received line
  // ahead of it.
  for (const std::string& header :
       {"\r\nList-Unsubscribe: <" + url +
            ">,\r\n <mailto:sales@office.example?subject=unsubscribe>\r\n",
        std::string("\r\nList-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n"),
        std::string("\r\nFrom: sales@office.example\r\n"),
        std::string("\r\nTo: francoise@customer.example\r\n")}) {
    EXPECT_NE(message.find(header), std::string::npos) << header << "\n" << message;
  }
  EXPECT_TRUE(message.starts_with("Received: from ")) << message;
  // Looks in the text and not in the raw data, where a transfer encoding could have split or
  // changed the footer line.
  EXPECT_NE(relayed[0].text.find("Sent by Harbour Marine Supplies Pty Ltd"), std::string::npos);
  EXPECT_NE(relay.Log().find("status=sent"), std::string::npos) << relay.Log();
  // Mail that came only through trusted hosts (ALL_TRUSTED) counts in its
  // favour; nothing else but the single HTML part scores.
  const TempDir work;
  // The minus sign is part of the match, so ALL_TRUSTED passes only when it lowers the score.
  for (const std::string& rule : SpamRules(work, message)) {
    EXPECT_TRUE(rule.starts_with("MIME_HTML_ONLY=") || rule.starts_with("ALL_TRUSTED=-")) << rule;
  }
}

}  // namespace
}  // namespace ruk::email
