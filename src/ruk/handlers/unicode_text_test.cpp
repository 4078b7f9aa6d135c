#include "ruk/handlers/unicode_text.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>

namespace ruk::handlers {
namespace {

TEST(TitleCaseWordsTest, CapitalisesWordStartsAndNothingElse) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"jane doe", "Jane Doe"},
      {"o'brien", "O'Brien"},
      {"mary-ann.smith", "Mary-Ann.Smith"},
      {"j_smith", "J_smith"},  // the underscore joins
      {"JOHN", "JOHN"},        // nothing is lowered
      {"mcDonald", "McDonald"},
      {"", ""},
      {"a", "A"},
      {"x1y", "X1y"},
      {"r2d2 c3po", "R2d2 C3po"},
      {"jane@example.com", "Jane@Example.Com"},
      {"a/b\\c+d(e)f", "A/B\\C+D(E)F"},
      {"  two  spaces", "  Two  Spaces"},
      {"tab\tnewline\nend", "Tab\tNewline\nEnd"},
      // Beyond ASCII.
      {"élodie", "Élodie"},
      {"josé maría", "José María"},
      {"straße", "Straße"},
      {"ǆemal", "ǅemal"},  // title case, not upper case (Ǆ)
      {"ǳenan", "ǲenan"},
      {"ana\u00a0maria", "Ana\u00a0Maria"},      // no-break space separates
      {"ana\u3000maria", "Ana\u3000Maria"},      // ideographic space separates
      {"mary\u2013ann", "Mary\u2013ann"},        // an en dash does not
      {"\u00abjane\u00bb", "\u00abjane\u00bb"},  // nor do guillemets
      {"jürgen-öztürk", "Jürgen-Öztürk"},
      {"日本 taro", "日本 Taro"},
  };
  for (const Case& c : cases) EXPECT_EQ(TitleCaseWords(c.in), c.want) << c.in;
}

TEST(TitleCaseWordsTest, KeepsBytesThatAreNotUtf8) {
  EXPECT_EQ(TitleCaseWords("ab\xff"
                           "cd ef"),
            "Ab\xff"
            "cd Ef");
  EXPECT_EQ(TitleCaseWords("\xc3"
                           " x"),
            "\xc3"
            " X");  // a truncated sequence
  EXPECT_EQ(TitleCaseWords("\xed\xa0\x80"
                           "a"),
            "\xed\xa0\x80"
            "a");  // an encoded surrogate
}

TEST(TrimWhiteSpaceTest, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {" Jane\t", "Jane"},
      {"Jane", "Jane"},
      {"Mary Ann", "Mary Ann"},
      {"  Mary \t Ann  ", "Mary \t Ann"},
      {"\n\v\f\r Jane \r\n", "Jane"},
      {"\u0085Jane\u00a0", "Jane"},
      {"\u2003\u3000Jane\u2028\u2029\u205f", "Jane"},
      {"\u1680Jane\u202f", "Jane"},
      {"", ""},
      {" \t\u00a0 ", ""},
      // Not white space: zero-width space, byte-order mark.
      {"\u200bJane\ufeff", "\u200bJane\ufeff"},
      {" Zoë ", "Zoë"},
      {"Jane \u00a0 \t", "Jane"},
      {"Jos\u00e9\u3000", "Jos\u00e9"},
      {"Jane\xc2 ", "Jane\xc2"},  // a sequence cut short by a space
      {" \xff"
       "Jane\xfe ",
       "\xff"
       "Jane\xfe"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimWhiteSpace(c.in), c.want) << c.in;
}

// ASCII is answered without the character tables; every ASCII character
// must come out as the tables would have it.
TEST(UnicodeTextTest, AsciiAgreesWithTheCharacterTables) {
  for (UChar32 c = 1; c < 0x80; ++c) {
    const std::string one(1, static_cast<char>(c));
    const bool white = u_isUWhiteSpace(c);
    EXPECT_EQ(TrimWhiteSpace("x" + one), white ? "x" : "x" + one) << c;
    const auto title = static_cast<char>(u_totitle(c));
    EXPECT_EQ(TitleCaseWords(one + one), std::string(1, title) + one) << c;
  }
}

}  // namespace
}  // namespace ruk::handlers
