/*
 * Checks how wrapped errors read and are searched, that codes compare by address, and that a
 * failure converts to a result.
 */
#include "base/error.hpp"

#include <gtest/gtest.h>

namespace base {
namespace {

constexpr ErrorCode kTestCode{"test"};
constexpr ErrorCode kOtherCode{"other"};

TEST(ErrorTest, WrapReadsAsPrefixAndCauseAndKeepsTheCauseFindable) {
  const Error root(kTestCode, "sql: no rows in result set");
  const Error once = Error::Wrap("failed to check reminder", root);
  const Error twice = Error::Wrap("failed to send email", once);

  EXPECT_EQ(twice.message(),
            "failed to send email: failed to check reminder: sql: no rows in result set");
  ASSERT_NE(twice.cause(), nullptr);
  EXPECT_EQ(twice.cause()->message(), once.message());
  EXPECT_TRUE(twice.Is(kTestCode));
  EXPECT_FALSE(twice.Is(kOtherCode));
  // Wrapping leaves the outer error without a code of its own, so the match above came from the
  // root, two causes down.
  EXPECT_EQ(twice.code(), nullptr);
}

TEST(ErrorTest, CodesAreIdentifiedByObjectNotByName) {
  // Shares its name with kTestCode but is another object, so comparing names instead of addresses
  // would fail this test.
  static constexpr ErrorCode kLookalike{"test"};
  EXPECT_FALSE(Error(kTestCode, "x").Is(kLookalike));
  EXPECT_FALSE(Error("plain").Is(kTestCode));
}

TEST(ErrorTest, FailMakesAnUnexpectedResult) {
  const Result<int> result = Fail("boom");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "boom");
}

}  // namespace
}  // namespace base
