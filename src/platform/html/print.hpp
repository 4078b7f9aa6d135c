#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "html/value.hpp"

namespace html {

// The plain text form of a value: numbers in decimal (floats as short as
// they read back exactly), true and false, nil as "<nil>", lists as
// "[a b]", maps as "map[k:v]", a record as "{TypeName}", times as
// "2024-03-05 14:30:00 +1100 Australia/Sydney".
void AppendPrint(std::string& out, const Value& v);
std::string PrintForm(const Value& v);

// The text forms joined: with a blank between two neighbours neither of
// which is text (Sprint), or between all of them and with a final line
// feed (Sprintln).
std::string Sprint(std::span<const Value> args);
std::string Sprintln(std::span<const Value> args);

// C-like formatting. Verbs: %v %s (text form), %q (quoted), %d %x %X %o %b
// %c (integers; %x and %X also text), %f %F %e %E %g %G (numbers), %t
// (bools), %T (type name), %%; flags "-+# 0", width and precision. A verb
// that does not fit its argument, or a count of arguments that does not fit
// the format, is an error.
base::Result<std::string> Sprintf(std::string_view format, std::span<const Value> args);

}  // namespace html
