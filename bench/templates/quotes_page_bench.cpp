// Renders the real outstanding-quotes page (layout, partials and the page's
// own templates) with 100 listed quotes, a third of them with reminders, as
// bench/page/data.sql lays them out, from the display records to the last
// byte: every render includes building the page data, as in the service.
//
//   quotes_page_bench                 the benchmark
//   quotes_page_bench --print         the page once, on standard output
//   quotes_page_bench --render N      N renders and nothing else, for counting
//                                     instructions under a profiler

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "html/template.hpp"
#include "ruk/handlers/formatted_quote_row.hpp"
#include "ruk/handlers/quote_row.hpp"
#include "ruk/handlers/quotes_handler.hpp"
#include "ruk/templates/template_manager.hpp"

namespace {

using ruk::handlers::FormattedQuoteRow;

constexpr int kQuotes = 100;
constexpr std::string_view kPage = "quotes/index.html";

// A fixed "today", so that every run prints the same page.
constexpr std::chrono::sys_days kToday{std::chrono::year{2025} / 6 / 2};

std::string Rfc3339Day(std::chrono::sys_days day) {
  const std::chrono::year_month_day ymd{day};
  return fmt::format("{:04}-{:02}-{:02}T00:00:00Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

std::string Relative(std::int64_t days_until) {
  if (days_until == 0) return "expires today";
  if (days_until == 1) return "expires tomorrow";
  if (days_until > 1) return fmt::format("expires in {} days", days_until);
  if (days_until == -1) return "expired yesterday";
  return fmt::format("expired {} days ago", -days_until);
}

FormattedQuoteRow Quote(int seq) {
  const std::int64_t days_until = 7 - seq * 67 / 100;
  const bool reminded = seq % 3 == 0;
  static constexpr std::string_view kReminders[] = {"First Reminder", "Second Reminder",
                                                    "Final Reminder"};
  return FormattedQuoteRow{
      .ID = 1000 + seq,
      .Username = fmt::format("User{}", 1 + seq % 5),
      .EnquiryID = seq,
      .EnquiryRef = fmt::format("ENQ-{} Centrifugal pumps & <seals>", 4000 + seq),
      .CustomerName = fmt::format("Contact{} Surname{}", seq, seq),
      .CustomerEmail = fmt::format("contact{}@customer{}.example", seq, seq),
      .DateIssued = Rfc3339Day(kToday - std::chrono::days{90}),
      .ValidUntil = Rfc3339Day(kToday + std::chrono::days{days_until}),
      .ValidUntilRelative = Relative(days_until),
      .DaysUntilExpiry = days_until,
      .DaysSinceExpiry = -days_until,
      .LatestReminderSent = reminded ? Rfc3339Day(kToday - std::chrono::days{1}) : "",
      .LatestReminderType = std::string(reminded ? kReminders[seq % 3] : "No Reminder"),
  };
}

struct Listings {
  std::vector<FormattedQuoteRow> expiring;  // soonest first
  std::vector<FormattedQuoteRow> expired;   // most recently expired first
};

Listings MakeListings() {
  Listings listings;
  for (int seq = 1; seq <= kQuotes; ++seq) {
    FormattedQuoteRow row = Quote(seq);
    (row.DaysUntilExpiry >= 0 ? listings.expiring : listings.expired).push_back(std::move(row));
  }
  return listings;
}

const ruk::templates::TemplateManager& Pages() {
  static const ruk::templates::TemplateManager pages = [] {
    auto loaded = ruk::templates::NewTemplateManager(RUK_BENCH_PAGE_TEMPLATES);
    if (!loaded) {
      std::fprintf(stderr, "%s\n", loaded.error().message().c_str());
      std::exit(1);
    }
    return std::move(*loaded);
  }();
  return pages;
}

// One page, as the handler produces it: the data from the display records,
// then the template run.
bool RenderPage(const Listings& listings, html::StringWriter& out) {
  const html::Value data = ruk::handlers::QuotesPageData(listings.expiring, listings.expired);
  if (auto rendered = Pages().Render(out, kPage, data); !rendered) {
    std::fprintf(stderr, "%s\n", rendered.error().message().c_str());
    return false;
  }
  return true;
}

void BM_QuotesPage(benchmark::State& state) {
  const Listings listings = MakeListings();
  html::StringWriter out;
  for (auto _ : state) {
    out.Clear();
    if (!RenderPage(listings, out)) {
      state.SkipWithError("render failed");
      return;
    }
    benchmark::DoNotOptimize(out.text().data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["page_bytes"] = static_cast<double>(out.text().size());
}
BENCHMARK(BM_QuotesPage)->Unit(benchmark::kMicrosecond);

// The step before the template run: 100 listing rows, as the database
// delivers them, turned into display records.
void BM_QuoteRows(benchmark::State& state) {
  std::vector<ruk::db::GetExpiringSoonQuotesRow> rows;
  for (int seq = 1; seq <= kQuotes; ++seq) {
    const std::int64_t days_until = 7 - seq * 67 / 100;
    const bool reminded = seq % 3 == 0;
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
  const base::DateTime now(kToday + std::chrono::hours{10});
  for (auto _ : state) {
    std::vector<FormattedQuoteRow> formatted;
    formatted.reserve(rows.size());
    for (const auto& row : rows) {
      formatted.push_back(ruk::handlers::formatQuoteRow(ruk::handlers::QuoteRowWrapper(row), now));
    }
    benchmark::DoNotOptimize(formatted.data());
  }
  state.SetItemsProcessed(state.iterations() * kQuotes);
}
BENCHMARK(BM_QuoteRows)->Unit(benchmark::kMicrosecond);

int RenderTimes(long times) {
  const Listings listings = MakeListings();
  html::StringWriter out;
  for (long i = 0; i < times; ++i) {
    out.Clear();
    if (!RenderPage(listings, out)) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--print") {
    const Listings listings = MakeListings();
    html::StringWriter out;
    if (!RenderPage(listings, out)) return 1;
    std::fwrite(out.text().data(), 1, out.text().size(), stdout);
    return 0;
  }
  if (argc == 3 && std::string_view(argv[1]) == "--render") {
    return RenderTimes(std::strtol(argv[2], nullptr, 10));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
