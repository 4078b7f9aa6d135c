/*
 * Checks both encodings against exact output and against the line limits that mail sets. Encoded
 * headers are also decoded again, word by word, and must join into the subject they came from. The
 * two helpers serve that round trip: one undoes the base64, the other shows that no character was
 * cut in two.
 */
#include "smtp/mime_encoding.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <sstream>
#include <string>
#include <vector>

namespace smtp {
namespace {

TEST(MimeEncodingTest, QuotedPrintableKeepsLinesShortAndBytesExact) {
  struct Case {
    const char* name;
    std::string body;
    std::string expected;
  };
  // A character before the end of a line must leave column 76 free for a soft break's "=". After
  // 74 x's, "=C3" would reach 77, so the break comes first. The last character needs no such room,
  // so 76 z's stay whole.
  const Case cases[] = {
      {"ASCII passes", "<p>Hello</p>\n", "<p>Hello</p>\r\n"},
      {"UTF-8 bytes and the equals sign", "Françoise Østergaard a=b",
       "Fran=C3=A7oise =C3=98stergaard a=3Db"},
      {"blanks before a line's end", "end \r\ntab\t\nmid dle", "end=20\r\ntab=09\r\nmid dle"},
      {"a lone CR is data", "a\rb", "a=0Db"},
      {"a long line breaks softly, never inside =XX",
       std::string(74, 'x') + "é" + std::string(3, 'y'), std::string(74, 'x') + "=\r\n=C3=A9yyy"},
      {"exactly 76 characters need no break", std::string(76, 'z'), std::string(76, 'z')},
  };
  for (const Case& c : cases) EXPECT_EQ(QuotedPrintable(c.body), c.expected) << c.name;

  const std::string long_text(1000, 'q');
  std::istringstream lines(QuotedPrintable(long_text + "ü\n" + long_text));
  for (std::string line; std::getline(lines, line);) {
    // getline stops at the LF and leaves the CR, which doesn't count towards the 76.
    if (line.ends_with('\r')) line.pop_back();
    EXPECT_LE(line.size(), 76u);
  }
}

std::string DecodeBase64(std::string_view text) {
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  out.resize(static_cast<std::size_t>(n));
  // EVP_DecodeBlock gives three bytes for every four characters and counts padding as zero bytes,
  // so one byte goes for each "=". "QQ==" decodes to three bytes, and dropping two leaves "A".
  while (text.ends_with('=')) {
    out.pop_back();
    text.remove_suffix(1);
  }
  return out;
}

bool ValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte tells the length of the sequence. A continuation byte (0x80 to 0xBF) in its
    // place gives 0, which is how a word that starts inside a character is caught.
    const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

TEST(MimeEncodingTest, HeaderValuesBeyondAsciiBecomeWholeCharacterEncodedWords) {
  EXPECT_EQ(EncodeHeaderValue("Reminder: Quote Q-1001 Expires Soon"),
            "Reminder: Quote Q-1001 Expires Soon");
  const std::string subjects[] = {
      "Reminder: Quote Q-LEGACY-Üé Expires Soon",
      "Follow-Up: Quote ÄÖÜäöüß€漢字テスト🙂 Expired, with a reference long enough to "
      "need "
      "several words ✓✓✓✓✓✓✓✓✓✓✓✓",
  };
  for (const std::string& subject : subjects) {
    const std::string encoded = EncodeHeaderValue(subject);
    std::string decoded;
    std::istringstream lines(encoded);
    bool first = true;
    for (std::string line; std::getline(lines, line); first = false) {
      if (line.ends_with('\r')) line.pop_back();
      // The first line shares its 78 characters with the header name; later ones are measured with
      // their leading blank still on.
      EXPECT_LE(line.size() + (first ? std::string("Subject: ").size() : 0), 78u) << line;
      if (!first) {
        ASSERT_TRUE(line.starts_with(' ')) << "folded lines start with a blank";
        line.erase(0, 1);
      }
      ASSERT_TRUE(line.starts_with("=?UTF-8?B?") && line.ends_with("?=")) << line;
      // The prefix "=?UTF-8?B?" is 10 characters and the closing "?=" is 2, hence 12 off the size.
      const std::string word = DecodeBase64(line.substr(10, line.size() - 12));
      EXPECT_TRUE(ValidUtf8(word)) << "a word holds whole characters: " << line;
      decoded += word;
    }
    EXPECT_EQ(decoded, subject);
  }
}

}  // namespace
}  // namespace smtp
