#include "smtp/mime_encoding.hpp"

#include <openssl/evp.h>

#include <algorithm>

namespace smtp {
namespace {

constexpr std::size_t kMaxQuotedLine = 76;
constexpr std::size_t kMaxSmtpLine = 998;
// Raw bytes per encoded word: 39 bytes are 52 base64 characters, so that
// "Subject: =?UTF-8?B?" plus the word and "?=" stays within 78.
constexpr std::size_t kWordBytes = 39;
constexpr char kHex[] = "0123456789ABCDEF";

bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// One line of the body (without its break) in quoted-printable, with soft
// breaks where it runs long.
void QuoteLine(std::string_view line, std::string& out) {
  std::size_t length = 0;  // of the output line so far
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    const bool last = i + 1 == line.size();
    const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
    const std::size_t width = literal ? 1 : 3;
    // Room for the "=" of a soft break, unless this is the line's end.
    const std::size_t room = last ? kMaxQuotedLine : kMaxQuotedLine - 1;
    if (length + width > room) {
      out += "=\r\n";
      length = 0;
    }
    if (literal) {
      out += static_cast<char>(c);
    } else {
      out += '=';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
    length += width;
  }
}

}  // namespace

std::string Base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(std::max(written, 0)));
  return out;
}

bool IsAscii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool LinesFitSmtp(std::string_view text) {
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() > kMaxSmtpLine) return false;
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return true;
}

std::string QuotedPrintable(std::string_view body) {
  std::string out;
  out.reserve(body.size() + body.size() / 4);
  while (!body.empty()) {
    const std::size_t feed = body.find('\n');
    std::string_view line = body.substr(0, feed);
    const bool broken = feed != std::string_view::npos;
    if (broken && line.ends_with('\r')) line.remove_suffix(1);
    QuoteLine(line, out);
    if (!broken) break;
    out += "\r\n";
    body.remove_prefix(feed + 1);
  }
  return out;
}

std::string EncodeHeaderValue(std::string_view value) {
  if (IsAscii(value)) return std::string(value);
  std::string out;
  while (!value.empty()) {
    std::size_t take = std::min(kWordBytes, value.size());
    // Whole characters only: never end a word inside a UTF-8 sequence.
    while (take < value.size() && take > 0 && IsContinuation(value[take])) --take;
    if (take == 0) take = std::min(kWordBytes, value.size());  // not UTF-8: bytes as they come
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64(value.substr(0, take)) + "?=";
    value.remove_prefix(take);
  }
  return out;
}

}  // namespace smtp
