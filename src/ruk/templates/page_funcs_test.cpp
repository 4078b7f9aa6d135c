/*
 * Checks the page functions from two sides: called directly, for their exact results, and through
 * RunTemplate, for what a template gets, where arguments arrive as html values, output is escaped
 * and a bad argument ends the rendering with an error. Where there are many inputs they stand in a
 * table of cases, and a failed check names the row it came from. The tests share no state, so a
 * row can be added without regard to the others.
 */
#include "ruk/templates/page_funcs.hpp"

#include <gtest/gtest.h>

#include <string>

#include "html/template.hpp"

namespace ruk::templates {
namespace {

using base::DateTime;

// Runs `text` as a template with the page functions; the output or the error.
base::Result<std::string> RunTemplate(std::string_view text, const html::Value& data = {}) {
  html::Set set("t", PageFuncs());
  // Errors from parsing and from running come back the same way, so a caller that expects a
  // failure has to look at the message to know which it got.
  if (auto parsed = set.Parse("t", text); !parsed) return std::unexpected(parsed.error());
  html::StringWriter out;
  if (auto run = set.Execute(out, data); !run) return std::unexpected(run.error());
  return out.text();
}

TEST(PageFormatDateTest, TimeValuesGiveTheirDateInTheirOwnZone) {
  const base::Zone sydney = base::FindZone("Australia/Sydney");
  ASSERT_NE(sydney, nullptr);
  struct Case {
    const char* name;
    DateTime time;
    std::string want;
  };
  // Sydney is 11 hours ahead of UTC in early March, so 00:30 on the 5th there is 13:30 on the 4th
  // in UTC. One instant thus gives two dates, depending on the zone the value carries.
  const Case cases[] = {
      {"Utc", DateTime::FromCivil(2024, 3, 5, 14, 30), "2024-03-05"},
      // 00:30 in Sydney is still the previous day in UTC.
      {"OwnZoneNotUtc", DateTime::FromCivil(2024, 3, 5, 0, 30, 0, 0, sydney), "2024-03-05"},
      {"SameInstantInUtc", DateTime::FromCivil(2024, 3, 5, 0, 30, 0, 0, sydney).UTC(),
       "2024-03-04"},
      {"ZeroTime", DateTime(), "0001-01-01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatDate(html::Value(c.time)), c.want) << c.name;
  }
}

TEST(PageFormatDateTest, TextReadsOnlyInTheExactDateAndTimeShape) {
  struct Case {
    std::string text;
    std::string want;
  };
  // The hour takes at most two digits, so "123:30:00" is read as 12 and then fails for want of a
  // colon. Digits of a fraction are skipped, not converted, so twelve of them cannot overflow.
  // 2000 is a leap year because 400 divides it; 1900 is not, being divisible by 100 but not by
  // 400.
  const Case cases[] = {
      {"2024-03-05 14:30:00", "2024-03-05"},
      {"2024-03-05 7:05:09", "2024-03-05"},
      {"2024-03-05 07:05:09", "2024-03-05"},
      {"2024-03-05 23:59:59.999999999999", "2024-03-05"},
      {"2024-03-05 14:30:00,5", "2024-03-05"},
      {"2024-02-29 10:00:00", "2024-02-29"},
      {"2000-02-29 10:00:00", "2000-02-29"},
      // Each of these stays exactly as it was.
      {"2024-03-05", "2024-03-05"},
      {"", ""},
      {"2024-03-05T14:30:00Z", "2024-03-05T14:30:00Z"},
      {"2024-03-05 14:30", "2024-03-05 14:30"},
      {"2024-03-05 14:30:00 ", "2024-03-05 14:30:00 "},
      {" 2024-03-05 14:30:00", " 2024-03-05 14:30:00"},
      {"2024-03-05 14:30:00.", "2024-03-05 14:30:00."},
      {"2024-03-05 14:30:00 +1100", "2024-03-05 14:30:00 +1100"},
      {"2024-3-05 14:30:00", "2024-3-05 14:30:00"},
      {"24-03-05 14:30:00", "24-03-05 14:30:00"},
      {"2024-03-05 123:30:00", "2024-03-05 123:30:00"},
      {"2024-03-05 14:3:00", "2024-03-05 14:3:00"},
      {"2024-13-01 00:00:00", "2024-13-01 00:00:00"},
      {"2024-00-10 00:00:00", "2024-00-10 00:00:00"},
      {"2024-04-31 00:00:00", "2024-04-31 00:00:00"},
      {"2023-02-29 10:00:00", "2023-02-29 10:00:00"},
      {"1900-02-29 10:00:00", "1900-02-29 10:00:00"},
      {"2024-03-05 24:00:00", "2024-03-05 24:00:00"},
      {"2024-03-05 14:60:00", "2024-03-05 14:60:00"},
      {"2024-03-05 14:30:60", "2024-03-05 14:30:60"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatDate(html::Value(c.text)), c.want) << '"' << c.text << '"';
  }
}

TEST(PageFormatDateTest, OtherValuesGiveTheirPlainForm) {
  struct Case {
    html::Value value;
    std::string want;
  };
  // None of these is a time or text, so they take the default branch of formatDate. A
  // default-built value and one made from nullptr are both null.
  const Case cases[] = {
      {html::Value(42), "42"},         {html::Value(-7), "-7"},       {html::Value(1.5), "1.5"},
      {html::Value(true), "true"},     {html::Value(false), "false"}, {html::Value(), "<nil>"},
      {html::Value(nullptr), "<nil>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatDate(c.value), c.want) << c.want;
  }
}

TEST(PageTruncateTest, CutsByBytesAndMarksTheCut) {
  struct Case {
    std::string s;
    std::int64_t n;
    std::string want;
  };
  // The dots come on top of the length: "abcdef" cut to 3 gives six bytes. A length of 0 leaves
  // only the dots of "abc", but empty text is already no longer than 0 and stays empty. The
  // largest integer is only compared with the size, never added to, so it cannot overflow.
  const Case cases[] = {
      {"abcdef", 3, "abc..."},
      {"abc", 3, "abc"},
      {"abc", 5, "abc"},
      {"abc", 0, "..."},
      {"", 0, ""},
      {"abc", INT64_MAX, "abc"},
      // "é" is two bytes; the cut falls between them.
      {"h\xc3\xa9llo", 2, "h\xc3..."},
  };
  for (const Case& c : cases) {
    const auto got = truncate(c.s, c.n);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.want) << c.s << " to " << c.n;
  }
}

TEST(PageTruncateTest, NegativeLengthIsAnError) {
  EXPECT_FALSE(truncate("abc", -1));
  // The error must stop the rendering and keep its own wording, not end up as text in the page
  // after "before".
  const auto run = RunTemplate("before {{truncate . -1}}", html::Value("abc"));
  ASSERT_FALSE(run);
  EXPECT_NE(run.error().message().find("negative length -1"), std::string::npos)
      << run.error().message();
}

TEST(PageCurrencyTest, TwoDecimalsWithExactHalvesToTheEvenCent) {
  struct Case {
    double amount;
    std::string want;
  };
  // 0.125 lies exactly between 0.12 and 0.13 and goes to the even 0.12; 0.375 lies between 0.37
  // and 0.38 and goes to 0.38. 0.005 is stored just above the half and so rounds up. A small
  // negative amount rounds to zero but keeps its sign.
  const Case cases[] = {
      {1234.5, "$1234.50"},
      {-3, "$-3.00"},
      {0.125, "$0.12"},
      {0.375, "$0.38"},
      {2.5, "$2.50"},
      {0, "$0.00"},
      {1000000, "$1000000.00"},
      // 1.005 is stored just below the half, so it is no tie.
      {1.005, "$1.00"},
      {0.005, "$0.01"},
      {-0.001, "$-0.00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatCurrency(c.amount), c.want) << c.amount;
  }
}

TEST(PageCurrentYearTest, YearOfTheGivenTimeInItsOwnZone) {
  const base::Zone sydney = base::FindZone("Australia/Sydney");
  const base::Zone new_york = base::FindZone("America/New_York");
  ASSERT_NE(sydney, nullptr);
  ASSERT_NE(new_york, nullptr);
  // 13:30 UTC on 31 December is already New Year's Day in Sydney.
  const DateTime eve = DateTime::FromCivil(2024, 12, 31, 13, 30);
  // With Sydney 11 hours ahead, 13:30 becomes 00:30 on 1 January 2025.
  EXPECT_EQ(currentYear(eve), 2024);
  EXPECT_EQ(currentYear(eve.In(sydney)), 2025);
  // 03:00 UTC on 1 January is still the old year in New York.
  const DateTime new_year = DateTime::FromCivil(2025, 1, 1, 3, 0);
  // With New York 5 hours behind in winter, 03:00 becomes 22:00 on 31 December 2024.
  EXPECT_EQ(currentYear(new_year), 2025);
  EXPECT_EQ(currentYear(new_year.In(new_york)), 2024);
}

TEST(PageFuncsTest, TemplatesCallTheFunctionsByName) {
  struct Case {
    const char* text;
    html::Value data;
    std::string want;
  };
  // A missing key reaches formatDate as null, and its "<nil>" is then escaped. truncate cuts
  // before the escaping, so 3 bytes of "<b>old</b>" are "<b>" and not a piece of an entity. A
  // piped value becomes the last argument, which makes the 2 the length and not the text.
  const Case cases[] = {
      {"{{formatDate .}}", html::Value(DateTime::FromCivil(2024, 3, 5, 14, 30)), "2024-03-05"},
      {"{{formatDate .}}", html::Value("2024-03-05 14:30:00"), "2024-03-05"},
      {"{{formatDate .Missing}}", html::Value(html::Map{}), "&lt;nil&gt;"},
      {"{{truncate . 3}}", html::Value("<b>old</b>"), "&lt;b&gt;..."},
      {"{{. | truncate `abcdef`}}", html::Value(2), "ab..."},
      {"{{currency .}}", html::Value(0.125), "$0.12"},
      // A literal in the template is an integer; it is still an amount.
      {"{{currency -3}}", html::Value(), "$-3.00"},
      {"{{currentYear}}", html::Value(), std::to_string(currentYear())},
  };
  for (const Case& c : cases) {
    const auto got = RunTemplate(c.text, c.data);
    ASSERT_TRUE(got) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(PageFuncsTest, WrongArgumentsFailTheRendering) {
  struct Case {
    const char* text;
    html::Value data;
    std::string error;
  };
  // Arguments are numbered from 1 in the messages. Nothing is converted to fit: the text "2" and
  // even the float 2.0 are refused as a length, and "12.50" as an amount.
  const Case cases[] = {
      {"{{formatDate}}", html::Value(), "wrong number of arguments: want 1, got 0"},
      {"{{formatDate . .}}", html::Value(1), "wrong number of arguments: want 1, got 2"},
      {"{{truncate .}}", html::Value("abc"), "wrong number of arguments: want 2, got 1"},
      {"{{truncate . 2}}", html::Value(42), "argument 1: want text, got"},
      {"{{truncate `abc` .}}", html::Value("2"), "argument 2: want integer, got"},
      {"{{truncate `abc` .}}", html::Value(2.0), "argument 2: want integer, got"},
      {"{{currency .}}", html::Value("12.50"), "argument 1: want number, got"},
      {"{{currency .}}", html::Value(), "argument 1: want number, got"},
      {"{{currentYear 2024}}", html::Value(), "wrong number of arguments: want 0, got 1"},
  };
  for (const Case& c : cases) {
    const auto got = RunTemplate(c.text, c.data);
    ASSERT_FALSE(got) << c.text << " gave " << *got;
    // Only a part of the message is compared, so the rows can stop at "got" and leave open what
    // the type is called.
    EXPECT_NE(got.error().message().find(c.error), std::string::npos)
        << c.text << ": " << got.error().message();
  }
}

}  // namespace
}  // namespace ruk::templates
