/*
 * Pins, as tables of input and wanted text, what values look like when printed, joined or
 * formatted. Successes compare whole strings, so a change in spacing, digits or letter case shows;
 * failures ask just for an error, not for its wording.
 */
#include "html/detail/print.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace html {
using namespace detail;
namespace {

TEST(PrintTest, TextForms) {
  // The last argument is microseconds: 250000 prints as .250000, trailing zeros kept.
  const base::DateTime t = base::DateTime::FromCivil(2024, 3, 5, 14, 30, 0, 250000);
  const std::pair<Value, std::string> cases[] = {
      {Value(), "<nil>"},
      {Value(false), "false"},
      {Value(-12), "-12"},
      {Value(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
      {Value(0.1), "0.1"},
      {Value(3.0), "3"},
      {Value(1e21), "1e+21"},
      {Value(t), "2024-03-05 14:30:00.250000 +0000 UTC"},
      {Value(List{1, "a", List{}}), "[1 a []]"},
      {Value(Map{{"k", Map{{"n", nullptr}}}}), "map[k:map[n:<nil>]]"},
      {Value::Html("<b>"), "<b>"},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(PrintForm(value), want);
}

TEST(PrintTest, SprintfVerbsAndFlags) {
  struct Case {
    const char* format;
    std::vector<Value> args;
    std::string want;
  };
  // Width includes the sign, so %05d of -42 gives -0042. Precision on text counts characters, not
  // bytes: %.2s keeps "hé", which is three bytes.
  const Case cases[] = {
      {"%d|%5d|%-5d|%05d|%+d", {42, 42, 42, -42, 42}, "42|   42|42   |-0042|+42"},
      {"%x %X %#x %o %b %c", {255, 255, 255, 8, 5, 0x263A}, "ff FF 0xff 10 101 \u263A"},
      {"%.2f %8.3f %e %g %G",
       {2.345, 3.14159, 1234.5, 0.0001, 1e-7},
       "2.35    3.142 1.234500e+03 0.0001 1E-07"},
      {"%f", {3}, "3.000000"},
      {"%s|%10s|%-4s|%.2s", {"ab", "right", "l", "héllo"}, "ab|     right|l   |hé"},
      {"%q %q", {"a\"b\n", "\x01"}, "\"a\\\"b\\n\" \"\\x01\""},
      {"%v %t %T %T", {List{1}, true, 1.5, Map{}}, "[1] true float map"},
      {"100%%", {}, "100%"},
      {"%x", {"hi"}, "6869"},
  };
  for (const Case& c : cases) {
    const auto got = Sprintf(c.format, c.args);
    // Stops the test on an error, because the next line reads the result.
    ASSERT_TRUE(got) << c.format << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.format;
  }
}

TEST(PrintTest, SprintfErrors) {
  // The last row holds text that merely looks like a number: %f does not convert it.
  const std::pair<const char*, std::vector<Value>> cases[] = {
      {"%d", {"x"}}, {"%d %d", {1}}, {"%d", {1, 2}}, {"%t", {1}},
      {"%y", {1}},   {"%", {}},      {"%f", {"1"}},
  };
  for (const auto& [format, args] : cases) {
    EXPECT_FALSE(Sprintf(format, args)) << format;
  }
}

TEST(PrintTest, SprintAddsBlanksBetweenNonText) {
  // Just 1 and 2 are neighbours without text, so Sprint adds a single blank.
  const std::vector<Value> args = {1, 2, "a", 3, "b", "c", nullptr};
  EXPECT_EQ(Sprint(args), "1 2a3bc<nil>");
  EXPECT_EQ(Sprintln(args), "1 2 a 3 b c <nil>\n");
}

}  // namespace
}  // namespace html
