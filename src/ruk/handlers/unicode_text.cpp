#include "ruk/handlers/unicode_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace ruk::handlers {
namespace {

// One step through UTF-8 text: the code point at `pos` (negative for an
// ill-formed sequence) and where the next one starts.
struct CodePoint {
  UChar32 value;
  std::size_t end;
};

CodePoint NextCodePoint(std::string_view text, std::size_t pos) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  auto i = static_cast<std::int64_t>(pos);
  UChar32 c = 0;
  U8_NEXT(bytes, i, length, c);
  return {c, static_cast<std::size_t>(i)};
}

bool IsAsciiWordCharacter(UChar32 c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Beyond ASCII, letters, digits and punctuation alike belong to the word, so
// "josé-maría" splits only at its hyphen.
bool IsWordSeparator(UChar32 c) {
  if (c < 0) return false;
  if (c < 0x80) return !IsAsciiWordCharacter(c);
  return u_isUWhiteSpace(c);
}

// Names and addresses are mostly ASCII, where the answers are known without
// a look into the character tables.
bool IsWhiteSpace(UChar32 c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return u_isUWhiteSpace(c);
}

UChar32 ToTitle(UChar32 c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
  return u_totitle(c);
}

void AppendUtf8(std::string& out, UChar32 c) {
  std::uint8_t buffer[U8_MAX_LENGTH];
  std::int32_t length = 0;
  U8_APPEND_UNSAFE(buffer, length, c);
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

}  // namespace

std::string TitleCaseWords(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool word_start = true;
  for (std::size_t pos = 0; pos < text.size();) {
    const CodePoint cp = NextCodePoint(text, pos);
    if (word_start && cp.value >= 0) {
      AppendUtf8(out, ToTitle(cp.value));
    } else {
      out.append(text.substr(pos, cp.end - pos));
    }
    word_start = IsWordSeparator(cp.value);
    pos = cp.end;
  }
  return out;
}

std::string_view TrimWhiteSpace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const CodePoint cp = NextCodePoint(text, begin);
    if (cp.value < 0 || !IsWhiteSpace(cp.value)) break;
    begin = cp.end;
  }
  // From the end, ASCII is answered byte by byte: no UTF-8 sequence holds
  // an ASCII byte. Past any other last byte the rest is read forward, code
  // point by code point, as the start was.
  std::size_t end = text.size();
  const auto ascii = [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  };
  while (end > begin && ascii(text[end - 1]) && IsWhiteSpace(text[end - 1])) --end;
  if (end > begin && !ascii(text[end - 1])) {
    std::size_t kept_to = begin;
    for (std::size_t pos = begin; pos < end;) {
      const CodePoint cp = NextCodePoint(text, pos);
      if (cp.value < 0 || !IsWhiteSpace(cp.value)) kept_to = cp.end;
      pos = cp.end;
    }
    end = kept_to;
  }
  return text.substr(begin, end - begin);
}

}  // namespace ruk::handlers
