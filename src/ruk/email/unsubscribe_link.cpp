/*
 * Turns a web front's address and a list of secrets into links that carry a recipient's token.
 * UnsubscribeLinkFromEnvironment reads both settings and hands them to UnsubscribeLink::New, which
 * checks the address first and the secrets second. The page address is built once there, so URLFor
 * only has to append a token to it. The mailto: form stands apart: it uses neither setting and
 * carries no token.
 */
#include "ruk/email/unsubscribe_link.hpp"

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "env/getenv.hpp"

namespace ruk::email {
namespace {

bool IsUrlSafe(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7f && c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' &&
         c != '`' && c != '{' && c != '|' && c != '}';
}

}  // namespace

base::Result<std::string> UnsubscribePageURL(std::string_view base_url) {
  const std::string lower = base::ascii::Lowered(base_url);
  const std::size_t scheme_end = lower.starts_with("https://")  ? 8
                                 : lower.starts_with("http://") ? 7
                                                                : 0;
  if (scheme_end == 0) return base::Fail("is not an http:// or https:// address");
  for (const char c : base_url) {
    if (!IsUrlSafe(c)) return base::Fail("holds a character a link cannot carry");
  }
  // The path and the token are appended as text, so after "/?a=1" they would end up inside the
  // query, and after "#top" inside the fragment.
  if (base_url.find_first_of("?#") != std::string_view::npos) {
    return base::Fail("must not have a query or a fragment");
  }
  std::string_view rest = base_url.substr(scheme_end);
  const std::string_view host = rest.substr(0, rest.find('/'));
  if (host.empty() || host.find('@') != std::string_view::npos) {
    return base::Fail("names no host");
  }
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  // The path brings its own slash, so ".../sales//" becomes ".../sales/go/unsubscribe". The host
  // is not empty by now, so the trimming stops before it reaches the scheme's slashes.
  return std::string(base_url) + std::string(UnsubscribeLink::kPath);
}

base::Result<UnsubscribeLink> UnsubscribeLink::New(std::string_view base_url,
                                                   std::vector<std::string> secrets) {
  auto page = UnsubscribePageURL(base_url);
  if (!page) return base::Fail(fmt::format("the web front's address {}", page.error().message()));
  auto tokens = UnsubscribeTokens::New(std::move(secrets));
  if (!tokens) return std::unexpected(tokens.error());
  return UnsubscribeLink(std::move(*page), std::move(*tokens));
}

std::string UnsubscribeLink::URLFor(std::string_view address) const {
  // Tokens are base64url and a dot: nothing in them needs escaping.
  return fmt::format("{}?{}={}", page_url_, kTokenField, tokens_.Make(address));
}

std::vector<std::string> SplitSecrets(std::string_view text) {
  std::vector<std::string> secrets;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view secret = base::ascii::TrimBlanks(text.substr(0, comma));
    if (!secret.empty()) secrets.emplace_back(secret);
    // The last piece has to empty the text explicitly: npos + 1 wraps to 0, and the loop would
    // start over without end.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return secrets;
}

base::Result<std::optional<UnsubscribeLink>> UnsubscribeLinkFromEnvironment() {
  const std::string base_url = env::getEnv("UNSUBSCRIBE_BASE_URL", "");
  std::vector<std::string> secrets = SplitSecrets(env::getEnv("UNSUBSCRIBE_SECRETS", ""));
  // SplitSecrets drops blank pieces, so a setting of only commas and blanks counts as empty here.
  if (base_url.empty() && secrets.empty()) return std::nullopt;
  if (base_url.empty()) {
    return base::Fail("UNSUBSCRIBE_SECRETS is set but UNSUBSCRIBE_BASE_URL is empty");
  }
  if (secrets.empty()) {
    return base::Fail("UNSUBSCRIBE_BASE_URL is set but UNSUBSCRIBE_SECRETS is empty");
  }
  auto link = UnsubscribeLink::New(base_url, std::move(secrets));
  if (!link) return base::Fail(base::Error::Wrap("unsubscribe link", link.error()));
  return std::optional<UnsubscribeLink>(std::move(*link));
}

std::string UnsubscribeMailto(std::string_view address) {
  std::string url = "mailto:";
  for (const char c : address) {
    const auto u = static_cast<unsigned char>(c);
    const bool plain = base::ascii::IsDigit(c) || base::ascii::IsUpper(c) ||
                       base::ascii::IsLower(c) ||
                       std::string_view("@.-_+!$'*=~").find(c) != std::string_view::npos;
    if (plain) {
      url.push_back(c);
    } else {
      // Works byte by byte, so a two-byte UTF-8 letter gives two escapes. The unsigned value keeps
      // bytes from 0x80 up from being formatted as negative numbers.
      url += fmt::format("%{:02X}", u);
    }
  }
  return url + "?subject=unsubscribe";
}

}  // namespace ruk::email
