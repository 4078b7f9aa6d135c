#include "base/quote.hpp"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(QuoteTest, EscapesWhatAReaderCouldNotSee) {
  struct Case {
    std::string_view input;
    std::string_view quoted;
  };
  const Case cases[] = {
      {"plain text", "\"plain text\""},
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      {"tab\there\nline", R"("tab\there\nline")"},
      {std::string_view("nul\0byte", 8), R"("nul\x00byte")"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},                 // printable UTF-8 stays as it is
      {"zero\xE2\x80\x8Bwidth", R"("zero\u200bwidth")"},  // invisible characters do not
      {"bad\xFF", R"("bad\xff")"},
      {"\xC0\xAF", R"("\xc0\xaf")"},  // an overlong slash is two invalid bytes
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.input), c.quoted);
}

TEST(QuoteTest, SequenceLengthsFollowUtf8) {
  EXPECT_EQ(Utf8SequenceLength(""), 0u);
  EXPECT_EQ(Utf8SequenceLength("a"), 1u);
  EXPECT_EQ(Utf8SequenceLength("\xC3\xA9x"), 2u);
  EXPECT_EQ(Utf8SequenceLength("\xF0\x9F\x98\x80"), 4u);
  EXPECT_EQ(Utf8SequenceLength("\xE2\x82"), 1u);  // truncated
}

}  // namespace
}  // namespace base
