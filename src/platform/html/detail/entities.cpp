/*
 * Turns character references back into the UTF-8 text they stand for, in one pass from left to
 * right. DecodeEntities copies bytes until it meets an ampersand and lets DecodeOne try a
 * reference there; a result of 0 means the ampersand is plain text and is copied. Decoded text is
 * not scanned again, so an ampersand that came out of a reference cannot begin another.
 */
#include "html/detail/entities.hpp"

#include <array>
#include <utility>

#include "base/ascii.hpp"
#include "html/detail/utf8.hpp"

namespace html::detail {
namespace {

// Named references with the characters they stand for. The first five are
// also recognised without the semicolon, as browsers do for legacy pages.
constexpr std::array<std::pair<std::string_view, char32_t>, 19> kNamed = {{
    {"amp", '&'},   {"lt", '<'},       {"gt", '>'},     {"quot", '"'}, {"apos", '\''},
    {"sol", '/'},   {"colon", ':'},    {"lpar", '('},   {"rpar", ')'}, {"semi", ';'},
    {"bsol", '\\'}, {"grave", '`'},    {"equals", '='}, {"num", '#'},  {"quest", '?'},
    {"Tab", '\t'},  {"NewLine", '\n'}, {"nbsp", 0xA0},  {"excl", '!'},
}};
constexpr std::size_t kLegacyCount = 4;  // amp lt gt quot

using base::ascii::HexValue;
using base::ascii::IsDigit;

// Decodes the reference at s[i] == '&'; returns bytes taken, 0 if none.
std::size_t DecodeOne(std::string_view s, std::size_t i, std::string& out) {
  const std::string_view rest = s.substr(i + 1);
  if (rest.starts_with('#')) {
    const bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
    std::size_t k = hex ? 2 : 1;
    char32_t value = 0;
    std::size_t digits = 0;
    for (; k < rest.size(); ++k, ++digits) {
      const int d = hex ? HexValue(rest[k]) : (IsDigit(rest[k]) ? rest[k] - '0' : -1);
      if (d < 0) break;
      // Past 0x10FFFF the value stops growing, so a long run of digits cannot wrap round to a
      // valid character; the digits are still consumed.
      if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<char32_t>(d);
    }
    if (digits == 0) return 0;
    if (k < rest.size() && rest[k] == ';') ++k;
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
    AppendUtf8(out, value);
    // k counts from after the ampersand, which the 1 adds back: for &#65; k ends at 4 and 5 bytes
    // are taken.
    return 1 + k;
  }
  for (std::size_t n = 0; n < kNamed.size(); ++n) {
    const auto& [name, value] = kNamed[n];
    if (!rest.starts_with(name)) continue;
    const bool semicolon = rest.size() > name.size() && rest[name.size()] == ';';
    if (!semicolon && n >= kLegacyCount) continue;
    AppendUtf8(out, value);
    return 1 + name.size() + (semicolon ? 1 : 0);
  }
  return 0;
}

}  // namespace

std::string DecodeEntities(std::string_view s) {
  std::string out;
  // A reference is never shorter than its UTF-8 bytes: &#0 is three bytes long and yields the
  // three of U+FFFD.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '&') {
      if (const std::size_t taken = DecodeOne(s, i, out); taken > 0) {
        i += taken;
        continue;
      }
    }
    out.push_back(s[i++]);
  }
  return out;
}

}  // namespace html::detail
