#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/process.hpp"

namespace testing_support {

// What the test SMTP server recorded of one accepted message.
struct Delivery {
  std::string from;
  std::string options;  // of MAIL FROM, as the server read them
  std::vector<std::string> recipients;
  bool tls = false;
  std::string login;
  std::string password;
  std::string data;  // as the server received it, dot-stuffing undone
  // The subject and the text as a mail reader decodes them.
  std::string subject;
  std::string text;
};

// A certificate authority and a server certificate for localhost and
// 127.0.0.1, made once for the whole test program.
struct TestCertificates {
  std::filesystem::path ca, cert, key;
  static const TestCertificates& Get();
};

// The real SMTP server of the tests (tests/peers/smtp_server.py, aiosmtpd),
// listening on `host` at a port of its own. `options` are the script's own:
// --cert/--key to offer STARTTLS, --auth user:password, --refuse-mail,
// --no-8bitmime, --no-smtputf8, --strict-8bit, ...
class SmtpPeer {
 public:
  explicit SmtpPeer(std::vector<std::string> options = {}, std::string host = "127.0.0.1");
  std::uint16_t port() const { return port_; }
  std::vector<Delivery> Deliveries() const;
  // The logins ("AUTH ok", "AUTH refused") and QUITs, in order.
  std::vector<std::string> Events() const;
  // The options that make it offer STARTTLS with the test certificate.
  static std::vector<std::string> TlsOptions();

 private:
  TempDir dir_;
  std::uint16_t port_;
  std::optional<ChildProcess> process_;
};

// The messages the SMTP server script wrote to `file` (its --out), as
// SmtpPeer::Deliveries reads its own.
std::vector<Delivery> ReadDeliveries(const std::filesystem::path& file);

}  // namespace testing_support
