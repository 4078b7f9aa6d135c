/*
 * Checks the character classes, hexadecimal digits and trimming at compile time or against small
 * tables, and the strict reading of port numbers.
 */
#include "base/ascii.hpp"

#include <gtest/gtest.h>

#include "base/port.hpp"

namespace base {
namespace {

static_assert(ascii::HexValue('7') == 7 && ascii::HexValue('b') == 11 &&
              ascii::HexValue('F') == 15);
static_assert(ascii::HexValue('g') == -1 && ascii::HexValue(' ') == -1);

TEST(AsciiTest, ClassesAreFixedSetsAndTrimmingKeepsTheMiddle) {
  for (int c = 0; c < 256; ++c) {
    // Values from 128 up turn negative where char is signed, so the range comparisons are tried on
    // those too.
    const char ch = static_cast<char>(c);
    EXPECT_EQ(ascii::IsDigit(ch), c >= '0' && c <= '9') << c;
    EXPECT_EQ(ascii::IsBlank(ch), c == ' ' || c == '\t') << c;
    // Tab to carriage return is 9 to 13, which takes in line feed, vertical tab and form feed.
    EXPECT_EQ(ascii::IsSpace(ch), c == ' ' || (c >= '\t' && c <= '\r')) << c;
  }
  struct Case {
    std::string_view text, blanks, space;
  };
  for (const Case& c : {Case{" \ta b\t ", "a b", "a b"}, Case{"\n x \r\n", "\n x \r\n", "x"},
                        Case{"", "", ""}, Case{" \t", "", ""}, Case{"\f\vx", "\f\vx", "x"}}) {
    EXPECT_EQ(ascii::TrimBlanks(c.text), c.blanks);
    EXPECT_EQ(ascii::TrimSpace(c.text), c.space);
  }
}

TEST(PortTest, TakesDecimalPortsOnly) {
  struct Case {
    std::string_view text;
    std::optional<std::uint16_t> port;
  };
  // 65535 is the largest 16-bit value; signs, blanks and trailing letters void the whole text.
  for (const Case& c : {Case{"3306", 3306}, Case{"0", 0}, Case{"65535", 65535}, Case{"", {}},
                        Case{"65536", {}}, Case{"-1", {}}, Case{"+80", {}}, Case{" 80", {}},
                        Case{"80 ", {}}, Case{"8o", {}}, Case{"99999999999", {}}}) {
    EXPECT_EQ(ParsePort(c.text), c.port) << c.text;
  }
}

}  // namespace
}  // namespace base
