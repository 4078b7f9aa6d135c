/*
 * Tests the display records made from quote rows, first one at a time and then as a QuoteListing.
 * Rows are filled by hand, wrapped as QuoteRow and formatted against a fixed now, and the results
 * are read through Get or straight from the fields. The cases cover the value and type under each
 * key, the reminder labels, the day count in different zones, and rows left at their defaults. One
 * test uses the real clock, and the last moves a listing about to show that its text stays valid.
 */
#include "ruk/handlers/formatted_quote_row.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ruk/handlers/quote_listing.hpp"

namespace ruk::handlers {
namespace {

using base::DateTime;
using Value = FormattedQuoteRow::Value;

// Day counts below start from the 15th, so a quote valid until the 22nd has 7 days left.
const DateTime kNow = DateTime::FromCivil(2024, 3, 15, 9, 30, 0);  // UTC

// The fixture is empty because it only carries the type parameter, which runs the same test body
// for each of the four wrappers.
template <typename Wrapper>
class FormatQuoteRowTest : public ::testing::Test {};

using Wrappers =
    ::testing::Types<ExpiringSoonQuoteRowWrapper, RecentlyExpiredQuoteRowWrapper,
                     ExpiringSoonQuoteOnDayRowWrapper, RecentlyExpiredQuoteOnDayRowWrapper>;
TYPED_TEST_SUITE(FormatQuoteRowTest, Wrappers);

// A listing row whose every field can be told apart from the others.
template <typename Wrapper>
Wrapper SampleRow() {
  using Row = std::remove_cvref_t<decltype(std::declval<Wrapper>().row())>;
  // The row type is deduced from the wrapper, so one function serves all four. The padding shows
  // which text is trimmed: the name loses its space and tab, while the reference and e-mail
  // address keep theirs. The half second in the reminder time must vanish from the output.
  return Wrapper(Row{
      .DocumentID = 4711,
      .Username = "mary-ann.o'brien",
      .EnquiryID = 815,
      .EnquiryRef = "  ENQ 100%  ",
      .CustomerName = " Zoë\t",
      .CustomerEmail = " zoe@example.com ",
      .DateIssued = DateTime::FromCivil(2024, 2, 1),
      .ValidUntil = DateTime::FromCivil(2024, 3, 22),
      .LatestReminderType = 2,
      .LatestReminderSentTime = DateTime::FromCivil(2024, 3, 10, 21, 15, 42, 500000),
  });
}

TYPED_TEST(FormatQuoteRowTest, FillsEveryKeyFromItsGetter) {
  const TypeParam wrapper = SampleRow<TypeParam>();
  // Binding to the base class makes the calls below go through the interface that formatQuoteRow
  // itself takes.
  const QuoteRow& row = wrapper;
  EXPECT_EQ(row.GetID(), 4711);
  EXPECT_EQ(row.GetEnquiryID(), 815);
  EXPECT_EQ(row.GetReminderType(), 2);

  base::TextArena text;
  const FormattedQuoteRow formatted = formatQuoteRow(row, kNow, text);
  // Comparing variants compares the held type as well as the value, so a 32-bit 7 under
  // DaysUntilExpiry would fail. The explicit integer types are therefore part of what is tested.
  const std::pair<std::string_view, Value> want[] = {
      {"ID", std::int32_t{4711}},
      {"Username", std::string("Mary-Ann.O'Brien")},
      {"EnquiryID", std::int32_t{815}},
      {"EnquiryRef", std::string("  ENQ 100%  ")},
      {"CustomerName", std::string("Zoë")},
      {"CustomerEmail", std::string(" zoe@example.com ")},
      {"DateIssued", std::string("2024-02-01T00:00:00Z")},
      {"ValidUntil", std::string("2024-03-22T00:00:00Z")},
      {"ValidUntilRelative", std::string("expires in 7 days")},
      {"DaysUntilExpiry", std::int64_t{7}},
      {"DaysSinceExpiry", std::int64_t{-7}},
      {"LatestReminderSent", std::string("2024-03-10T21:15:42Z")},
      {"LatestReminderType", std::string("Second Reminder")},
  };
  for (const auto& [key, value] : want) {
    EXPECT_EQ(formatted.Get(key), value) << key;
  }
  // The fields are also read directly, without the key table.
  EXPECT_EQ(formatted.ID, 4711);
  EXPECT_EQ(formatted.CustomerEmail, " zoe@example.com ");
}

// The label depends on the kind alone and the sent text on the time alone. Kind 4 has no label yet
// still shows its date, and kind 0 has a label but a blank date.
TEST(FormatQuoteRowTest, ReminderColumnsFollowTheLatestKind) {
  struct Case {
    std::int32_t kind;
    DateTime sent;
    std::string_view sent_text, label;
  };
  const DateTime placeholder = DateTime::FromCivil(1970, 1, 1);
  const Case cases[] = {
      {0, placeholder, "", "No Reminder"},
      {1, DateTime::FromCivil(2024, 3, 8, 7, 0, 1), "2024-03-08T07:00:01Z", "First Reminder"},
      {3, DateTime::FromCivil(2024, 3, 8), "2024-03-08T00:00:00Z", "Final Reminder"},
      {4, DateTime::FromCivil(2024, 3, 8), "2024-03-08T00:00:00Z", ""},
      {-1, placeholder, "", ""},
  };
  // The arena is declared outside the loop, so text from earlier cases stays in it while later
  // ones are added.
  base::TextArena text;
  for (const Case& c : cases) {
    db::GetExpiringSoonQuotesRow listed;
    listed.LatestReminderType = c.kind;
    listed.LatestReminderSentTime = c.sent;
    // The record views this wrapper's row, so the wrapper has to live until the checks are done.
    const ExpiringSoonQuoteRowWrapper row(listed);
    const FormattedQuoteRow formatted = formatQuoteRow(row, kNow, text);
    EXPECT_EQ(formatted.LatestReminderType, c.label) << c.kind;
    EXPECT_EQ(formatted.LatestReminderSent, c.sent_text) << c.kind;
  }
}

TEST(FormatQuoteRowTest, ExpiryCountsFromTheInjectedDayInItsZone) {
  const base::Zone ten_east = base::FindZone("Etc/GMT-10");
  ASSERT_NE(ten_east, nullptr);
  db::GetRecentlyExpiredQuotesRow listed;
  listed.ValidUntil = DateTime::FromCivil(2024, 3, 14);
  const RecentlyExpiredQuoteRowWrapper row(listed);
  // 08:00 on the 15th ten hours east; 22:00 on the 14th in UTC.
  const DateTime morning = DateTime::FromCivil(2024, 3, 15, 8, 0, 0, 0, ten_east);
  base::TextArena text;
  // In the morning's own zone it is already the 15th, one day past the 14th, so the count is -1.
  const FormattedQuoteRow east = formatQuoteRow(row, morning, text);
  EXPECT_EQ(east.ValidUntilRelative, "expired yesterday");
  EXPECT_EQ(east.DaysUntilExpiry, -1);
  EXPECT_EQ(east.DaysSinceExpiry, 1);
  // The same instant in UTC still falls on the 14th, so the quote has not expired and the count is
  // 0. Only the zone of now has changed.
  const FormattedQuoteRow utc = formatQuoteRow(row, morning.UTC(), text);
  EXPECT_EQ(utc.ValidUntilRelative, "expires today");
  EXPECT_EQ(utc.DaysSinceExpiry, 0);

  // A listing counts each of its rows from the day of its now, in now's zone.
  std::vector<db::GetRecentlyExpiredQuotesRowView> rows(2);
  rows[0].ValidUntil = DateTime::FromCivil(2024, 3, 14);
  rows[1].ValidUntil = DateTime::FromCivil(2024, 3, 16);
  // An empty arena is enough because these rows view no text of their own; the listing adds the
  // records' text to it.
  const QuoteListing listing = QuoteListing::Of(std::move(rows), base::TextArena(), morning);
  // Indexing a listing is unchecked, so the test stops here if the size is wrong.
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[0].ValidUntilRelative, "expired yesterday");
  EXPECT_EQ(listing[1].ValidUntilRelative, "expires tomorrow");
}

// The types the page templates and the reminder run rely on, for any row,
// the empty one included.
TEST(FormatQuoteRowTest, EveryRecordHasTheThirteenKeysWithTheirTypes) {
  // The numbers are positions in FormattedQuoteRow::Value: 0 is the 32-bit integer, 1 the 64-bit
  // integer and 2 the string.
  const std::pair<std::string_view, std::size_t> types[] = {
      {"ID", 0},
      {"Username", 2},
      {"EnquiryID", 0},
      {"EnquiryRef", 2},
      {"CustomerName", 2},
      {"CustomerEmail", 2},
      {"DateIssued", 2},
      {"ValidUntil", 2},
      {"ValidUntilRelative", 2},
      {"DaysUntilExpiry", 1},
      {"DaysSinceExpiry", 1},
      {"LatestReminderSent", 2},
      {"LatestReminderType", 2},
  };
  ASSERT_EQ(std::size(types), FormattedQuoteRow::kKeys.size());
  // A set drops duplicates, so a size of 13 proves that no key is repeated.
  const std::set<std::string_view> keys(FormattedQuoteRow::kKeys.begin(),
                                        FormattedQuoteRow::kKeys.end());
  EXPECT_EQ(keys.size(), 13u);

  const RecentlyExpiredQuoteOnDayRowWrapper empty(db::GetRecentlyExpiredQuotesOnDayRow{});
  const ExpiringSoonQuoteRowWrapper full = SampleRow<ExpiringSoonQuoteRowWrapper>();
  // The two wrappers are different types, so the loop goes over pointers to their common base.
  for (const QuoteRow* row :
       {static_cast<const QuoteRow*>(&empty), static_cast<const QuoteRow*>(&full)}) {
    base::TextArena text;
    const FormattedQuoteRow formatted = formatQuoteRow(*row, kNow, text);
    for (const auto& [key, index] : types) {
      EXPECT_TRUE(keys.contains(key)) << key;
      const std::optional<Value> value = formatted.Get(key);
      // This must stop the test on a missing key, because the next line dereferences the optional.
      ASSERT_TRUE(value.has_value()) << key;
      EXPECT_EQ(value->index(), index) << key;
    }
  }
  // Unknown keys are looked up in a default record, since the result depends on the key and not on
  // the contents.
  FormattedQuoteRow blank;
  EXPECT_EQ(blank.Get("id"), std::nullopt) << "keys are case-sensitive";
  EXPECT_EQ(blank.Get("Nope"), std::nullopt);
  EXPECT_EQ(blank.Get(""), std::nullopt);
}

TEST(FormatQuoteRowTest, AZeroRowGivesBlankDates) {
  const ExpiringSoonQuoteRowWrapper zero(db::GetExpiringSoonQuotesRow{});
  base::TextArena text;
  const FormattedQuoteRow formatted = formatQuoteRow(zero, kNow, text);
  EXPECT_EQ(formatted.DateIssued, "");
  EXPECT_EQ(formatted.ValidUntil, "");
  EXPECT_EQ(formatted.LatestReminderSent, "");
  EXPECT_EQ(formatted.LatestReminderType, "No Reminder");
  // From year 1 to 2024 is some 738,000 days, so the limit leaves room without fixing the exact
  // count.
  EXPECT_LT(formatted.DaysUntilExpiry, -700000);  // year 1
  // The wording is built from the record's own count, which checks that the two agree.
  EXPECT_EQ(formatted.ValidUntilRelative,
            "expired " + std::to_string(formatted.DaysSinceExpiry) + " days ago");
}

// This overload reads the clock itself, so midnight may pass between taking today's date here and
// formatting. A second attempt covers that case.
TEST(FormatQuoteRowTest, WithoutANowCountsFromTodayInTheLocalZone) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DateTime before = DateTime::Now(base::LocalZone());
    const base::CivilTime today = before.Civil();
    db::GetExpiringSoonQuotesRow listed;
    listed.ValidUntil = DateTime::FromCivil(today.year, today.month, today.day);
    const ExpiringSoonQuoteRowWrapper row(listed);
    base::TextArena text;
    const FormattedQuoteRow formatted = formatQuoteRow(row, text);
    // If the day has changed by now, the record may have been counted from either day, so the
    // result is dropped and the attempt repeated.
    if (DateTime::Now(base::LocalZone()).Civil().day != today.day) continue;
    EXPECT_EQ(formatted.ValidUntilRelative, "expires today") << base::ZoneName(base::LocalZone());
    EXPECT_EQ(formatted.DaysUntilExpiry, 0);
    return;
  }
  // Reached only when the date changed during both attempts.
  FAIL() << "the local date kept changing";
}

// A listing's records show text their rows hold and text made for them;
// all of it stays valid as long as the listing does, wherever it is moved,
// and the rows the listing was made from are not needed any more.
TEST(QuoteListingTest, RecordsStayValidWithTheListing) {
  // Declared outside the block so that it outlives the arena, the rows and the first listing,
  // which are all gone when the checks run.
  QuoteListing kept;
  {
    // Rows as the database layer reads them, viewing text in its arena.
    base::TextArena decoded;
    std::vector<db::GetRecentlyExpiredQuotesRowView> rows(3);
    for (std::int32_t i = 0; i < 3; ++i) {
      // The text is longer than a string usually stores inside itself, and the number makes each
      // row's text different, so a mixed-up view would show.
      const std::string n = std::to_string(i);
      rows[i].DocumentID = 100 + i;
      rows[i].Username = decoded.Copy("owner.with.a.long.name." + n);
      rows[i].EnquiryRef = decoded.Copy("ENQ-" + n + " a reference longer than a short string");
      rows[i].CustomerName = decoded.Copy("  Customer with a long name " + n + "  ");
      rows[i].CustomerEmail = decoded.Copy("customer" + n + "@a-long-domain.example");
      rows[i].ValidUntil = DateTime::FromCivil(2024, 3, 10 + i);
      rows[i].DateIssued = DateTime::FromCivil(2024, 1, 2);
    }
    // Both the rows and the arena holding their text are handed over, because the records view the
    // one through the other.
    QuoteListing listing = QuoteListing::Of(std::move(rows), std::move(decoded), kNow);
    // Move assignment replaces the empty listing, and the records' views must still point at live
    // text afterwards.
    kept = std::move(listing);
  }
  ASSERT_EQ(kept.size(), 3u);
  for (std::int32_t i = 0; i < 3; ++i) {
    const FormattedQuoteRow& row = kept[static_cast<std::size_t>(i)];
    const std::string n = std::to_string(i);
    EXPECT_EQ(row.ID, 100 + i);
    EXPECT_EQ(row.Username, "Owner.With.A.Long.Name." + n);
    EXPECT_EQ(row.EnquiryRef, "ENQ-" + n + " a reference longer than a short string");
    EXPECT_EQ(row.CustomerName, "Customer with a long name " + n);
    EXPECT_EQ(row.CustomerEmail, "customer" + n + "@a-long-domain.example");
    EXPECT_EQ(row.DateIssued, "2024-01-02T00:00:00Z");
    EXPECT_EQ(row.ValidUntil, "2024-03-1" + n + "T00:00:00Z");
    // The dates run from the 10th to the 12th against a now on the 15th, giving 5, 4 and 3 days,
    // so the plural wording fits each row.
    EXPECT_EQ(row.ValidUntilRelative, "expired " + std::to_string(5 - i) + " days ago");
  }
}

}  // namespace
}  // namespace ruk::handlers
