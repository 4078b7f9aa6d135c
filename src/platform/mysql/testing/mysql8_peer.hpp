#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/process.hpp"

namespace testing_support {

// A peer that greets and authenticates as a MySQL 8.0 server
// (testing/mysql8_peer.py): caching_sha2_password, always asking for the
// whole password. It accepts `kPassword` for any user and records what it
// received (see the script for the event lines).
class Mysql8Peer {
 public:
  static constexpr const char* kPassword = "dummy-secret";

  // `options` are the script's own: --cert/--key to offer TLS, --infile
  // NAME, --switch-to METHOD.
  explicit Mysql8Peer(std::vector<std::string> options = {});
  std::uint16_t port() const { return port_; }
  // The server's RSA public key (PEM file) for pinning.
  const std::filesystem::path& public_key() const { return public_key_; }
  std::vector<std::string> Events() const;

 private:
  TempDir dir_;
  std::uint16_t port_;
  std::filesystem::path public_key_;
  std::optional<ChildProcess> process_;
};

}  // namespace testing_support
