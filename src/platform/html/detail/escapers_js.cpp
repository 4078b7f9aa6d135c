// JavaScript escapers: values as literals, and the insides of strings,
// template literals and regular expressions.

#include <cmath>

#include "html/detail/escapers_by_language.hpp"
#include "html/detail/print.hpp"
#include "html/detail/utf8.hpp"

namespace html::detail {
using namespace ascii_text;

namespace {

void AppendUnicodeEscape(char32_t c, std::string& out) {
  out.append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kLowerHex[(c >> shift) & 0xF]);
}

}  // namespace

// Escapes for the inside of a string, template literal or regular
// expression. Nothing it leaves can end the literal, start a substitution,
// close the script element or open an HTML comment in it.
void EscapeJsMode(std::string_view in, std::string& out, bool regexp) {
  std::size_t run = 0;
  std::size_t i = 0;
  const auto flush = [&] {
    out.append(in, run, i - run);
  };
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c >= 0x80) {
      const CodePoint cp = DecodeUtf8(in, i);
      if (!cp.valid || cp.value == 0x2028 || cp.value == 0x2029) {
        flush();
        AppendUnicodeEscape(cp.valid ? cp.value : 0xFFFD, out);
        i += cp.size;
        run = i;
      } else {
        i += cp.size;
      }
      continue;
    }
    std::string_view repl;
    switch (c) {
      case '\\':
        repl = "\\\\";
        break;
      case '\n':
        repl = "\\n";
        break;
      case '\r':
        repl = "\\r";
        break;
      case '\t':
        repl = "\\t";
        break;
      case '/':
        repl = "\\/";
        break;
      case '"':
      case '\'':
      case '`':
      case '<':
      case '>':
      case '&':
      case '$':
        break;  // \u escape below
      default:
        if (c >= 0x20 && c != 0x7F) {
          if (regexp && std::string_view(".*?^[](){}|-").find(static_cast<char>(c)) !=
                            std::string_view::npos) {
            flush();
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
            run = ++i;
            continue;
          }
          ++i;
          continue;
        }
    }
    flush();
    if (repl.empty()) {
      AppendUnicodeEscape(c, out);
    } else {
      out.append(repl);
    }
    run = ++i;
  }
  flush();
}

namespace {

void AppendJsValue(const Value& v, std::string& out, std::string& tmp);

}  // namespace

void AppendJsQuoted(std::string_view text, std::string& out) {
  out.push_back('"');
  EscapeJsMode(text, out, false);
  out.push_back('"');
}

namespace {

void AppendJsNumber(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Kind::kInt:
    case Kind::kUint:
      AppendPrint(out, v);
      return;
    default:
      if (std::isfinite(v.Float())) {
        AppendPrint(out, v);
      } else {
        out.append("null");
      }
  }
}

// JSON, apart from the escapes, for everything that has a JSON form.
void AppendJsValue(const Value& v, std::string& out, std::string& tmp) {
  switch (v.kind()) {
    case Kind::kNull:
      out.append("null");
      return;
    case Kind::kBool:
      out.append(v.Bool() ? "true" : "false");
      return;
    case Kind::kInt:
    case Kind::kUint:
    case Kind::kFloat:
      AppendJsNumber(v, out);
      return;
    case Kind::kText:
      AppendJsQuoted(v.Text(), out);
      return;
    case Kind::kList: {
      out.push_back('[');
      bool first = true;
      for (const Value& item : v.Items()) {
        if (!first) out.push_back(',');
        first = false;
        AppendJsValue(item, out, tmp);
      }
      out.push_back(']');
      return;
    }
    case Kind::kMap: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : v.Entries()) {
        if (!first) out.push_back(',');
        first = false;
        AppendJsQuoted(key, out);
        out.push_back(':');
        AppendJsValue(item, out, tmp);
      }
      out.push_back('}');
      return;
    }
    case Kind::kTrusted:
      if (v.trust() == Trust::kJs) {
        out.append(v.Text());
        return;
      }
      if (v.trust() == Trust::kJsString) {
        out.push_back('"');
        out.append(v.Text());
        out.push_back('"');
        return;
      }
      AppendJsQuoted(v.Text(), out);
      return;
    case Kind::kTime:
    case Kind::kRecord:
      tmp.clear();
      AppendPrint(tmp, v);
      AppendJsQuoted(tmp, out);
      return;
  }
}

}  // namespace

// A value in expression position. Padding with spaces keeps it from joining
// the template's own tokens: "x -{{-1}}" must not become "x --1".
void JsValue(const Value& v, std::string& out, std::string& tmp) {
  const std::size_t mark = out.size();
  out.push_back(' ');
  AppendJsValue(v, out, tmp);
  const char first = out[mark + 1];
  if (first == '"' || first == '[' || first == '{') {
    out.erase(mark, 1);
  } else {
    out.push_back(' ');
  }
}

void EscapeJsString(std::string_view in, std::string& out) {
  EscapeJsMode(in, out, false);
}

}  // namespace html::detail
