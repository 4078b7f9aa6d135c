#include "http/sniff.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace http {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kXml = "text/xml; charset=utf-8";
constexpr std::string_view kOctetStream = "application/octet-stream";

// Hand-written pages often start with a blank line or indentation, so markup
// is looked for after any of these.
constexpr std::string_view kLeadingWhitespace = "\t\n\f\r ";

// Openings that browsers render as a page. Letters match in either case;
// each must be followed by a space or ">" so that "<pre" or "<bold" is not
// taken for "<p" or "<b".
constexpr auto kHtmlOpenings = std::to_array<std::string_view>({
    "<!DOCTYPE HTML",
    "<HTML",
    "<HEAD",
    "<SCRIPT",
    "<IFRAME",
    "<H1",
    "<DIV",
    "<FONT",
    "<TABLE",
    "<A",
    "<STYLE",
    "<TITLE",
    "<B",
    "<BODY",
    "<BR",
    "<P",
    "<!--",
});

// Fixed bytes that identify a format. Most formats are known by `magic` at
// the very start; containers such as RIFF put a length first, so the bytes
// that tell one kind from another are `tag`, further in at `tag_offset`.
struct Signature {
  std::string_view content_type;
  std::string_view magic;
  std::size_t tag_offset = 0;
  std::string_view tag = {};
};

// Unlike markup, none of these may be preceded by white space: a body that
// opens with %PDF- is a PDF, one that opens with " %PDF-" is some text.
constexpr auto kDocumentSignatures = std::to_array<Signature>({
    {"application/pdf", "%PDF-"},
    {"application/postscript", "%!PS-Adobe-"},
    // A byte order mark says how the text is encoded, which is worth passing
    // on since UTF-16 cannot be read as UTF-8.
    {"text/plain; charset=utf-16be", "\xFE\xFF"},
    {"text/plain; charset=utf-16le", "\xFF\xFE"},
    {"text/plain; charset=utf-8", "\xEF\xBB\xBF"},
});

constexpr auto kImageSignatures = std::to_array<Signature>({
    {"image/x-icon", "\0\0\x01\0"sv},
    {"image/x-icon", "\0\0\x02\0"sv},  // a cursor is served as an icon
    {"image/bmp", "BM"},
    {"image/gif", "GIF87a"},
    {"image/gif", "GIF89a"},
    {"image/webp", "RIFF", 8, "WEBPVP"},
    {"image/png", "\x89PNG\r\n\x1A\n"},
    {"image/jpeg", "\xFF\xD8\xFF"},
});

constexpr auto kAudioVideoSignatures = std::to_array<Signature>({
    {"audio/aiff", "FORM", 8, "AIFF"},
    {"audio/mpeg", "ID3"},
    {"application/ogg", "OggS\0"sv},
    {"audio/midi", "MThd\0\0\0\x06"sv},
    {"video/avi", "RIFF", 8, "AVI "},
    {"audio/wave", "RIFF", 8, "WAVE"},
});

// The EBML header that opens every WebM file. Matroska files open with it
// too; telling them apart means walking EBML elements for the document type,
// and serving the odd .mkv as video/webm does no harm.
constexpr Signature kWebmSignature = {"video/webm", "\x1A\x45\xDF\xA3"};

constexpr auto kFontSignatures = std::to_array<Signature>({
    // Embedded OpenType starts with sizes and style fields; its magic number
    // "LP" comes only at offset 34.
    {"application/vnd.ms-fontobject", "", 34, "LP"},
    {"font/ttf", "\0\x01\0\0"sv},
    {"font/otf", "OTTO"},
    {"font/collection", "ttcf"},
    {"font/woff", "wOFF"},
    {"font/woff2", "wOF2"},
});

constexpr auto kArchiveAndModuleSignatures = std::to_array<Signature>({
    {"application/x-gzip", "\x1F\x8B\x08"},  // 08: deflate, the only method in use
    {"application/zip", "PK\x03\x04"},
    {"application/x-rar-compressed", "Rar!\x1A\x07\0"sv},      // RAR 1.5 to 4
    {"application/x-rar-compressed", "Rar!\x1A\x07\x01\0"sv},  // RAR 5
    {"application/wasm", "\0asm"sv},
});

constexpr bool HasBytesAt(std::string_view data, std::size_t offset, std::string_view bytes) {
  return data.size() >= offset + bytes.size() && data.substr(offset, bytes.size()) == bytes;
}

constexpr bool Matches(const Signature& signature, std::string_view data) {
  return HasBytesAt(data, 0, signature.magic) &&
         HasBytesAt(data, signature.tag_offset, signature.tag);
}

std::optional<std::string_view> FindSignature(std::string_view data,
                                              std::span<const Signature> signatures) {
  const auto found = std::ranges::find_if(
      signatures, [data](const Signature& signature) { return Matches(signature, data); });
  if (found == signatures.end()) return std::nullopt;
  return found->content_type;
}

constexpr char ToUpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// `upper` is written in capitals; only ASCII letters fold, so bytes such as
// 0xC8 never pass for a letter.
constexpr bool StartsWithIgnoringCase(std::string_view data, std::string_view upper) {
  return data.size() >= upper.size() &&
         std::ranges::equal(data.substr(0, upper.size()), upper,
                            [](char a, char b) { return ToUpperAscii(a) == b; });
}

constexpr bool IsTagEnd(char c) {
  return c == ' ' || c == '>';
}

bool OpensWithHtml(std::string_view text) {
  return std::ranges::any_of(kHtmlOpenings, [text](std::string_view opening) {
    return text.size() > opening.size() && StartsWithIgnoringCase(text, opening) &&
           IsTagEnd(text[opening.size()]);
  });
}

std::optional<std::string_view> SniffMarkup(std::string_view data) {
  const std::size_t start = data.find_first_not_of(kLeadingWhitespace);
  if (start == std::string_view::npos) return std::nullopt;
  const std::string_view text = data.substr(start);
  if (OpensWithHtml(text)) return kHtml;
  if (text.starts_with("<?xml")) return kXml;
  return std::nullopt;
}

constexpr std::uint32_t ReadBigEndian32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (const char byte : bytes.substr(0, 4)) {
    value = (value << 8) | static_cast<unsigned char>(byte);
  }
  return value;
}

// An MP4 file opens with an "ftyp" box listing brands: the major brand at
// offset 8, then a 4-byte version, then compatible brands to the end of the
// box. Any brand starting "mp4" (mp41, mp42) makes it playable as video/mp4;
// a box size that is not whole brands, or runs past what we have, is not MP4.
bool IsMp4(std::string_view data) {
  if (data.size() < 12) return false;
  const std::uint32_t box_size = ReadBigEndian32(data);
  if (box_size > data.size() || box_size % 4 != 0) return false;
  if (!HasBytesAt(data, 4, "ftyp")) return false;
  if (HasBytesAt(data, 8, "mp4")) return true;
  for (std::size_t brand = 16; brand < box_size; brand += 4) {
    if (HasBytesAt(data, brand, "mp4")) return true;
  }
  return false;
}

std::optional<std::string_view> SniffAudioVideo(std::string_view data) {
  if (const auto type = FindSignature(data, kAudioVideoSignatures)) return type;
  if (IsMp4(data)) return "video/mp4";
  if (Matches(kWebmSignature, data)) return kWebmSignature.content_type;
  return std::nullopt;
}

// Control characters that do not occur in text. ESC (0x1B) is left out
// because coloured terminal output is still text, and TAB, LF, FF and CR are
// ordinary layout.
constexpr bool IsBinaryByte(unsigned char byte) {
  return byte <= 0x08 || byte == 0x0B || (byte >= 0x0E && byte <= 0x1A) ||
         (byte >= 0x1C && byte <= 0x1F);
}

bool LooksBinary(std::string_view data) {
  return std::ranges::any_of(data,
                             [](char c) { return IsBinaryByte(static_cast<unsigned char>(c)); });
}

}  // namespace

std::string_view DetectContentType(std::string_view data) {
  const std::string_view header = data.substr(0, kSniffLength);
  // The order is that of the WHATWG MIME sniffing rules and matters where
  // signatures overlap: an Embedded OpenType font is known only by two bytes at
  // offset 34, so a page or image that happens to have "LP" there must be
  // recognised as such before fonts are tried.
  if (const auto type = SniffMarkup(header)) return *type;
  if (const auto type = FindSignature(header, kDocumentSignatures)) return *type;
  if (const auto type = FindSignature(header, kImageSignatures)) return *type;
  if (const auto type = SniffAudioVideo(header)) return *type;
  if (const auto type = FindSignature(header, kFontSignatures)) return *type;
  if (const auto type = FindSignature(header, kArchiveAndModuleSignatures)) return *type;
  return LooksBinary(header) ? kOctetStream : kPlainText;
}

}  // namespace http
