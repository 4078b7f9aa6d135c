/*
 * Turns values into text, either in their plain printed form or under a printf-style format.
 * AppendPrint is the base: it writes one value and recurses into lists and maps, and Sprint,
 * Sprintln and PrintForm are built on it. Sprintf parses each directive into a Directive and hands
 * it with the next argument to FormatOne, which pads text itself and translates number directives
 * into fmt format strings. Output is appended to a string passed down by reference, and formatting
 * failures come back as a Result, with fmt's exceptions converted in Sprintf.
 */
#include "html/detail/print.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>

#include "html/detail/utf8.hpp"

namespace html::detail {
namespace {

// Formats into a buffer on the stack and appends it in one go; formatting
// straight into a std::string appends one character at a time.
template <typename... Args>
void AppendFormatted(std::string& out, fmt::string_view format, const Args&... args) {
  fmt::memory_buffer buffer;
  // The format is known only at run time, so fmt checks it here and throws format_error if it does
  // not suit the argument. The append comes after this, so a throw leaves the output as it was.
  fmt::vformat_to(std::back_inserter(buffer), format, fmt::make_format_args(args...));
  out.append(buffer.data(), buffer.size());
}

void AppendTime(std::string& out, const base::DateTime& t) {
  const base::CivilTime c = t.Civil();
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02} {:02}:{:02}:{:02}", c.year, c.month,
                 c.day, c.hour, c.minute, c.second);
  // The fraction appears only when it is non-zero, and then with all six digits: 5 becomes
  // ".000005".
  if (c.microsecond != 0) fmt::format_to(std::back_inserter(out), ".{:06}", c.microsecond);
  const auto offset_minutes = c.utc_offset.count() / 60;
  // The sign is split off first because / and % on a negative number would give two negative
  // parts. An offset of -210 minutes has magnitude 210 and prints as -0330.
  const auto magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  fmt::format_to(std::back_inserter(out), " {}{:02}{:02} {}", offset_minutes < 0 ? '-' : '+',
                 magnitude / 60, magnitude % 60, base::ZoneName(t.ZoneOf()));
}

bool IsTextLike(const Value& v) {
  return v.kind() == Kind::kText || v.kind() == Kind::kTrusted;
}

// One parsed % directive. A width or precision of -1 means it was not given, which differs from a
// precision of 0: "%.0s" prints no characters, while "%s" prints them all.
struct Directive {
  bool minus = false;
  bool plus = false;
  bool sharp = false;
  bool space = false;
  bool zero = false;
  int width = -1;
  int precision = -1;
  char verb = 0;
};

// Counts decoded characters, not bytes. The loop relies on DecodeUtf8 reporting a size of at least
// 1, for malformed input too.
std::size_t CountChars(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += DecodeUtf8(s, i).size) ++n;
  return n;
}

// Appends `text`, cut to the precision in characters and padded to the width.
void AppendPadded(std::string& out, std::string_view text, const Directive& directive) {
  // Cuts between characters, so a multi-byte sequence is not split: precision 2 on "héllo" moves i
  // to 1 and then 3, which keeps "hé".
  if (directive.precision >= 0) {
    std::size_t i = 0;
    for (int n = 0; n < directive.precision && i < text.size(); ++n) i += DecodeUtf8(text, i).size;
    text = text.substr(0, i);
  }
  const std::size_t chars = CountChars(text);
  // The test for a positive width comes before the cast, since -1 would turn into a huge unsigned
  // number. Width 6 with 4 characters gives a pad of 2; text as wide as the width or wider gets
  // none.
  const std::size_t pad = directive.width > 0 && static_cast<std::size_t>(directive.width) > chars
                              ? directive.width - chars
                              : 0;
  // Zeros go only on the left. With the minus flag the padding is spaces on the right, because
  // trailing zeros would read as part of the value.
  if (!directive.minus) out.append(pad, directive.zero ? '0' : ' ');
  out.append(text);
  if (directive.minus) out.append(pad, ' ');
}

void AppendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint cp = DecodeUtf8(text, i);
    // Only the first byte is compared with the special characters. That is enough, because in
    // valid UTF-8 those characters are single bytes and a longer sequence starts with a byte of
    // 0xC2 or above.
    const auto c = static_cast<unsigned char>(text[i]);
    if (!cp.valid) {
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", c);
    } else if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out.append("\\n");
    } else if (c == '\t') {
      out.append("\\t");
    } else if (c == '\r') {
      out.append("\\r");
    } else if (cp.value < 0x20 || cp.value == 0x7F) {
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", c);
    } else {
      out.append(text, i, cp.size);
    }
    i += cp.size;
  }
  out.push_back('"');
}

// The fmt format string for a number under `directive` with fmt type `type`,
// built without allocating since printf of numbers is common in pages.
class NumberFormat {
 public:
  // The order of the Add calls follows fmt's grammar: alignment, sign, #, 0, width, precision,
  // type. Plus, zero, width 8, precision 2 and type f give "{:+08.2f}".
  NumberFormat(const Directive& directive, char type) {
    Add('{');
    Add(':');
    // fmt aligns numbers to the right by default, so only the minus flag needs an alignment
    // character.
    if (directive.minus) Add('<');
    if (directive.plus) {
      Add('+');
    } else if (directive.space) {
      Add(' ');
    }
    if (directive.sharp) Add('#');
    if (directive.zero && !directive.minus) Add('0');
    if (directive.width > 0) AddNumber(directive.width);
    const bool integer = type == 'd' || type == 'x' || type == 'X' || type == 'o' || type == 'b';
    // fmt rejects a precision on integer types, so it is dropped for them and "%.3d" prints like
    // "%d".
    if (directive.precision >= 0 && !integer) {
      Add('.');
      AddNumber(directive.precision);
    }
    if (type != 'd') Add(type);
    Add('}');
  }
  // Points into this object, so the view must not be used after the NumberFormat is gone.
  fmt::string_view view() const { return fmt::string_view(text_.data(), size_); }

 private:
  void Add(char c) { text_[size_++] = c; }
  void AddNumber(int n) {  // at most 5 digits: Sprintf caps widths
    char digits[8];
    int count = 0;
    // Digits come out lowest first and are then added in reverse. The do loop makes 0 yield one
    // digit.
    do {
      digits[count++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n > 0);
    while (count > 0) Add(digits[--count]);
  }
  // The longest format takes 18 characters: 5 digits each for width and precision and 8 others.
  // Check this sum again when adding flags or raising the cap, as Add does not test the bound.
  std::array<char, 32> text_{};
  std::size_t size_ = 0;
};

base::Error VerbError(const Directive& directive, const Value& v) {
  return base::Error(
      fmt::format("printf: %{} cannot format {} {}", directive.verb, v.TypeName(), PrintForm(v)));
}

// Expects an int or uint value; FormatOne checks that before calling. For verbs other than c, fmt
// does the padding, so AppendPadded is not involved.
base::Result<void> FormatInteger(std::string& out, const Directive& directive, const Value& v) {
  char type = directive.verb;
  if (type == 'c') {
    const std::int64_t code =
        v.kind() == Kind::kInt ? v.Int() : static_cast<std::int64_t>(v.Uint());
    std::string ch;
    AppendUtf8(ch, code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)
                       ? char32_t{0xFFFD}
                       : static_cast<char32_t>(code));
    AppendPadded(out, ch, Directive{.minus = directive.minus, .width = directive.width});
    return {};
  }
  const NumberFormat f(directive, type);
  if (v.kind() == Kind::kInt) {
    AppendFormatted(out, f.view(), v.Int());
  } else {
    AppendFormatted(out, f.view(), v.Uint());
  }
  return {};
}

base::Result<void> FormatOne(std::string& out, const Directive& directive, const Value& v) {
  const Kind kind = v.kind();
  const bool integer = kind == Kind::kInt || kind == Kind::kUint;
  switch (directive.verb) {
    case 'v':
    case 's':
      // The precision cuts the printed form of whatever the value is, so "%.2v" of 12345 gives
      // "12".
      AppendPadded(out, PrintForm(v), directive);
      return {};
    case 'q': {
      std::string quoted;
      AppendQuoted(quoted, IsTextLike(v) ? std::string(v.Text()) : PrintForm(v));
      // Quoting comes before padding, so the width counts the quotes and escapes. The precision is
      // left out because it could cut off the closing quote.
      AppendPadded(out, quoted, Directive{.minus = directive.minus, .width = directive.width});
      return {};
    }
    case 'T':
      AppendPadded(out, v.TypeName(), directive);
      return {};
    case 't':
      if (kind != Kind::kBool) return std::unexpected(VerbError(directive, v));
      AppendPadded(out, v.Bool() ? "true" : "false", directive);
      return {};
    case 'x':
    case 'X':
      // Text is printed as two hex digits per byte, so "hi" becomes "6869". Other kinds fall
      // through to the integer check, where a float is an error.
      if (IsTextLike(v)) {
        std::string hex;
        for (const char c : v.Text()) {
          const auto byte = static_cast<unsigned char>(c);
          if (directive.verb == 'x') {
            fmt::format_to(std::back_inserter(hex), "{:02x}", byte);
          } else {
            fmt::format_to(std::back_inserter(hex), "{:02X}", byte);
          }
        }
        AppendPadded(out, hex, Directive{.minus = directive.minus, .width = directive.width});
        return {};
      }
      [[fallthrough]];
    case 'd':
    case 'o':
    case 'b':
    case 'c':
      if (!integer) return std::unexpected(VerbError(directive, v));
      return FormatInteger(out, directive, v);
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G': {
      double d;
      if (kind == Kind::kFloat) {
        d = v.Float();
      } else if (kind == Kind::kInt) {
        d = static_cast<double>(v.Int());
      } else if (kind == Kind::kUint) {
        d = static_cast<double>(v.Uint());
      } else {
        return std::unexpected(VerbError(directive, v));
      }
      Directive s = directive;
      // Gives f and e six decimals when none are asked for, so "%f" of 1.5 prints 1.500000. The g
      // verbs go to fmt without a precision.
      if (s.precision < 0 && s.verb != 'g' && s.verb != 'G') s.precision = 6;
      const NumberFormat f(s, s.verb == 'F' ? 'f' : s.verb);
      AppendFormatted(out, f.view(), d);
      return {};
    }
    default:
      return base::Fail(fmt::format("printf: unknown verb %{}", directive.verb));
  }
}

}  // namespace

// Writes the plain form, with text neither quoted nor escaped: a list of "a" and "b" prints as [a
// b], the same as a list holding just "a b". A record shows its type name but not its fields.
void AppendPrint(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::kNull:
      out.append("<nil>");
      return;
    case Kind::kBool:
      out.append(v.Bool() ? "true" : "false");
      return;
    case Kind::kInt: {
      const fmt::format_int digits(v.Int());
      out.append(digits.data(), digits.size());
      return;
    }
    case Kind::kUint: {
      const fmt::format_int digits(v.Uint());
      out.append(digits.data(), digits.size());
      return;
    }
    case Kind::kFloat:
      AppendFormatted(out, "{}", v.Float());
      return;
    case Kind::kText:
    case Kind::kTrusted:
      out.append(v.Text());
      return;
    case Kind::kTime:
      AppendTime(out, v.Time());
      return;
    case Kind::kList: {
      out.push_back('[');
      bool first = true;
      for (const Value& item : v.Items()) {
        if (!first) out.push_back(' ');
        first = false;
        AppendPrint(out, item);
      }
      out.push_back(']');
      return;
    }
    case Kind::kMap: {
      out.append("map[");
      bool first = true;
      for (const auto& [key, item] : v.Entries()) {
        if (!first) out.push_back(' ');
        first = false;
        out.append(key).push_back(':');
        AppendPrint(out, item);
      }
      out.push_back(']');
      return;
    }
    case Kind::kRecord:
      out.push_back('{');
      out.append(v.Fields().TypeName());
      out.push_back('}');
      return;
  }
}

// Puts a space between two neighbours only if neither is text, so "a", 1, 2 gives "a1 2". Sprintln
// separates all its arguments instead.
std::string Sprint(std::span<const Value> args) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0 && !IsTextLike(args[i - 1]) && !IsTextLike(args[i])) out.push_back(' ');
    AppendPrint(out, args[i]);
  }
  return out;
}

std::string Sprintln(std::span<const Value> args) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out.push_back(' ');
    AppendPrint(out, args[i]);
  }
  out.push_back('\n');
  return out;
}

// Each directive except %% takes one argument, in order. Too few and too many arguments are both
// errors, and on an error the output built so far is discarded.
base::Result<std::string> Sprintf(std::string_view format, std::span<const Value> args) {
  std::string out;
  std::size_t next_arg = 0;
  std::size_t i = 0;
  const auto read_number = [&](int& n) {
    n = 0;
    // The bound on n keeps it from overflowing and stops at five digits. A sixth is left in the
    // format and read as the verb: "%123456d" gets width 12345 and then fails on the unknown verb
    // 6.
    while (i < format.size() && format[i] >= '0' && format[i] <= '9' && n < 10000) {
      n = n * 10 + (format[i++] - '0');
    }
  };
  while (i < format.size()) {
    const std::size_t percent = format.find('%', i);
    // When no % is left, percent is npos and the length is huge; substr clamps it to the rest of
    // the format, which is copied before the loop ends.
    out.append(format.substr(i, percent - i));
    if (percent == std::string_view::npos) break;
    i = percent + 1;
    Directive directive;
    // Flags may come in any order and may repeat. A 0 here is a flag, which is why a width has to
    // start with 1 to 9.
    for (; i < format.size(); ++i) {
      const char c = format[i];
      if (c == '-') {
        directive.minus = true;
      } else if (c == '+') {
        directive.plus = true;
      } else if (c == '#') {
        directive.sharp = true;
      } else if (c == ' ') {
        directive.space = true;
      } else if (c == '0') {
        directive.zero = true;
      } else {
        break;
      }
    }
    if (i < format.size() && format[i] >= '1' && format[i] <= '9') read_number(directive.width);
    if (i < format.size() && format[i] == '.') {
      ++i;
      // Sets the precision to 0 when no digits follow the dot, so "%.f" means the same as "%.0f".
      read_number(directive.precision);
    }
    if (i >= format.size()) return base::Fail("printf: format ends in the middle of a verb");
    directive.verb = format[i++];
    // Handled before the argument check, so "%%" works with no arguments. Flags or a width in
    // front of the second % have no effect.
    if (directive.verb == '%') {
      out.push_back('%');
      continue;
    }
    if (next_arg >= args.size()) {
      return base::Fail(fmt::format("printf: no argument left for %{}", directive.verb));
    }
    // fmt throws when a flag does not suit the type, such as a sign for an unsigned value. Callers
    // expect a Result, so the exception is turned into one here.
    try {
      if (auto r = FormatOne(out, directive, args[next_arg++]); !r)
        return std::unexpected(r.error());
    } catch (const fmt::format_error& e) {
      return base::Fail(fmt::format("printf: %{}: {}", directive.verb, e.what()));
    }
  }
  if (next_arg < args.size()) {
    return base::Fail(
        fmt::format("printf: {} arguments given, format uses {}", args.size(), next_arg));
  }
  return out;
}

}  // namespace html::detail

namespace html {

std::string PrintForm(const Value& v) {
  std::string out;
  detail::AppendPrint(out, v);
  return out;
}

}  // namespace html
