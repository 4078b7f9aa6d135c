/*
 * Runs DetectContentType over a table of bodies, one parameterized test per row, and compares its
 * answer with the exact content type the row expects. The rows cover text, markup, file
 * signatures, container formats and the end of the examined window. A row's name becomes both the
 * test's suffix and its printed parameter, so it must be unique and hold only characters
 * googletest accepts in a test name.
 */
#include "http/sniff.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace http {
namespace {

using namespace std::string_literals;

constexpr std::string_view kText = "text/plain; charset=utf-8";
constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kBinary = "application/octet-stream";

struct Case {
  std::string name;
  // Rows with a NUL byte need the s suffix on their literal: a plain literal converts as a C
  // string and would end at the first NUL.
  std::string body;
  std::string_view want;
};

// googletest finds this by argument-dependent lookup, so a failure shows the row's name instead of
// a dump of its bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

// `size` bytes of ordinary text followed by `tail`.
std::string TextThen(std::size_t size, std::string_view tail) {
  return std::string(size, 'a').append(tail);
}

// The ftyp literals are split because a hex escape takes in every hex digit after it: "\x18ftyp"
// would read the f as part of the number. The size 0x18 is 24, the length of that whole body:
// size, type, major brand, version and two brands of 4 bytes each. ControlByteAtWindowEnd puts its
// control byte at index kSniffLength - 1, the last one inside the window.
const std::vector<Case> kCases = {
    {"Empty", "", kText},
    {"PlainText", "404 page not found", kText},
    {"TerminalColours", "\x1B[31mred\x1B[0m\n", kText},
    {"ControlByte", "hello\x01world", kBinary},
    {"NulByte", "key\0value"s, kBinary},

    {"Doctype", "<!DOCTYPE html>\n<html></html>", kHtml},
    {"LeadingWhitespace", "\r\n\t\f <html><body></body></html>", kHtml},
    {"MixedCase", "<hTmL>", kHtml},
    {"Comment", "<!-- comment -->", kHtml},
    {"BoldTag", "<b>bold</b>", kHtml},
    {"ParagraphWithAttribute", "<p class=\"note\">", kHtml},
    {"LongerTagNameIsNotBold", "<bx>", kText},
    {"PreIsNotParagraph", "<pre>code</pre>", kText},
    {"TagCutOffByEnd", "<html", kText},
    {"Xml", "\n<?xml version=\"1.0\"?><feed/>", "text/xml; charset=utf-8"},

    {"Pdf", "%PDF-1.7\n", "application/pdf"},
    {"PdfAfterWhitespaceIsText", " %PDF-1.7\n", kText},
    {"PostScript", "%!PS-Adobe-3.0\n", "application/postscript"},
    {"Utf16BigEndianBom", "\xFE\xFF\0h\0i"s, "text/plain; charset=utf-16be"},
    {"Utf16LittleEndianBom", "\xFF\xFEh\0i\0"s, "text/plain; charset=utf-16le"},
    {"Utf8BomHidesMarkup", "\xEF\xBB\xBF<html>", kText},

    {"Png", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "image/png"},
    {"PngCutOffByEnd", "\x89PNG\r\n", kText},
    {"Jpeg", "\xFF\xD8\xFF\xE0\0\x10JFIF\0"s, "image/jpeg"},
    {"Gif", "GIF89a\x01\0\x01\0"s, "image/gif"},
    {"GifCutOffByEnd", "GIF89", kText},
    {"Webp", "RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
    {"Wave", "RIFF\x24\0\0\0WAVEfmt "s, "audio/wave"},
    {"RiffFormTypeCutOffByEnd", "RIFF\x24\0\0\0WEB"s, kBinary},

    {"Mp4MajorBrand",
     "\0\0\0\x18"
     "ftypmp42\0\0\0\0mp42isom"s,
     "video/mp4"},
    {"Mp4CompatibleBrand",
     "\0\0\0\x1C"
     "ftypM4V \0\0\0\0isomM4V mp41"s,
     "video/mp4"},
    {"FtypBoxSizeNotWholeBrands",
     "\0\0\0\x13"
     "ftypmp42\0\0\0\0mp42isom"s,
     kBinary},
    {"FtypBoxLongerThanBody",
     "\0\0\0\x40"
     "ftypmp42\0\0\0\0mp42isom"s,
     kBinary},
    {"Webm", "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01"s, "video/webm"},
    {"Ogg", "OggS\0\x02"s, "application/ogg"},

    {"Woff2", "wOF2\0\x01\0\0"s, "font/woff2"},
    {"EmbeddedOpenType", TextThen(34, "LP\x01\0"s), "application/vnd.ms-fontobject"},
    {"Zip", "PK\x03\x04\x14\0\0\0"s, "application/zip"},
    {"Gzip", "\x1F\x8B\x08\0\0\0\0\0"s, "application/x-gzip"},
    {"Rar5", "Rar!\x1A\x07\x01\0"s, "application/x-rar-compressed"},
    {"WebAssembly", "\0asm\x01\0\0\0"s, "application/wasm"},

    {"ControlByteBeyondWindow", TextThen(600, "\x01"), kText},
    {"ControlByteAtWindowEnd", TextThen(kSniffLength - 1, "\x01"), kBinary},
    {"MarkupBeyondWindow", std::string(600, ' ') + "<html>", kText},
};

class DetectContentTypeTest : public testing::TestWithParam<Case> {};

TEST_P(DetectContentTypeTest, NamesTheBodyType) {
  EXPECT_EQ(DetectContentType(GetParam().body), GetParam().want);
}

// The lambda replaces the default index suffix, so the Png row runs as
// Bodies/DetectContentTypeTest.NamesTheBodyType/Png and can be filtered by that name.
INSTANTIATE_TEST_SUITE_P(Bodies, DetectContentTypeTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace http
