#pragma once

// Encodings that let a message with text beyond ASCII cross any relay:
// quoted-printable bodies (RFC 2045) and encoded-word headers (RFC 2047).

#include <string>
#include <string_view>

namespace smtp {

// `bytes` in base64 (RFC 4648), without line breaks.
std::string Base64(std::string_view bytes);

// Whether every byte is 7-bit.
bool IsAscii(std::string_view text);

// Whether every line (ended by LF, CR LF, or the end) is at most 998
// bytes, as a body sent unencoded must be.
bool LinesFitSmtp(std::string_view text);

// `body` in quoted-printable: each line break (LF or CR LF) becomes CR LF,
// every other byte outside printable ASCII, "=" and blanks before a line's
// end become =XX, and lines longer than 76 characters are broken with soft
// line breaks ("=" at the end), never inside an =XX.
std::string QuotedPrintable(std::string_view body);

// A header value as it may be written after "Name: ". ASCII stays as it is;
// anything else becomes UTF-8 encoded words (=?UTF-8?B?...?=), each holding
// whole characters, one per line, the lines after the first folded with a
// leading blank, so that no line passes 78 characters. Decoders join the
// words into exactly `value`.
std::string EncodeHeaderValue(std::string_view value);

}  // namespace smtp
