// Renders a page of 1,000 rows, five fields each (several needing escaping,
// one URL query value, one formatted number), the same page that
// jinja_page.py renders; bench/templates/run shows both side by side.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "html/template.hpp"

namespace {

// Times one parsed template over the same rows supplied in two forms: as maps built row by row,
// and as records that read the C++ structs through a field table. Each benchmark makes its rows,
// wraps them with MapRows() or RecordRows(), and hands the result to the shared Render() loop.
// Parsing and data building come before the loop, so only template execution is timed. The rows
// must outlive the render, because records refer to them.
constexpr int kRows = 1000;

struct CustomerRow {
  std::int64_t id;
  std::string name;
  std::string email;
  double amount;
  std::string notes;
  bool overdue;
};

// The values depend only on the index, so every run gets the same page. Row 9 is "Customer 9 <2> &
// Co" with amount 11.25 and is overdue, since 9 is divisible by 3. A change here must be matched
// in jinja_page.py for the comparison to hold.
std::vector<CustomerRow> MakeRows() {
  std::vector<CustomerRow> rows;
  rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    rows.push_back({i, "Customer " + std::to_string(i) + " <" + std::to_string(i % 7) + "> & Co",
                    "user" + std::to_string(i) + "@example.com", i * 1.25,
                    "Note with \"quotes\" & <tags> #" + std::to_string(i), i % 3 == 0});
  }
  return rows;
}

// Ties each field name a template can use to a function that reads it from the struct. The names
// must stay the same as the keys in MapRows(), because one template serves both forms.
const html::FieldTable<CustomerRow> kRowFields("CustomerRow",
                                               {
                                                   {"ID",
                                                    [](const CustomerRow& r) {
                                                      return html::Value(r.id);
                                                    }},
                                                   {"Name",
                                                    [](const CustomerRow& r) {
                                                      // Borrowed text points into the row's own string, so
                                                      // the row must neither change nor move while the
                                                      // page is rendered.
                                                      return html::Value::Borrowed(r.name);
                                                    }},
                                                   {"Email",
                                                    [](const CustomerRow& r) {
                                                      return html::Value::Borrowed(r.email);
                                                    }},
                                                   {"Amount",
                                                    [](const CustomerRow& r) {
                                                      return html::Value(r.amount);
                                                    }},
                                                   {"Notes",
                                                    [](const CustomerRow& r) {
                                                      return html::Value::Borrowed(r.notes);
                                                    }},
                                                   {"Overdue",
                                                    [](const CustomerRow& r) {
                                                      return html::Value(r.overdue);
                                                    }},
                                               });

// Both forms of rows pass through here, so they share the same title and top-level names. The
// title holds characters that need escaping as well.
html::Value PageData(html::List rows) {
  return html::Map{{"Title", "Quotes & <Orders>"}, {"Rows", std::move(rows)}};
}

// Rows as maps, as data decoded from elsewhere would arrive.
html::Value MapRows(const std::vector<CustomerRow>& rows) {
  html::List list;
  list.reserve(rows.size());
  for (const CustomerRow& r : rows) {
    list.emplace_back(html::Map{{"ID", r.id},
                                {"Name", r.name},
                                {"Email", r.email},
                                {"Amount", r.amount},
                                {"Notes", r.notes},
                                {"Overdue", r.overdue}});
  }
  return PageData(std::move(list));
}

// Rows as records over the caller's structs: nothing is copied.
html::Value RecordRows(const std::vector<CustomerRow>& rows) {
  html::List list;
  list.reserve(rows.size());
  // Each record refers to an element of `rows` and to the table, so the caller's vector must stay
  // alive and must not reallocate while the value is in use.
  for (const CustomerRow& r : rows) list.push_back(html::RecordRef(r, kRowFields));
  return PageData(std::move(list));
}

html::Set LoadPage() {
  html::Set set("page.html");
  // The directory macro has to be a string literal, as it is joined with the file name at compile
  // time.
  if (auto parsed = set.ParseFile(RUK_BENCH_TEMPLATE_DIR "/page.html"); !parsed) {
    std::fprintf(stderr, "%s\n", parsed.error().message().c_str());
    std::abort();
  }
  return set;
}

// Runs the template over data that is already built. The writer is cleared each round, so the byte
// count is that of a single page.
void Render(benchmark::State& state, const html::Value& data) {
  const html::Set set = LoadPage();
  html::StringWriter out;
  std::size_t bytes = 0;
  for (auto _ : state) {
    out.Clear();
    if (auto run = set.Execute(out, data); !run) {
      state.SkipWithError(run.error().message().c_str());
      return;
    }
    bytes = out.text().size();
    benchmark::DoNotOptimize(out.text().data());
  }
  // Counts rows, so the rate shown is rows per second: 1,000 for each page.
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["page_bytes"] = static_cast<double>(bytes);
}

void BM_PageOfMaps(benchmark::State& state) {
  const std::vector<CustomerRow> rows = MakeRows();
  Render(state, MapRows(rows));
}
BENCHMARK(BM_PageOfMaps)->Unit(benchmark::kMicrosecond);

// `rows` is a named local so that the structs last until Render() returns; the records hold no
// text of their own.
void BM_PageOfRecords(benchmark::State& state) {
  const std::vector<CustomerRow> rows = MakeRows();
  Render(state, RecordRows(rows));
}
BENCHMARK(BM_PageOfRecords)->Unit(benchmark::kMicrosecond);

}  // namespace

// Supplies main(), which reads the benchmark flags and runs both registered benchmarks.
BENCHMARK_MAIN();
