/*
 * Checks the link from the settings down to the token inside it. Good addresses are followed
 * through New and URLFor, and the token is cut out again and given to Verify. Bad addresses and
 * secrets must be refused by New, and the environment test goes through the same checks with real
 * variables of the process. The mailto: form is tested by itself.
 */
#include "ruk/email/unsubscribe_link.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace ruk::email {
namespace {

const std::string kSecret = "the office's own secret for links";

TEST(UnsubscribeLinkTest, TheLinkLeadsToThePageUnderTheWebFrontWithTheRecipientsToken) {
  struct Case {
    std::string_view base_url;
    std::string page;
  };
  const Case cases[] = {
      {"https://www.office.example", "https://www.office.example/go/unsubscribe"},
      {"https://www.office.example/", "https://www.office.example/go/unsubscribe"},
      {"HTTPS://www.office.example:8443/sales//",
       "HTTPS://www.office.example:8443/sales/go/unsubscribe"},
      {"http://localhost:8080", "http://localhost:8080/go/unsubscribe"},
  };
  for (const Case& c : cases) {
    const auto link = UnsubscribeLink::New(c.base_url, {kSecret});
    ASSERT_TRUE(link) << c.base_url << ": " << link.error().message();
    EXPECT_EQ(link->PageURL(), c.page);
    const std::string url = link->URLFor("Ada@Customer.example");
    ASSERT_TRUE(url.starts_with(c.page + "?token=")) << url;
    // "?token=" is 7 characters, so the rest is the bare token. It names the address in lower case
    // because Make normalizes it before encoding.
    EXPECT_EQ(link->Tokens().Verify(url.substr(c.page.size() + 7)), "ada@customer.example");
  }
}

TEST(UnsubscribeLinkTest, AddressesALinkCannotBeBuiltOnAreRefused) {
  // The first three fail on the scheme, the next two on an empty host, then two on the query or
  // fragment, two on a character and the last on the '@' in its host.
  const std::string_view bad[] = {
      "",
      "www.office.example",
      "ftp://www.office.example",
      "https://",
      "https:///go",
      "https://www.office.example/?a=1",
      "https://www.office.example/#top",
      "https://www.office.example/a b",
      "https://www.office.example/\"><script>",
      "https://user@www.office.example",
  };
  for (const std::string_view base_url : bad) {
    EXPECT_FALSE(UnsubscribeLink::New(base_url, {kSecret})) << base_url;
  }
  EXPECT_FALSE(UnsubscribeLink::New("https://www.office.example", {}));
  EXPECT_FALSE(UnsubscribeLink::New("https://www.office.example", {"short"}));
}

TEST(UnsubscribeLinkTest, TheSettingsTurnItOnTogetherAndNeverShowTheSecret) {
  struct Case {
    const char* base_url;
    const char* secrets;
    bool ok;
    bool on;
  };
  // The stray commas and blanks in the second row still leave one secret. In the fifth the first
  // secret is long enough, but "tooshort" has 8 characters of the 16 needed, and one short secret
  // fails the whole list.
  const Case cases[] = {
      {"", "", true, false},
      {"https://www.office.example", " the office's own secret for links ,, ", true, true},
      {"https://www.office.example", "", false, false},
      {"", "the office's own secret for links", false, false},
      {"https://www.office.example", "the office's own secret for links, tooshort", false, false},
      {"www.office.example", "the office's own secret for links", false, false},
  };
  for (const Case& c : cases) {
    ::setenv("UNSUBSCRIBE_BASE_URL", c.base_url, 1);
    ::setenv("UNSUBSCRIBE_SECRETS", c.secrets, 1);
    const auto link = UnsubscribeLinkFromEnvironment();
    ASSERT_EQ(link.has_value(), c.ok) << c.base_url << " / " << c.secrets;
    if (!link) {
      // The message may name the settings, but must not quote this part of the secret.
      EXPECT_EQ(link.error().message().find("secret for links"), std::string::npos)
          << link.error().message();
      continue;
    }
    EXPECT_EQ(link->has_value(), c.on);
  }
  ::unsetenv("UNSUBSCRIBE_BASE_URL");
  ::unsetenv("UNSUBSCRIBE_SECRETS");
  EXPECT_EQ(SplitSecrets(" a , b,,c "), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(UnsubscribeLinkTest, TheMailtoLinkEscapesWhatAUrlCannotCarry) {
  EXPECT_EQ(UnsubscribeMailto("sales@office.example"),
            "mailto:sales@office.example?subject=unsubscribe");
  // '%' has to be escaped itself, or "%x?" would read as a broken escape. A bare '?' would start
  // the query early, and a '#' would cut off the subject.
  EXPECT_EQ(UnsubscribeMailto("sales%x?y#z@office.example"),
            "mailto:sales%25x%3Fy%23z@office.example?subject=unsubscribe");
}

}  // namespace
}  // namespace ruk::email
