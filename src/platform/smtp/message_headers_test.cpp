/*
 * Runs the date, message id and address functions over tables of inputs with known answers. The id
 * test also leans on DotAtomDomain, which judges a host domain that no table could name
 * beforehand. A separate loop draws many ids for one sender and looks for a repeat.
 */
#include "smtp/message_headers.hpp"

#include <gtest/gtest.h>

#include <set>

namespace smtp {
namespace {

TEST(MessageDateTest, IsTheReadingInTheTimesOwnZoneWithANumericOffset) {
  struct Case {
    const char* zone;  // empty for UTC
    base::DateTime utc;
    const char* expected;
  };
  // The rows cross a day, month or year on the way to local time, so weekday and date must come
  // from the local reading. 14:00:05 UTC on 30 June plus ten hours is 00:00:05 on 1 July; 02:00 on
  // 1 January less 3:30 is 22:30 on 31 December.
  const Case cases[] = {
      {"", base::DateTime::FromCivil(2026, 12, 15, 8, 45, 24), "Tue, 15 Dec 2026 08:45:24 +0000"},
      {"Australia/Sydney", base::DateTime::FromCivil(2026, 12, 15, 8, 45, 24),
       "Tue, 15 Dec 2026 19:45:24 +1100"},
      {"Australia/Sydney", base::DateTime::FromCivil(2026, 6, 30, 14, 0, 5),
       "Wed, 01 Jul 2026 00:00:05 +1000"},
      {"America/St_Johns", base::DateTime::FromCivil(2027, 1, 1, 2, 0, 0),
       "Thu, 31 Dec 2026 22:30:00 -0330"},
      {"Asia/Kolkata", base::DateTime::FromCivil(2026, 2, 28, 23, 59, 59),
       "Sun, 01 Mar 2026 05:29:59 +0530"},
  };
  for (const Case& c : cases) {
    // A null zone asks for UTC, so a named zone that came back null must stop the test here,
    // before it is read as UTC.
    const base::Zone zone = *c.zone ? base::FindZone(c.zone) : nullptr;
    if (*c.zone) {
      ASSERT_NE(zone, nullptr) << c.zone;
    }
    EXPECT_EQ(FormatMessageDate(c.utc.In(zone)), c.expected) << c.zone;
  }
}

TEST(MessageIdTest, TakesTheSendersDomainOrTheHostsAndOnlyCharactersAnIdAllows) {
  struct Case {
    const char* sender;
    const char* domain;  // empty: the host's (or "localhost")
  };
  const Case cases[] = {
      {"sales@office.example", "office.example"},
      {"Sales Office <sales@office.example>", "office.example"},
      {"\"a@b\" <x@mail.office.example>", "mail.office.example"},
      {"", ""},
      {"no-at-sign", ""},
      {"sales@[192.0.2.1]", ""},        // a domain literal
      {"sales@office..example", ""},    // not a dot-atom
      {"sales@office.example:25", ""},  // a colon has no place in an id
      {"sales@office example", ""},
  };
  for (const Case& c : cases) {
    const auto id = NewMessageId(c.sender);
    ASSERT_TRUE(id.has_value()) << id.error().message();
    // The shortest id is 36 characters: two angle brackets, 32 hex digits for 128 bits, the "@"
    // and a domain of one character.
    ASSERT_GE(id->size(), 36u) << *id;
    EXPECT_EQ(id->front(), '<');
    EXPECT_EQ(id->back(), '>');
    const std::string_view inner = std::string_view(*id).substr(1, id->size() - 2);
    const std::size_t at = inner.find('@');
    ASSERT_EQ(at, 32u) << *id;
    EXPECT_EQ(inner.substr(0, at).find_first_not_of("0123456789abcdef"), std::string_view::npos)
        << *id;
    const std::string_view domain = inner.substr(at + 1);
    if (*c.domain) {
      EXPECT_EQ(domain, c.domain) << c.sender;
    } else {
      // The host name differs between machines, so only its form is checked. DotAtomDomain gives
      // an empty string for anything but a dot-atom, which can't equal the domain here, as the
      // size check above leaves it at least one character.
      EXPECT_EQ(DotAtomDomain(std::string("x@") + std::string(domain)), domain)
          << c.sender << " gave " << *id;
    }
  }
}

TEST(MessageIdTest, NeverRepeats) {
  std::set<std::string> seen;
  for (int i = 0; i < 20000; ++i) {
    const auto id = NewMessageId("sales@office.example");
    ASSERT_TRUE(id.has_value());
    // insert gives false in second when the set already holds the id.
    EXPECT_TRUE(seen.insert(*id).second) << "repeated: " << *id;
  }
}

}  // namespace
TEST(MailboxAddressTest, TakesABareAddressAndNothingElse) {
  struct Case {
    const char* address;
    bool mailbox;
  };
  const Case cases[] = {
      {"sales@office.example", true},
      {"o'brien+quotes@office.example", true},
      {"verkauf@büro.example", true},
      {"", false},
      {"sales", false},
      {"@office.example", false},
      {"sales@", false},
      {"a@b@office.example", false},
      {"Sales <sales@office.example>", false},
      {"sales@office.example ", false},
      {"sales@office.example, x@y.example", false},
      {"sales\r\n@office.example", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsMailboxAddress(c.address), c.mailbox) << c.address;
}

}  // namespace smtp
