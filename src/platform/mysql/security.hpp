#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/unique_fd.hpp"
#include "mysql/pool.hpp"

namespace mysql::internal {

// How the connections of one pool protect the session and the password,
// worked out once from the settings:
// - TLS as the mode asks, the certificate checked against the configured or
//   the system's authorities (and the host name, for verify-identity);
// - without TLS, the password leaves only encrypted with a key that was
//   configured (or fetched from the server where the settings allow it);
// - only authentication methods that never send the password readable to
//   whoever answers, unless the session is inside TLS;
// - no file is ever read because the server asks for it (LOCAL INFILE).
class Security {
 public:
  // Reads and checks the files the settings name.
  static base::Result<std::shared_ptr<const Security>> Load(const Config& config);
  Security(const Security&) = delete;
  Security& operator=(const Security&) = delete;

  TlsMode mode() const { return mode_; }

  // Whether the next connection starts by asking for TLS. Preferred mode
  // asks unless the last greeting showed a server without it.
  bool AsksForTls() const;
  // What the last greeting said of TLS, for preferred mode's next connection.
  void NoteServerOffersTls(bool offers) const { server_offers_tls_ = offers; }
  // Whether the mode refuses a server that offers no TLS.
  bool RequiresTls() const { return mode_ >= TlsMode::kRequired; }

  // Sets the client options of one connection attempt, with or without TLS.
  void Apply(MYSQL* mysql, bool tls) const;
  // Clears what the login alone needed, once it is over: the client would
  // not free it with the connection.
  void AfterLogin(MYSQL* mysql) const;

  // The client's error after a failed attempt, with what failed spelt out
  // where the client's own words leave it unclear.
  base::Error Explain(MYSQL* mysql, bool tls) const;
  // The error for a server whose greeting offers no TLS when the mode needs it.
  base::Error NoTlsOffered() const;

 private:
  Security() = default;

  TlsMode mode_ = TlsMode::kPreferred;
  std::string ca_file_;
  std::string ca_path_;
  std::string cert_;
  std::string key_;
  // The file handed to the client as the server's public key: the
  // configured key, or a placeholder that is no key, so that a login needing
  // the password fails instead of fetching one. Empty when fetching is allowed.
  base::UniqueFd key_fd_;
  std::string key_file_;
  bool key_configured_ = false;
  bool ca_configured_ = false;
  mutable std::atomic<bool> server_offers_tls_ = true;
};

// The capability flags of a server's greeting packet (`packet` starting with
// its 4-byte header), or nothing while it is incomplete or is no greeting.
std::optional<unsigned> GreetingCapabilities(std::string_view packet);

}  // namespace mysql::internal
