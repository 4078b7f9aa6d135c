// Renders the real outstanding-quotes page (layout, partials and the page's
// own templates) with 100 listed quotes, a third of them with reminders, as
// bench/page/data.sql lays them out, from the display records to the last
// byte: every render includes building the page data, as in the service.
//
// Beside it, the same page written by hand in C++ with the engine's own
// escaping functions: what rendering these bytes costs at best, and the
// measure of the engine. Both pages are checked byte for byte before any
// figure is taken.
//
//   quotes_page_bench                 the benchmarks
//   quotes_page_bench --print         the page once, on standard output
//   quotes_page_bench --render N      N renders and nothing else, for counting
//   quotes_page_bench --by-hand N     instructions under a profiler

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_arena.hpp"
#include "html/detail/escapers.hpp"
#include "html/template.hpp"
#include "ruk/handlers/expiry_info.hpp"
#include "ruk/handlers/format_date.hpp"
#include "ruk/handlers/formatted_quote_row.hpp"
#include "ruk/handlers/quote_row.hpp"
#include "ruk/handlers/quotes_handler.hpp"
#include "ruk/templates/template_manager.hpp"

namespace {

using ruk::handlers::FormattedQuoteRow;

// Builds a fixed set of quotes, renders them through the template engine and through hand-written
// C++, and times both, along with the formatting of raw rows into display records. Quote() makes
// the records, MakeListings() sorts them into two lists, and RenderPage() and
// HandWrittenPage::Render() each append the whole page to a buffer that the caller clears between
// renders. The parsed templates are shared state, loaded once on first use; the hand-written page
// needs them too, as it cuts its frame out of an engine render. main() compares the two outputs
// first, which also keeps template loading out of the timings.
constexpr int kQuotes = 100;
constexpr std::string_view kPage = "quotes/index.html";

// A fixed "today", so that every run prints the same page.
constexpr std::chrono::sys_days kToday{std::chrono::year{2025} / 6 / 2};

// A day's date as the service formats it.
std::string Rfc3339Day(std::chrono::sys_days day) {
  // The day becomes a time at midnight before it is formatted, so 90 days before kToday gives text
  // beginning "2025-03-04".
  return ruk::handlers::formatDate(base::DateTime(base::DateTime::Micros(day)));
}

// The display record of quote `seq`, its text kept in `text`.
FormattedQuoteRow Quote(int seq, base::TextArena& text) {
  // Integer division spreads the quotes evenly over both listing windows: seq 1 gives 7 - 0 = 7,
  // seq 11 gives 7 - 7 = 0, seq 12 gives 7 - 8 = -1 and seq 100 gives 7 - 67 = -60.
  const std::int64_t days_until = 7 - seq * 67 / 100;
  const bool reminded = seq % 3 == 0;
  static constexpr std::string_view kReminders[] = {"First Reminder", "Second Reminder",
                                                    "Final Reminder"};
  // This buffer ends with the call, so the wording made with it is copied into the arena before
  // the record is returned.
  ruk::handlers::WordingBuffer wording;
  return FormattedQuoteRow{
      .ID = 1000 + seq,
      .Username = text.Copy(fmt::format("User{}", 1 + seq % 5)),
      .EnquiryID = seq,
      .EnquiryRef = text.Copy(fmt::format("ENQ-{} Centrifugal pumps & <seals>", 4000 + seq)),
      .CustomerName = text.Copy(fmt::format("Contact{} Surname{}", seq, seq)),
      .CustomerEmail = text.Copy(fmt::format("contact{}@customer{}.example", seq, seq)),
      .DateIssued = text.Copy(Rfc3339Day(kToday - std::chrono::days{90})),
      .ValidUntil = text.Copy(Rfc3339Day(kToday + std::chrono::days{days_until})),
      .ValidUntilRelative = text.Copy(ruk::handlers::ExpiryWording(days_until, wording)),
      .DaysUntilExpiry = days_until,
      .DaysSinceExpiry = -days_until,
      .LatestReminderSent = reminded ? text.Copy(Rfc3339Day(kToday - std::chrono::days{1})) : "",
      .LatestReminderType = reminded ? kReminders[seq % 3] : "No Reminder",
  };
}

// The records show text held in the arena, so the two are kept together and the arena must live as
// long as the rows are used. A default Listings stands for a page with no quotes.
struct Listings {
  base::TextArena text;                     // what the records show
  std::vector<FormattedQuoteRow> expiring;  // soonest first
  std::vector<FormattedQuoteRow> expired;   // most recently expired first
};

// Splits the quotes by the sign of their days left. As seq rises the days left never increase, so
// appending in seq order already gives both lists their order without a sort.
Listings MakeListings() {
  Listings listings;
  for (int seq = 1; seq <= kQuotes; ++seq) {
    // A quote that ends today (0 days, seq 11) still counts as expiring, which puts 11 quotes in
    // the first list and 89 in the second.
    FormattedQuoteRow row = Quote(seq, listings.text);
    (row.DaysUntilExpiry >= 0 ? listings.expiring : listings.expired).push_back(std::move(row));
  }
  return listings;
}

// Without templates there is nothing to measure, so a load failure prints its message and ends the
// process; callers never see an error.
ruk::templates::TemplateManager LoadPages() {
  auto loaded = ruk::templates::NewTemplateManager(RUK_BENCH_PAGE_TEMPLATES);
  if (!loaded) {
    std::fprintf(stderr, "%s\n", loaded.error().message().c_str());
    std::exit(1);
  }
  return std::move(*loaded);
}

// The function-local static loads the templates on the first call and returns the same manager
// afterwards. Whoever calls first pays for the loading.
const ruk::templates::TemplateManager& Pages() {
  static const ruk::templates::TemplateManager pages = LoadPages();
  return pages;
}

// One page, as the handler produces it: the data from the display records,
// then the template run.
bool RenderPage(const Listings& listings, html::StringWriter& out) {
  // `out` is not cleared here, so a caller that reuses a writer must clear it before each render.
  const ruk::templates::TemplateManager& pages = Pages();
  const html::Value data = ruk::handlers::QuotesPageData(listings.expiring, listings.expired);
  if (auto rendered = pages.Render(out, kPage, data); !rendered) {
    std::fprintf(stderr, "%s\n", rendered.error().message().c_str());
    return false;
  }
  return true;
}

// The page written by hand: the fixed frame around the listings (layout,
// styles, header, footer), taken once from the engine's page with no
// quotes, then everything that depends on the data as the templates write
// it, escaped by the same functions for the same places.
class HandWrittenPage {
 public:
  // Renders an empty page with the engine and keeps what lies before the first start marker and
  // after the last end marker. The markers themselves are left out of both parts, because Render()
  // writes them.
  HandWrittenPage() {
    html::StringWriter empty;
    if (!RenderPage(Listings{}, empty)) std::exit(1);
    const std::string& page = empty.text();
    const std::size_t start = page.find(kContentStart);
    // Searched from the back because both listing sections close with this text; the first match
    // would leave the second section inside the frame.
    const std::size_t end = page.rfind(kContentEnd);
    if (start == std::string::npos || end == std::string::npos) {
      std::fprintf(stderr, "by hand: the page's frame has changed\n");
      std::exit(1);
    }
    before_ = page.substr(0, start);
    after_ = page.substr(end + kContentEnd.size());
    attribute_.Add(html::detail::Escaper::kAttrQuoted);
    // An address in an href needs both steps: it is normalized as a URL first and then escaped for
    // the quoted attribute around it.
    url_attribute_.Add(html::detail::Escaper::kUrlNormalize);
    url_attribute_.Add(html::detail::Escaper::kAttrQuoted);
  }

  // Appends one page to `out` without clearing it. The order and the white space of the pieces
  // must follow the templates exactly, or SamePages() fails.
  void Render(const Listings& listings, std::string& out) {
    const std::size_t soon = listings.expiring.size();
    const std::size_t expired = listings.expired.size();
    out += before_;
    out += kContentStart;
    // The line breaks and indentation inside these raw literals are page content, so reformatting
    // them changes the output.
    out += R"(
  <h1>Outstanding quotes</h1>
  <p class="lede">Quotes whose validity ends within the next 7 days, and quotes that lapsed in the last 60 days.</p>
  <ul class="summary">
    <li><a href="#expiring-soon"><strong>)";
    Number(soon, out);
    out += R"(</strong> expiring soon</a></li>
    <li><a href="#recently-expired"><strong>)";
    Number(expired, out);
    out += R"(</strong> recently expired</a></li>
  </ul>
</div>

<section class="quote-list" id="expiring-soon" aria-labelledby="expiring-soon-heading">
  <h2 id="expiring-soon-heading">Expiring within 7 days <span class="count">()";
    // The literal above ends in an opening parenthesis that belongs to the page; the `)"` after it
    // only closes the raw string. The matching parenthesis comes with the next append, giving
    // "(11)" for the first list.
    Number(soon, out);
    out += ")</span></h2>";
    List(listings.expiring, "expiring-soon", "Soonest first.",
         "No quotes expire in the next 7 days.", out);
    out += R"(
</section>

<section class="quote-list" id="recently-expired" aria-labelledby="recently-expired-heading">
  <h2 id="recently-expired-heading">Expired in the last 60 days <span class="count">()";
    Number(expired, out);
    out += ")</span></h2>";
    List(listings.expired, "recently-expired", "Most recently expired first.",
         "No quotes expired in the last 60 days.", out);
    // Closes the second section: the constructor cut this marker off the front of after_.
    out += kContentEnd;
    out += after_;
  }

 private:
  static constexpr std::string_view kContentStart = R"(<div class="page-head">)";
  static constexpr std::string_view kContentEnd = "\n</section>";

  static void Number(std::size_t n, std::string& out) {
    // A 64-bit number has at most 20 decimal digits, so to_chars cannot run out of room and its
    // error code needs no check. It writes no terminating null, hence the append by range.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
  }

  void Attribute(std::string_view text, std::string& out) {
    html::detail::AppendChain(attribute_, html::Value::Borrowed(text), buffers_, out);
  }

  // Writes what follows a section's heading: the `none` sentence alone for an empty list,
  // otherwise the order hint and the table.
  void List(const std::vector<FormattedQuoteRow>& rows, std::string_view id, std::string_view order,
            std::string_view none, std::string& out) {
    if (rows.empty()) {
      out += "\n  <p class=\"empty-list\">";
      out += none;
      out += "</p>";
      return;
    }
    out += "\n  <p class=\"hint\" id=\"";
    out += id;
    out += "-order\">";
    out += order;
    out +=
        "</p>\n  <div class=\"table-scroll\">\n    <table class=\"quotes\" role=\"table\" "
        "aria-labelledby=\"";
    // The ids are built from `id` so that they meet: "expiring-soon" refers to
    // "expiring-soon-heading", which Render() puts on the h2, and to "expiring-soon-order", the
    // hint written just above.
    out += id;
    out += "-heading\" aria-describedby=\"";
    out += id;
    out += R"(-order">
      <thead role="rowgroup">
        <tr role="row">
          <th scope="col" role="columnheader">Quote</th>
          <th scope="col" role="columnheader">Customer</th>
          <th scope="col" role="columnheader">Owner</th>
          <th scope="col" role="columnheader">Issued</th>
          <th scope="col" role="columnheader">Valid until</th>
          <th scope="col" role="columnheader">Latest reminder</th>
        </tr>
      </thead>
      <tbody role="rowgroup">)";
    for (const FormattedQuoteRow& row : rows) Row(row, out);
    out += "\n      </tbody>\n    </table>\n  </div>";
  }

  // Appends one table row. Empty fields get a fixed phrase in place of their text, and the text
  // from the record is escaped for the spot it lands in.
  void Row(const FormattedQuoteRow& row, std::string& out) {
    out += R"(
        <tr role="row">
          <th scope="row" role="rowheader" data-label="Quote">
            <span class="line ref">)";
    if (!row.EnquiryRef.empty()) {
      html::detail::EscapeHtml(row.EnquiryRef, out);
    } else {
      out += "No reference";
    }
    out += R"(</span>
            <span class="sub">Quote no. )";
    // Number() takes an unsigned value, so the cast relies on IDs not being negative; here they
    // run from 1001 to 1100.
    Number(static_cast<std::size_t>(row.ID), out);
    out += R"(</span>
          </th>
          <td role="cell" data-label="Customer">)";
    if (!row.CustomerName.empty()) {
      out += "\n            <span class=\"line\">";
      html::detail::EscapeHtml(row.CustomerName, out);
      out += "</span>";
    } else {
      out += "\n            <span class=\"line muted\">No contact name</span>";
    }
    if (!row.CustomerEmail.empty()) {
      out += "\n            <a class=\"sub\" href=\"mailto:";
      // The same address is written twice with different escaping: as a URL in an attribute here,
      // and as plain HTML text below.
      html::detail::AppendChain(url_attribute_, html::Value::Borrowed(row.CustomerEmail), buffers_,
                                out);
      out += "\">";
      html::detail::EscapeHtml(row.CustomerEmail, out);
      out += "</a>";
    } else {
      out += "\n            <span class=\"sub\">No e-mail address</span>";
    }
    out += R"(
          </td>
          <td role="cell" data-label="Owner">)";
    if (!row.Username.empty()) {
      html::detail::EscapeHtml(row.Username, out);
    } else {
      out += R"(<span class="muted">Unassigned</span>)";
    }
    out += R"(</td>
          <td role="cell" data-label="Issued">)";
    Date(row.DateIssued, out);
    out += R"(</td>
          <td role="cell" data-label="Valid until">
            <span class="line">)";
    Date(row.ValidUntil, out);
    out += R"(</span>
            <span class="badge badge--)";
    // Urgency() returns one of four fixed class names, so this needs no escaping.
    out += Urgency(row.DaysUntilExpiry);
    out += R"(">)";
    html::detail::EscapeHtml(row.ValidUntilRelative, out);
    out += R"(</span>
          </td>
          <td role="cell" data-label="Latest reminder">
            <span class="line)";
    // The class attribute is still open at this point, so a quote with no reminder date ends up
    // with "line muted".
    if (row.LatestReminderSent.empty()) out += " muted";
    out += R"(">)";
    if (!row.LatestReminderType.empty()) {
      html::detail::EscapeHtml(row.LatestReminderType, out);
    } else {
      out += "Unknown reminder";
    }
    out += "</span>";
    if (!row.LatestReminderSent.empty()) {
      out += "\n            <span class=\"sub\">sent ";
      Date(row.LatestReminderSent, out);
      out += "</span>";
    }
    out += "\n          </td>\n        </tr>";
  }

  // "2024-03-15T00:00:00Z" as <time datetime="2024-03-15">15/03/2024</time>.
  void Date(std::string_view date, std::string& out) {
    // Ten characters are enough for the year at 0, the month at 5 and the day at 8, so the substr
    // calls stay in range. Only the length is tested; shorter text is shown as it stands, escaped,
    // and empty text gets a phrase.
    if (date.size() >= 10) {
      out += R"(<time datetime=")";
      Attribute(date.substr(0, 10), out);
      out += R"(">)";
      html::detail::EscapeHtml(date.substr(8, 2), out);
      out += '/';
      html::detail::EscapeHtml(date.substr(5, 2), out);
      out += '/';
      html::detail::EscapeHtml(date.substr(0, 4), out);
      out += "</time>";
    } else if (!date.empty()) {
      html::detail::EscapeHtml(date, out);
    } else {
      out += R"(<span class="muted">Not recorded</span>)";
    }
  }

  // The tests run from the lowest bound up, so each one relies on those before it: -1 is expired,
  // 0 and 1 are urgent, 2 and 3 are soon, and 4 or more is later.
  static std::string_view Urgency(std::int64_t days_until) {
    if (days_until < 0) return "expired";
    if (days_until <= 1) return "urgent";
    if (days_until <= 3) return "soon";
    return "later";
  }

  std::string before_;
  std::string after_;
  html::detail::EscapeChain attribute_;
  html::detail::EscapeChain url_attribute_;
  // Handed to every AppendChain call and reused from row to row, which is why Render() is not
  // const and one object should not render on two threads at once.
  html::detail::EscapeBuffers buffers_;
};

// Both ways of writing the page give the same bytes, or no figure is worth
// taking.
bool SamePages(const Listings& listings, HandWrittenPage& by_hand) {
  html::StringWriter engine;
  std::string hand;
  if (!RenderPage(listings, engine)) return false;
  by_hand.Render(listings, hand);
  if (engine.text() != hand) {
    std::fprintf(stderr, "the engine's and the hand-written pages differ\n");
    return false;
  }
  return true;
}

// Times building the page data and running the template. The records are made before the loop and
// are not part of the figure.
void BM_QuotesPage(benchmark::State& state) {
  const Listings listings = MakeListings();
  html::StringWriter out;
  for (auto _ : state) {
    out.Clear();
    if (!RenderPage(listings, out)) {
      state.SkipWithError("render failed");
      return;
    }
    // Makes the compiler treat the page as used, so that the work is not optimized away.
    benchmark::DoNotOptimize(out.text().data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["page_bytes"] = static_cast<double>(out.text().size());
}
BENCHMARK(BM_QuotesPage)->Unit(benchmark::kMicrosecond);

// The constructor's engine render happens before the loop, so only the hand-written appends are
// timed. Clearing the string rather than making a new one lets later rounds reuse its storage.
void BM_QuotesPageByHand(benchmark::State& state) {
  const Listings listings = MakeListings();
  HandWrittenPage by_hand;
  std::string out;
  for (auto _ : state) {
    out.clear();
    by_hand.Render(listings, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuotesPageByHand)->Unit(benchmark::kMicrosecond);

// The step before the template run: 100 listing rows, as the database
// delivers them, turned into display records.
void BM_QuoteRows(benchmark::State& state) {
  std::vector<ruk::db::GetExpiringSoonQuotesRow> rows;
  for (int seq = 1; seq <= kQuotes; ++seq) {
    const std::int64_t days_until = 7 - seq * 67 / 100;
    const bool reminded = seq % 3 == 0;
    // Dates follow the same arithmetic as Quote(), so rows already expired use this row type as
    // well. Names are raw here, such as "user2" and a contact name with spaces around it.
    rows.push_back(ruk::db::GetExpiringSoonQuotesRow{
        .DocumentID = 1000 + seq,
        .Username = fmt::format("user{}", 1 + seq % 5),
        .EnquiryID = seq,
        .EnquiryRef = fmt::format("ENQ-{} Centrifugal pumps & <seals>", 4000 + seq),
        .CustomerName = fmt::format(" Contact{} ", seq),
        .CustomerEmail = fmt::format("contact{}@customer{}.example", seq, seq),
        .DateIssued = base::DateTime(kToday - std::chrono::days{90}),
        .ValidUntil = base::DateTime(kToday + std::chrono::days{days_until}),
        .LatestReminderType = reminded ? 1 + seq % 3 : 0,
        .LatestReminderSentTime =
            base::DateTime(reminded ? kToday - std::chrono::days{1} : std::chrono::sys_days{}),
    });
  }
  // Ten in the morning of the fixed day, so the result does not depend on the clock.
  const base::DateTime now(kToday + std::chrono::hours{10});
  using Row = ruk::db::GetExpiringSoonQuotesRow;
  for (auto _ : state) {
    // As a listing makes them: viewing the rows, their own text in an arena.
    base::TextArena text;
    // Arena and vector are made anew each round, so their allocation and release are timed too.
    // The vector is declared after the arena and so is destroyed before the text its records show.
    std::vector<FormattedQuoteRow> formatted;
    formatted.reserve(rows.size());
    for (const Row& row : rows) {
      formatted.push_back(ruk::handlers::formatQuoteRow(
          ruk::handlers::QuoteRowWrapper<const Row&>(row), now, text));
    }
    benchmark::DoNotOptimize(formatted.data());
  }
  // Counts rows, not pages, so this rate is not comparable with the items per second of the two
  // page benchmarks.
  state.SetItemsProcessed(state.iterations() * kQuotes);
}
BENCHMARK(BM_QuoteRows)->Unit(benchmark::kMicrosecond);

// Loading the templates and making the records is a fixed cost in any count taken of this run;
// comparing two values of N separates it from the cost per page.
int RenderTimes(long times) {
  const Listings listings = MakeListings();
  html::StringWriter out;
  for (long i = 0; i < times; ++i) {
    out.Clear();
    if (!RenderPage(listings, out)) return 1;
  }
  return 0;
}

int RenderByHandTimes(long times) {
  const Listings listings = MakeListings();
  HandWrittenPage by_hand;
  std::string out;
  for (long i = 0; i < times; ++i) {
    out.clear();
    by_hand.Render(listings, out);
  }
  return 0;
}

}  // namespace

// The special modes match only with their exact number of arguments; anything else goes on to the
// benchmark library, which rejects flags it does not know.
int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--print") {
    const Listings listings = MakeListings();
    html::StringWriter out;
    if (!RenderPage(listings, out)) return 1;
    std::fwrite(out.text().data(), 1, out.text().size(), stdout);
    return 0;
  }
  if (argc == 3 && std::string_view(argv[1]) == "--render") {
    // Text that is not a number converts to 0, which renders nothing and exits with success.
    return RenderTimes(std::strtol(argv[2], nullptr, 10));
  }
  if (argc == 3 && std::string_view(argv[1]) == "--by-hand") {
    return RenderByHandTimes(std::strtol(argv[2], nullptr, 10));
  }
  {
    HandWrittenPage by_hand;
    // The full listings exercise the tables and the empty ones the "no quotes" sentences, so both
    // branches of List() are compared. A mismatch ends the run before any timing.
    if (!SamePages(MakeListings(), by_hand) || !SamePages(Listings{}, by_hand)) return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
