/*
 * Checks reply parsing, the wire form of message data and the one-line rule for command arguments.
 * Parsers and encoders carry state from call to call, so cases that must not affect each other get
 * a fresh object.
 */
#include "smtp/reply.hpp"

#include <gtest/gtest.h>

namespace smtp {
namespace {

TEST(ReplyTest, CollectsMultiLineRepliesAndRejectsBrokenOnes) {
  ReplyParser parser;
  // False here is the empty optional inside a good result: the line was accepted and more must
  // follow.
  EXPECT_FALSE(parser.Feed("250-mail.example greets you").value());
  EXPECT_FALSE(parser.Feed("250-8BITMIME").value());
  const auto last = parser.Feed("250 STARTTLS");
  // Two things are asked: that the line was valid, and that it completed the reply.
  ASSERT_TRUE(last && *last);
  EXPECT_EQ((*last)->code, 250);
  EXPECT_EQ((*last)->lines,
            (std::vector<std::string>{"mail.example greets you", "8BITMIME", "STARTTLS"}));
  EXPECT_EQ((*last)->Text(), "250 mail.example greets you\n8BITMIME\nSTARTTLS");

  const auto bare = ReplyParser().Feed("354");
  ASSERT_TRUE(bare && *bare);
  EXPECT_EQ((*bare)->code, 354);

  for (const char* bad : {"", "25", "abc hello", "250_x", "2x0 ok"}) {
    EXPECT_FALSE(ReplyParser().Feed(bad)) << bad;
  }
  ReplyParser mixed;
  ASSERT_TRUE(mixed.Feed("250-first"));
  EXPECT_FALSE(mixed.Feed("550 second"));

  EXPECT_TRUE(Expect(Reply{250, {"ok"}}, 2));
  const auto refused = Expect(Reply{550, {"5.1.1 no such user"}}, 2);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "550 5.1.1 no such user");
}

TEST(ReplyTest, DataIsDotStuffedAndEveryLineEndsInCrLf) {
  struct Case {
    std::vector<std::string_view> chunks;
    std::string_view wire;  // including the final dot line
  };
  // In the "smuggled" row a lone CR starts a new line, so the dot after it is doubled and can't
  // end the data early. The "split" row cuts a CR LF between chunks and expects one break, then a
  // doubled dot.
  const Case cases[] = {
      {{"Subject: x\r\n\r\nbody"}, "Subject: x\r\n\r\nbody\r\n.\r\n"},
      {{".starts with a dot\n..two\nmid.dle\n"},
       "..starts with a dot\r\n...two\r\nmid.dle\r\n.\r\n"},
      {{"bare\nfeeds\n"}, "bare\r\nfeeds\r\n.\r\n"},
      {{"bare\rreturn\r.\r\nsmuggled"}, "bare\r\nreturn\r\n..\r\nsmuggled\r\n.\r\n"},
      {{"split\r", "\n.dot"}, "split\r\n..dot\r\n.\r\n"},
      {{""}, ".\r\n"},
      {{"\r\n"}, "\r\n.\r\n"},
  };
  for (const Case& c : cases) {
    DataEncoder encoder;
    std::string wire;
    for (const std::string_view chunk : c.chunks) wire += encoder.Encode(chunk);
    wire += encoder.Finish();
    EXPECT_EQ(wire, c.wire);
  }
}

TEST(ReplyTest, CommandArgumentsMustStayOnOneLine) {
  EXPECT_TRUE(CheckLine("someone@example.com"));
  // Each of these would otherwise end the command line early and let the rest be read as a command
  // of its own.
  for (const char* bad : {"a@x\r\nRCPT TO:<b@y>", "a@x\nDATA", "a@x\r"}) {
    const auto checked = CheckLine(bad);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message(), "smtp: a line must not contain CR or LF");
  }
}

}  // namespace
}  // namespace smtp
