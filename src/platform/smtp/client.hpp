#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/error.hpp"

namespace smtp {

// Carried by AuthPlain's error when the server refused the credentials for
// good (a 5xx reply): trying them again would only be refused again.
extern const base::ErrorCode kCredentialsRefused;

// How long each step may take before the session gives up, after the
// limits RFC 5321 (section 4.5.3.2) asks clients to allow servers.
struct Timeouts {
  std::chrono::milliseconds connect = std::chrono::minutes(1);
  std::chrono::milliseconds greeting = std::chrono::minutes(5);
  std::chrono::milliseconds command = std::chrono::minutes(5);
  std::chrono::milliseconds data_start = std::chrono::minutes(2);
  std::chrono::milliseconds data_block = std::chrono::minutes(3);
  // Long on purpose: giving up while the server still works on the message
  // makes the next attempt deliver it twice.
  std::chrono::milliseconds data_end = std::chrono::minutes(10);
};

// One SMTP session, used step by step from a single thread. The greeting
// (EHLO, or HELO when EHLO is refused) happens once, on the first step that
// needs it; a failed greeting fails every later step that needs it.
class Client {
 public:
  // Connects to host:port and reads the server's greeting. An empty host
  // means this machine.
  static base::Result<Client> Dial(std::string_view host, std::int64_t port,
                                   Timeouts timeouts = {});
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  base::Result<void> Hello();
  // Whether the server announced `keyword` (STARTTLS, 8BITMIME, ...).
  bool HasExtension(std::string_view keyword);
  // Upgrades to TLS, verifying the server's certificate for `server_name`
  // against the system's trusted roots (SSL_CERT_FILE and SSL_CERT_DIR
  // apply), then greets again; what was learnt before is forgotten.
  base::Result<void> StartTls(std::string_view server_name);
  // AUTH PLAIN with an empty authorisation identity. Refuses ("unencrypted
  // connection") unless the session is encrypted or `host` is this machine.
  // A permanent refusal carries kCredentialsRefused.
  base::Result<void> AuthPlain(std::string_view host, std::string_view user,
                               std::string_view password);
  // MAIL FROM, declaring an 8-bit body and UTF-8 addresses when offered.
  // An address beyond ASCII (here and in Rcpt) needs SMTPUTF8: without it
  // the step fails before anything is sent.
  base::Result<void> Mail(std::string_view from);
  base::Result<void> Rcpt(std::string_view to);
  base::Result<void> Data();
  base::Result<void> WriteData(std::string_view text);
  // Ends the data with the final dot and waits for the server to take the message.
  base::Result<void> EndData();
  base::Result<void> Quit();
  // Ends the session after a failed step as the protocol asks: QUIT and its
  // reply, within the command time-out, unless the connection is already
  // broken. Whatever goes wrong is ignored.
  void QuitAfterFailure();
  bool Encrypted() const;
  void Close();

 private:
  class Impl;
  explicit Client(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace smtp
