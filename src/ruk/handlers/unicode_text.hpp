#pragma once

// Word capitals and white-space trimming of names taken from the database,
// by the Unicode character data (UTF-8 in, UTF-8 out).

#include <string>
#include <string_view>

namespace ruk::handlers {

// Replaces the first character of every word by its Unicode title-case form
// and leaves every other character as it is: nothing is lower-cased, so
// "JOHN" stays "JOHN". A word starts at the beginning and after a separator:
// any ASCII character but a letter, a digit or "_", and beyond ASCII only
// white space. So "mary-ann.smith" gives "Mary-Ann.Smith" and "j_smith"
// gives "J_smith". Bytes that are not valid UTF-8 are kept unchanged.
std::string TitleCaseWords(std::string_view text);

// The part of `text` without the characters of the Unicode White_Space
// property at either end (tab, line feed, space, U+0085, U+00A0, U+3000,
// ...); inner ones stay.
std::string_view TrimWhiteSpace(std::string_view text);

}  // namespace ruk::handlers
