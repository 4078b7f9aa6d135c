#include "ruk/email/unsubscribe_token.hpp"

#include <gtest/gtest.h>

namespace ruk::email {
namespace {

const std::string kOld = "an old secret of the office, 2025";
const std::string kNew = "the new secret of the office, 2026";

TEST(UnsubscribeTokensTest, ATokenNamesItsRecipientAndSurvivesANewSecret) {
  const auto old_only = UnsubscribeTokens::New({kOld});
  const auto rotated = UnsubscribeTokens::New({kNew, kOld});
  ASSERT_TRUE(old_only && rotated);
  const std::string sent = old_only->Make("  Ada@HarbourMarine.example ");
  EXPECT_EQ(old_only->Verify(sent), "ada@harbourmarine.example");
  // Made before the new secret was put first, it still works.
  EXPECT_EQ(rotated->Verify(sent), "ada@harbourmarine.example");
  // New ones are made with the new secret; without it they are refused.
  const std::string fresh = rotated->Make("ada@harbourmarine.example");
  EXPECT_NE(fresh, sent);
  EXPECT_EQ(rotated->Verify(fresh), "ada@harbourmarine.example");
  EXPECT_FALSE(old_only->Verify(fresh));
  // Only URL-safe characters: it goes into a link as it is.
  EXPECT_EQ(
      fresh.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_."),
      std::string::npos)
      << fresh;
}

TEST(UnsubscribeTokensTest, ForgedDamagedAndMalformedTokensAreRefused) {
  const auto tokens = UnsubscribeTokens::New({kNew});
  ASSERT_TRUE(tokens);
  const std::string good = tokens->Make("ada@harbourmarine.example");
  const std::string other = tokens->Make("bob@harbourmarine.example");
  const std::size_t dot = good.find('.');
  std::string flipped = good;
  flipped.back() = flipped.back() == 'A' ? 'B' : 'A';
  const std::string cases[] = {
      "",
      good.substr(0, good.size() - 1),                              // truncated
      good.substr(0, dot),                                          // no MAC
      flipped,                                                      // a changed MAC
      other.substr(0, other.find('.')) + good.substr(dot),          // another address, this MAC
      good.substr(0, dot) + other.substr(other.find('.')),          // this address, another MAC
      "QURBQGhhcmJvdXJtYXJpbmUuZXhhbXBsZQ.AAAAAAAAAAAAAAAAAAAAAA",  // ADA@… with a zero MAC
      good + "=",                                                   // padding
      good.substr(0, dot) + "." + good.substr(0, dot),              // an address for a MAC
      std::string(UnsubscribeTokens::kMaxTokenLength + 1, 'A'),     // too long
      "a b.c d",
  };
  for (const std::string& token : cases) EXPECT_FALSE(tokens->Verify(token)) << token;
  // The other token is good for the other address only.
  EXPECT_EQ(tokens->Verify(other), "bob@harbourmarine.example");
}

TEST(UnsubscribeTokensTest, SecretsMustExistAndBeLongEnough) {
  EXPECT_FALSE(UnsubscribeTokens::New({}));
  EXPECT_FALSE(UnsubscribeTokens::New({"short"}));
  EXPECT_FALSE(UnsubscribeTokens::New({kNew, ""}));
  EXPECT_TRUE(UnsubscribeTokens::New({std::string(16, 'k')}));
}

}  // namespace
}  // namespace ruk::email
