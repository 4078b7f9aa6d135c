#pragma once

// The unsubscribe link every reminder carries, when the office has set one
// up: a page of the public web front that takes the recipient's token, and
// a mailto: to the office for mail programs that prefer one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "ruk/email/unsubscribe_token.hpp"

namespace ruk::email {

class UnsubscribeLink {
 public:
  // Where the service answers the link, below the web front's address.
  static constexpr std::string_view kPath = "/go/unsubscribe";
  static constexpr std::string_view kTokenField = "token";

  // Links to the page under `base_url`, the office's web front as its
  // customers reach it ("https://www.office.example"), with tokens made by
  // `secrets`. Fails for an address that is not http(s)://host[/path]
  // (no query, no fragment), and as UnsubscribeTokens::New does.
  static base::Result<UnsubscribeLink> New(std::string_view base_url,
                                           std::vector<std::string> secrets);

  // The link for the reminders to `address`.
  std::string URLFor(std::string_view address) const;
  const UnsubscribeTokens& Tokens() const { return tokens_; }
  // The page's address without a token.
  const std::string& PageURL() const { return page_url_; }

 private:
  UnsubscribeLink(std::string page_url, UnsubscribeTokens tokens)
      : page_url_(std::move(page_url)), tokens_(std::move(tokens)) {}
  std::string page_url_;
  UnsubscribeTokens tokens_;
};

// The page's address under the web front's `base_url`, or why it has none
// ("is not an http:// or https:// address").
base::Result<std::string> UnsubscribePageURL(std::string_view base_url);

// The secrets of a setting: separated by commas, blanks around them ignored.
std::vector<std::string> SplitSecrets(std::string_view text);

// The link as UNSUBSCRIBE_BASE_URL and UNSUBSCRIBE_SECRETS set it up:
// nothing when both are empty, an error when only one is set or either is
// unusable. The error never holds a secret.
base::Result<std::optional<UnsubscribeLink>> UnsubscribeLinkFromEnvironment();

// "mailto:<address>?subject=unsubscribe", escaped as a URL.
std::string UnsubscribeMailto(std::string_view address);

}  // namespace ruk::email
