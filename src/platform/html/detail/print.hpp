#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "html/value.hpp"

namespace html::detail {

// PrintForm(v) (see value.hpp) appended to `out`, for the escapers that
// print into a buffer of their own.
void AppendPrint(std::string& out, const Value& v);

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

}  // namespace html::detail
