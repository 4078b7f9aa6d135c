#pragma once

// The token of an unsubscribe link: it names the recipient and proves that
// the office made it, so that nobody can stop the reminders of an address
// they do not receive mail at, and checking one needs no database. It is
// the address itself and a keyed MAC over it (HMAC-SHA256 with a secret of
// the office's), both base64url: "<address>.<mac>".
//
// Several secrets may be in use: the first makes new tokens, any of them
// checks one, so a new secret can be put first while the links already sent
// with the old one keep working until the old one is taken out.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace ruk::email {

class UnsubscribeTokens {
 public:
  // Longer tokens are refused unread.
  static constexpr std::size_t kMaxTokenLength = 1024;
  // Secrets shorter than this are refused: a MAC is as strong as its key.
  static constexpr std::size_t kMinSecretLength = 16;

  // Fails without a secret, or with one that is too short.
  static base::Result<UnsubscribeTokens> New(std::vector<std::string> secrets);

  // The token for `address`, as the reminder to it carries it (the address
  // is taken trimmed and in lower case).
  std::string Make(std::string_view address) const;
  // The address a token names, or why it names none (malformed, too long,
  // or made with no secret in use: forged, damaged or too old).
  base::Result<std::string> Verify(std::string_view token) const;

 private:
  explicit UnsubscribeTokens(std::vector<std::string> secrets) : secrets_(std::move(secrets)) {}
  std::vector<std::string> secrets_;
};

}  // namespace ruk::email
