// What the engine writes today, kept as golden files (testing/golden.hpp):
// the hostile corpus in every context, every action and built-in over every
// kind of data, and the errors with their text and line.

#include "html/testing/golden.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "html/template.hpp"
#include "html/testing/hostile_corpus.hpp"

namespace html {
using namespace detail;
namespace {

namespace fs = std::filesystem;
using testing::GoldenCase;
using testing::Road;
const fs::path kGoldenDir = fs::path(RUK_SOURCE_DIR) / "src/platform/html/testing/golden";

// One template "t" with `data` (and `funcs`), as a golden case.
GoldenCase Case(std::string name, std::string text, Value data, FuncMap funcs = {}) {
  std::string shown = text;
  return {std::move(name), std::move(shown),
          [text = std::move(text), data = std::move(data), funcs = std::move(funcs)](Road road) {
            Set set("t", funcs);
            if (auto parsed = set.Parse("t", text); !parsed) {
              return "PARSE ERROR: " + parsed.error().message();
            }
            return testing::RunOneWay(set, "t", data, road);
          }};
}

TEST(GoldenTest, TheHostileCorpusInEveryContext) {
  std::vector<GoldenCase> cases;
  for (std::size_t c = 0; c < testing::kHostileContexts.size(); ++c) {
    for (std::size_t v = 0; v < testing::kHostileValues.size(); ++v) {
      cases.push_back(Case("context " + std::to_string(c) + ", value " + std::to_string(v),
                           std::string(testing::kHostileContexts[c]),
                           Value(std::string(testing::kHostileValues[v]))));
    }
  }
  for (std::size_t c = 0; c < testing::kScriptUrlContexts.size(); ++c) {
    cases.push_back(Case("script URL context " + std::to_string(c),
                         std::string(testing::kScriptUrlContexts[c]), Value("x")));
  }
  testing::CompareWithGolden(kGoldenDir / "hostile.txt", cases);
}

struct Row {
  std::string name;
  std::int64_t qty;
  bool urgent;
};
const FieldTable<Row> kRowFields("Row", {
                                            {"Name",
                                             [](const Row& r) {
                                               return Value::Borrowed(r.name);
                                             }},
                                            {"Qty",
                                             [](const Row& r) {
                                               return Value(r.qty);
                                             }},
                                            {"Urgent",
                                             [](const Row& r) {
                                               return Value(r.urgent);
                                             }},
                                        });

// Data of every kind, under names the templates read.
Value Data(const std::vector<Row>& rows) {
  return Value(Map{
      {"Text", Value("Ada & <Co>")},
      {"Empty", Value("")},
      {"Int", Value(std::int64_t{-42})},
      {"Uint", Value(std::uint64_t{42})},
      {"Float", Value(2.5)},
      {"True", Value(true)},
      {"False", Value(false)},
      {"Nil", Value()},
      {"Time", Value(base::DateTime::FromCivil(2026, 12, 18, 9, 5, 7))},
      {"List", Value(List{Value("a"), Value(std::int64_t{2}), Value("<c>")})},
      {"EmptyList", Value(List{})},
      {"Words", Value(List{Value("a"), Value("b"), Value("<c>"), Value("d")})},
      {"Map", Value(Map{{"b", Value(2)}, {"a", Value("<1>")}})},
      {"Rows", RecordRefs(std::span(rows), kRowFields)},
      {"Row", RecordRef(rows.front(), kRowFields)},
      {"Html", Value::Html("<b>trusted</b>")},
      {"Url", Value::Trusted(Trust::kUrl, "javascript:trusted()")},
      {"Js", Value::Trusted(Trust::kJs, "f(1)")},
      {"Css", Value::Trusted(Trust::kCss, "color: red")},
  });
}

TEST(GoldenTest, EveryActionAndBuiltInOverEveryKindOfData) {
  const std::vector<Row> rows = {{"Bilge <pumps>", 3, true}, {"Seals", 0, false}};
  const Value data = Data(rows);
  const FuncMap funcs = {{"upper",
                          [](std::span<const Value> args) -> base::Result<Value> {
                            std::string text = args.empty() ? "" : PrintForm(args[0]);
                            for (char& ch : text) ch = static_cast<char>(std::toupper(ch));
                            return Value(text);
                          }},
                         {"fail", [](std::span<const Value>) -> base::Result<Value> {
                            return base::Fail("the function failed");
                          }}};
  const std::vector<std::pair<std::string, std::string>> templates = {
      {"fields",
       "{{.Text}}|{{.Empty}}|{{.Int}}|{{.Uint}}|{{.Float}}|{{.True}}|{{.False}}|{{.Nil}}"},
      {"time", "{{.Time}}"},
      {"list and map", "{{.List}}|{{.EmptyList}}|{{.Map}}|{{.Map.a}}|{{.Map.missing}}"},
      {"records", "{{.Row.Name}}|{{.Row.Qty}}|{{.Row.Urgent}}|{{range .Rows}}[{{.Name}}]{{end}}"},
      {"record field missing", "{{.Row.Nope}}"},
      {"missing key", "<p>{{.Nope}}</p><p>{{.Nope.Deeper}}</p>"},
      {"nil data dot", "{{.}}"},
      {"trusted",
       "<div>{{.Html}}</div><a href=\"{{.Url}}\">x</a><script>{{.Js}}</script><p "
       "style=\"{{.Css}}\">x</p>"},
      {"if", "{{if .True}}yes{{end}}{{if .False}}no{{else if .Int}}int{{else}}none{{end}}"},
      {"with",
       "{{with .Map}}{{.a}}{{end}}{{with .Empty}}x{{else}}empty{{end}}{{with .Nil}}{{else with "
       ".Text}}{{.}}{{end}}"},
      {"range list", "{{range $i, $e := .List}}{{$i}}={{$e}};{{end}}"},
      {"range map", "{{range $k, $v := .Map}}{{$k}}={{$v}};{{end}}"},
      {"range int", "{{range 3}}{{.}}{{end}}"},
      {"range else", "{{range .EmptyList}}x{{else}}none{{end}}"},
      {"break continue",
       "{{range .Words}}{{if eq . \"<c>\"}}{{break}}{{end}}{{if eq . "
       "\"a\"}}{{continue}}{{end}}{{.}}{{end}}"},
      {"variables",
       "{{$x := .Int}}{{$x}}{{$x = 7}}{{$x}}{{range .List}}{{$x = .}}{{end}}{{$x}}{{$}}"},
      {"pipelines", "{{.Text | printf \"%s!\"}}|{{.Int | printf \"%d %s\" 1}}|{{(.Map).a}}"},
      {"define template block",
       "{{define \"x\"}}<i>{{.}}</i>{{end}}{{template \"x\" .Text}}{{block \"y\" "
       ".Int}}[{{.}}]{{end}}"},
      {"comparisons",
       "{{eq 1 1}}{{eq .Text \"x\" \"Ada & <Co>\"}}{{ne 1 2}}{{lt 1 2}}{{le 2 2}}{{gt .Uint "
       "1}}{{ge .Float 2.5}}"},
      {"mixed comparisons", "{{eq .Int -42}}{{lt .Int .Uint}}{{eq .Uint 42}}"},
      {"comparison of kinds", "{{lt .Text 1}}"},
      {"and or not", "{{and 1 .Empty 3}}|{{or .Empty .Nil \"x\"}}|{{not .True}}|{{and}}"},
      {"len index slice",
       "{{len .Text}}{{len .List}}{{len .Map}}{{index .List 2}}{{index .Map \"a\"}}{{slice .Text 1 "
       "4}}{{slice .List 1}}"},
      {"index out of range", "{{index .List 9}}"},
      {"slice out of range", "{{slice .Text 4 2}}"},
      {"print",
       "{{print 1 2 \"a\" \"b\" .Nil}}|{{println .Text}}|{{printf \"%q %v %5d %x\" .Text .List 7 "
       "255}}"},
      {"escapers", "{{html .Text}}|{{js .Text}}|{{urlquery .Text \"a b\"}}"},
      {"functions", "{{upper .Text}}|{{.Text | upper}}"},
      {"function fails", "<p>before</p>{{fail}}<p>after</p>"},
      {"wrong argument count", "{{len}}"},
      {"call of nil", "{{.Nil.x}}"},
      {"trim", "a  {{- .Int -}}  b {{/* comment */}} c"},
      {"literals", "{{\"text\\n\"}}{{`raw`}}{{42}}{{0x1F}}{{1.5e3}}{{true}}{{nil}}"},
      {"in attributes", "<a href=\"/q?x={{.Text}}&y={{.List}}\" title={{.Text}}>{{.Text}}</a>"},
      {"in script", "<script>var a = {{.}}; var b = \"{{.Text}}\"; var c = {{.Rows}};</script>"},
      {"in style", "<style>p { color: {{.Text}}; }</style>"},
      {"error line", "line 1\n{{.Text}}\n{{index .List 9}}"},
      {"error in define", "{{define \"x\"}}\n\n{{index . 9}}{{end}}{{template \"x\" .List}}"},
  };
  std::vector<GoldenCase> cases;
  for (const auto& [name, text] : templates) {
    cases.push_back(Case(name, text, data, funcs));
    cases.push_back(Case(name + " (nil data)", text, Value(), funcs));
  }
  testing::CompareWithGolden(kGoldenDir / "actions.txt", cases);
}

}  // namespace
}  // namespace html
