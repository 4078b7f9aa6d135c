#include "base/quote.hpp"

#include <algorithm>
#include <array>

namespace base {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

struct Rune {
  char32_t code = 0;
  std::size_t size = 1;
  bool valid = false;
};

// How a UTF-8 sequence of more than one byte starts, and the smallest code
// point it may carry; anything smaller is an overlong, invalid encoding.
struct MultiByteForm {
  unsigned char lead_mask;
  unsigned char lead_bits;
  std::size_t size;
  char32_t minimum;
};

constexpr std::array<MultiByteForm, 3> kMultiByteForms = {{
    {0xE0, 0xC0, 2, 0x80},
    {0xF0, 0xE0, 3, 0x800},
    {0xF8, 0xF0, 4, 0x10000},
}};

// The UTF-8 sequence at the start of `text` (non-empty); an invalid sequence
// yields an invalid rune one byte long so that the byte can be shown in hex.
Rune DecodeRune(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text.front());
  if (lead < 0x80) return {lead, 1, true};
  const auto form = std::ranges::find_if(kMultiByteForms, [lead](const MultiByteForm& f) {
    return (lead & f.lead_mask) == f.lead_bits;
  });
  if (form == kMultiByteForms.end()) return {};
  const std::size_t size = form->size;
  char32_t code = lead & ~form->lead_mask & 0xFF;
  if (text.size() < size) return {};
  for (std::size_t i = 1; i < size; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return {};
    code = (code << 6) | (next & 0x3F);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (code < form->minimum || code > 0x10FFFF || surrogate) return {};
  return {code, size, true};
}

// Whether a code point can be shown as itself. Control, format, private-use
// and separator characters other than the plain space are escaped instead,
// since they are invisible or reorder the text around them.
bool IsPrintable(char32_t code) {
  if (code < 0x80) return code >= 0x20 && code < 0x7F;
  if (code <= 0xA0 || code == 0xAD || code == 0x1680 || code == 0x202F || code == 0x3000) {
    return false;
  }
  const auto within = [code](char32_t low, char32_t high) {
    return code >= low && code <= high;
  };
  return !within(0x2000, 0x200F) && !within(0x2028, 0x202E) && !within(0x205F, 0x206F) &&
         !within(0xE000, 0xF8FF) && !within(0xFFF9, 0xFFFB) && code != 0xFEFF &&
         (code & 0xFFFE) != 0xFFFE;
}

void AppendHex(std::string& out, std::string_view prefix, char32_t value, int digits) {
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out += kHexDigits[(value >> shift) & 0xF];
}

void AppendEscaped(std::string& out, char32_t code) {
  switch (code) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (code < 0x80) {
    AppendHex(out, "\\x", code, 2);
  } else if (code < 0x10000) {
    AppendHex(out, "\\u", code, 4);
  } else {
    AppendHex(out, "\\U", code, 8);
  }
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const Rune rune = DecodeRune(text);
    if (!rune.valid) {
      AppendHex(out, "\\x", static_cast<unsigned char>(text.front()), 2);
    } else if (rune.code == '"' || rune.code == '\\') {
      out += '\\';
      out += static_cast<char>(rune.code);
    } else if (IsPrintable(rune.code)) {
      out += text.substr(0, rune.size);
    } else {
      AppendEscaped(out, rune.code);
    }
    text.remove_prefix(rune.size);
  }
  out += '"';
  return out;
}

std::size_t Utf8SequenceLength(std::string_view text) {
  return text.empty() ? 0 : DecodeRune(text).size;
}

}  // namespace base
