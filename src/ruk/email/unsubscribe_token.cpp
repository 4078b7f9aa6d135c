/*
 * Makes and checks tokens that carry an address and a MAC over it, so checking needs nothing but
 * the secrets. Make normalizes the address, encodes it and signs it with the first secret. Verify
 * goes the other way: it splits at the dot, decodes both halves, insists on the normalized form
 * and recomputes the MAC with one secret after another until one matches.
 */
#include "ruk/email/unsubscribe_token.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <optional>

#include "base/ascii.hpp"

namespace ruk::email {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// Bytes of the MAC a token carries: 128 bits, beyond guessing.
constexpr std::size_t kMacBytes = 16;
// Kept apart from any other use the secret might be put to.
constexpr std::string_view kPurpose = "ruk unsubscribe v1\n";

// Writes 6 bits per character without padding. Bits already written stay in the upper part of the
// accumulator, where the mask or the unsigned shift drops them. The 16 bytes of a MAC give 22
// characters, the last holding 2 bits and 4 zeros.
std::string Base64Url(std::string_view bytes) {
  std::string text;
  unsigned bits = 0;
  int count = 0;
  for (const char c : bytes) {
    bits = (bits << 8) | static_cast<unsigned char>(c);
    count += 8;
    while (count >= 6) {
      count -= 6;
      text.push_back(kAlphabet[(bits >> count) & 0x3f]);
    }
  }
  if (count > 0) text.push_back(kAlphabet[(bits << (6 - count)) & 0x3f]);
  return text;
}

std::optional<std::string> FromBase64Url(std::string_view text) {
  // One character over a multiple of four carries only 6 bits, too few for another byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string bytes;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    const std::size_t value = kAlphabet.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<char>((bits >> count) & 0xff));
    }
  }
  // Left-over bits must be zero: one token, one spelling.
  if ((bits & ((1u << count) - 1)) != 0) return std::nullopt;
  return bytes;
}

std::string Normalized(std::string_view address) {
  return base::ascii::Lowered(base::ascii::TrimSpace(address));
}

std::string Mac(const std::string& secret, std::string_view address) {
  const std::string message = std::string(kPurpose) + std::string(address);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data(),
       &length);
  // SHA-256 gives 32 bytes, of which the first 16 are kept.
  return std::string(reinterpret_cast<const char*>(digest.data()), kMacBytes);
}

}  // namespace

base::Result<UnsubscribeTokens> UnsubscribeTokens::New(std::vector<std::string> secrets) {
  if (secrets.empty()) return base::Fail("no secret for unsubscribe links");
  for (const std::string& secret : secrets) {
    if (secret.size() < kMinSecretLength) {
      return base::Fail("a secret for unsubscribe links must be at least 16 characters long");
    }
  }
  return UnsubscribeTokens(std::move(secrets));
}

std::string UnsubscribeTokens::Make(std::string_view address) const {
  const std::string normalized = Normalized(address);
  // Both halves come from the same normalized text, as Verify computes the MAC over the address it
  // decodes. Taking the first secret relies on New having refused an empty list.
  return Base64Url(normalized) + "." + Base64Url(Mac(secrets_.front(), normalized));
}

base::Result<std::string> UnsubscribeTokens::Verify(std::string_view token) const {
  if (token.size() > kMaxTokenLength) return base::Fail("the link's token is too long");
  const std::size_t dot = token.find('.');
  if (dot == std::string_view::npos) return base::Fail("the link's token is malformed");
  const auto address = FromBase64Url(token.substr(0, dot));
  const auto mac = FromBase64Url(token.substr(dot + 1));
  // The size check must come before the comparison below, which reads kMacBytes from the decoded
  // MAC whatever its length.
  if (!address || !mac || address->empty() || mac->size() != kMacBytes ||
      *address != Normalized(*address)) {
    return base::Fail("the link's token is malformed");
  }
  for (const std::string& secret : secrets_) {
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not tell how
    // much of a MAC was right.
    if (CRYPTO_memcmp(Mac(secret, *address).data(), mac->data(), kMacBytes) == 0) return *address;
  }
  return base::Fail("the link's token was not made by this office");
}

}  // namespace ruk::email
