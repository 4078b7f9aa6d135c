// What the engine writes today, kept as golden files (testing/golden.hpp):
// the hostile corpus in every context, every action and built-in over every
// kind of data, and the errors with their text and line.

#include "html/testing/golden.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "html/template.hpp"
#include "html/testing/hostile_corpus.hpp"

namespace html {
using namespace detail;
namespace {

namespace fs = std::filesystem;
using testing::GoldenCase;
using testing::Road;
// Starts from RUK_SOURCE_DIR, not from the directory the test runs in, so the golden files are
// those kept beside the sources.
const fs::path kGoldenDir = fs::path(RUK_SOURCE_DIR) / "src/platform/html/testing/golden";

// One template "t" with `data` (and `funcs`), as a golden case.
GoldenCase Case(std::string name, std::string text, Value data, FuncMap funcs = {}) {
  // Copied before the text is moved into the function below: the case keeps one copy to show and
  // the function keeps the other to parse.
  std::string shown = text;
  // The function holds its own text, data and function map, because it is called after this
  // function has returned. Records that the data merely refers to are not held by it, so the
  // caller must keep them alive until the comparison is over.
  return {std::move(name), std::move(shown),
          [text = std::move(text), data = std::move(data), funcs = std::move(funcs)](Road road) {
            // A new set for each call, so nothing parsed or run on one road is left over for the
            // next.
            Set set("t", funcs);
            // A template that does not parse is a result like any other: its message becomes the
            // text to compare, so parse errors are pinned in the golden files too and do not stop
            // the test.
            if (auto parsed = set.Parse("t", text); !parsed) {
              return "PARSE ERROR: " + parsed.error().message();
            }
            return testing::RunOneWay(set, "t", data, road);
          }};
}

// Pairs each context with each value, one case per pair, so the number of cases is the product of
// the two list sizes and a new context adds as many cases as there are values.
TEST(GoldenTest, TheHostileCorpusInEveryContext) {
  std::vector<GoldenCase> cases;
  for (std::size_t c = 0; c < testing::kHostileContexts.size(); ++c) {
    for (std::size_t v = 0; v < testing::kHostileValues.size(); ++v) {
      // The name is made from positions in the two lists. An entry put in the middle of a list
      // renames the cases after it; one added at the end leaves the present names as they are.
      cases.push_back(Case("context " + std::to_string(c) + ", value " + std::to_string(v),
                           std::string(testing::kHostileContexts[c]),
                           Value(std::string(testing::kHostileValues[v]))));
    }
  }
  // These contexts are run with the plain value "x" alone, not with the hostile values, and follow
  // the others in the same golden file.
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
// Ties the names that templates use to the functions that read them from a Row. A name without an
// entry here, such as Nope in the "record field missing" template, has no reader.
const FieldTable<Row> kRowFields("Row", {
                                            {"Name",
                                             [](const Row& r) {
                                               // The name is handed out as a borrowed value, so the
                                               // Row has to stay alive and unchanged while a value
                                               // read from it is in use.
                                               return Value::Borrowed(r.name);
                                             }},
                                            {"Qty",
                                             [](const Row& r) {
                                               // Numbers and bools are made into a new value at
                                               // each read, so unlike the name they do not depend
                                               // on the Row afterwards.
                                               return Value(r.qty);
                                             }},
                                            {"Urgent",
                                             [](const Row& r) {
                                               return Value(r.urgent);
                                             }},
                                        });

// Data of every kind, under names the templates read.
Value Data(const std::vector<Row>& rows) {
  // Rows and Row refer to the caller's vector, which must not be empty, because front() is read,
  // and must neither grow nor go away while the result is used. Integers are given as signed and
  // unsigned 64-bit on purpose of kind: Int and Uint let the templates compare the two. Map lists
  // "b" before "a", so the output of ranging over it shows which order the engine goes by.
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
  // Declared before the data and the cases, and so destroyed after them: the data refers to these
  // rows. The second row has a zero quantity and a false flag, the first has markup in its name.
  const std::vector<Row> rows = {{"Bilge <pumps>", 3, true}, {"Seals", 0, false}};
  const Value data = Data(rows);
  const FuncMap funcs = {{"upper",
                          [](std::span<const Value> args) -> base::Result<Value> {
                            // Takes the text form of the first argument, so a number works as well
                            // as text, and a call without arguments gives an empty result instead
                            // of reading past the span.
                            std::string text = args.empty() ? "" : PrintForm(args[0]);
                            for (char& ch : text) ch = static_cast<char>(std::toupper(ch));
                            return Value(text);
                          }},
                         {"fail", [](std::span<const Value>) -> base::Result<Value> {
                            // Fails through the returned result, without an exception. The
                            // template that calls it has a paragraph before and after the call, so
                            // the error falls in the middle of a page.
                            return base::Fail("the function failed");
                          }}};
  // The first of each pair names the case, the second is the whole template. An error belongs to
  // the template as a whole, so the actions expected to fail mostly have a row to themselves,
  // where they cannot hide the output of others. In "break continue" the words are a, b, <c> and
  // d: "a" is skipped, "b" is printed and "<c>" ends the loop before "d". The two "error" rows at
  // the end put the failing action on a later line, so that the line number in the message can be
  // told from 1.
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
  // Each template becomes two cases, first with the full data and then with nil as dot. "nil data
  // dot" therefore prints the whole data map in its first case and meets nil just in the second.
  for (const auto& [name, text] : templates) {
    cases.push_back(Case(name, text, data, funcs));
    // The suffix keeps the two names of a pair distinct within the one golden file.
    cases.push_back(Case(name + " (nil data)", text, Value(), funcs));
  }
  testing::CompareWithGolden(kGoldenDir / "actions.txt", cases);
}

// Records of two shapes read by the same actions in turn, and pipelines of
// every shape the compile step makes, with where each meets an error.
struct Item {
  std::string name;
  std::int64_t qty;
  // Held as text, not as a time value, so that templates can cut it by position: characters 0 to
  // 10 of "2024-03-15T00:00:00Z" are "2024-03-15", and those from 8 on are "15T00:00:00Z". An
  // empty string counts as false in a condition.
  std::string date;
};

// Name comes first here and Date third; the order matters to the test, as kOtherFields lists the
// same two names at other positions.
const FieldTable<Item> kItemFields("Item", {
                                               {"Name",
                                                [](const Item& i) {
                                                  return Value::Borrowed(i.name);
                                                }},
                                               {"Qty",
                                                [](const Item& i) {
                                                  return Value(i.qty);
                                                }},
                                               {"Date",
                                                [](const Item& i) {
                                                  return Value::Borrowed(i.date);
                                                }},
                                           });

// A second record type with some of the same field names at other
// positions, so that a field remembered for one shape is not read from the
// other.
struct Other {
  // There is no quantity in this type, so the template that prints Qty for each of the Items meets
  // a record without that field at the third one.
  std::string date;
  std::string name;
};

// Date is at position 0, where kItemFields has Name. An engine that reused the position found for
// an Item would print the date "2025-01-02" where the name "other "one"" belongs.
const FieldTable<Other> kOtherFields("Other", {
                                                  {"Date",
                                                   [](const Other& o) {
                                                     return Value::Borrowed(o.date);
                                                   }},
                                                  {"Name",
                                                   [](const Other& o) {
                                                     return Value::Borrowed(o.name);
                                                   }},
                                              });

// These records have static lifetime, because ShapesData returns values that refer to them after
// it has ended. The first name has nine characters, so cutting it from 2 to 30 asks for more than
// there is; the second record has a zero quantity and an empty date, which take the false branch
// of a condition.
const Item kItems[] = {{"bolt <M8>", 4, "2024-03-15T00:00:00Z"}, {"nut & washer", 0, ""}};
// The date has exactly 10 characters, so it just passes the "ge (len .Date) 10" test, and the
// quotes in the name need escaping inside an attribute.
const Other kOther{"2025-01-02", "other \"one\""};

// Builds a new map at each call, while the records behind Items and First stay the same static
// objects. Items puts two records of one shape before one of the other, so a single action in a
// loop meets the change of shape on its third pass. Shared is the exception in ownership: its
// record is held through a shared pointer and lives as long as the value does. The é in Text takes
// two bytes in UTF-8, at offsets 1 and 2, so the slices of Text show how bounds are counted.
Value ShapesData() {
  return Map{
      {"Items", List{RecordRef(kItems[0], kItemFields), RecordRef(kItems[1], kItemFields),
                     RecordRef(kOther, kOtherFields)}},
      {"First", RecordRef(kItems[0], kItemFields)},
      {"Shared", RecordOf(std::make_shared<const Item>(Item{"shared", 9, "x"}), kItemFields)},
      {"Map", Map{{"a", 1}, {"b", "two"}, {"Inner", Map{{"Deep", "d<e>ep"}}}}},
      {"Words", List{"x", "y", "z"}},
      {"Text", "héllo <world>"},
      {"Count", 3},
      {"Uint", std::uint64_t{7}},
      {"Float", 2.5},
      {"Nil", nullptr},
      {"True", true},
      {"Empty", ""},
  };
}

TEST(GoldenTest, PipelinesOfEveryShape) {
  // Each entry is a complete template with its own variables and definitions, so "d" can be
  // defined anew in several of them. Where a template assigns inside a loop and prints afterwards,
  // the last assignment counts: with the dates of the three Items, the middle one empty and
  // skipped by "with", $v ends as "2025-01-02". Several templates place an operand that would fail
  // behind one that already decides the result, as in "or 1 (fail)", so the output shows whether
  // the later operand was evaluated.
  constexpr std::string_view kTemplates[] = {
      // Dot, constants, fields of maps and records, missing keys.
      "{{.}}",
      "{{.Text}} {{.Count}} {{.Uint}} {{.Float}} {{.Nil}} {{.True}} {{.Empty}}|",
      "{{.Map.a}} {{.Map.b}} {{.Map.Inner.Deep}} {{.Map.missing}}",
      "{{.First.Name}} {{.First.Qty}} {{.Shared.Name}} {{.Shared.Qty}}",
      "{{.Map.missing.Deep}}",
      "{{.First.Missing}}",
      "{{.First.Name.Deeper}}",
      "{{.Count.Field}}",
      "{{.Nil.Field}}",
      "{{42}} {{-7}} {{1.5e3}} {{0x1F}} {{\"q<\"}} {{`raw`}} {{true}}",
      // Records of two shapes read by the same actions in turn.
      "{{range .Items}}[{{.Name}} {{.Date}}]{{end}}",
      "{{range .Items}}{{.Qty}}{{end}}",
      // Variables, declared, assigned, with fields.
      "{{$x := .First}}{{$x.Name}} {{$.Count}} {{$x = .Map}}{{$x.b}}",
      "{{$w := .Words}}{{range $i, $e := $w}}{{$i}}={{$e}};{{end}}",
      "{{with $y := .Map.Inner}}{{$y.Deep}}{{end}}",
      "{{$t := \"\"}}{{with .Text}}{{$t = .}}{{end}}{{len $t}}",
      // Control structures.
      "{{if .Count}}yes{{else}}no{{end}} {{if .Empty}}yes{{else if .Nil}}nil{{else}}none{{end}}",
      "{{with .Map}}{{.a}}{{else}}none{{end}}{{with .Empty}}x{{else with .Text}}{{.}}{{end}}",
      "{{range .Words}}{{if eq . \"y\"}}{{continue}}{{end}}{{.}}{{end}}",
      "{{range $i, $e := .Words}}{{if ge $i 1}}{{break}}{{end}}{{$e}}{{end}}",
      "{{range .Count}}{{.}}{{end}}{{range .Map}}{{.}}{{end}}{{range .Nil}}x{{else}}none{{end}}",
      "{{range .Text}}{{end}}",
      // Every built-in, including wrong arguments at run time.
      "{{not .Count}} {{not .Empty}} {{len .Text}} {{len .Words}} {{len .Map}}",
      "{{len .Count}}",
      "{{len}}",
      "{{index .Words 1}} {{index .Map \"b\"}} {{index .First \"Name\"}} {{index .Words 5}}",
      "{{slice .Text 1 3}} {{slice .Text 2}} {{slice .Words 1 2}} {{slice .Text}}",
      "{{slice .Text 3 1}}",
      "{{slice .Text -1}}",
      "{{slice .Count 1}}",
      "{{eq .Count 3}} {{eq .Count 1 2 3}} {{ne .Text \"x\"}} {{lt .Count 4}} {{le .Uint 7}}",
      "{{gt .Float 2}} {{ge .Count .Uint}} {{eq .Nil .Nil}} {{lt .Text \"z\"}}",
      "{{lt .Count .Text}}",
      "{{eq .Map .Map}}",
      "{{and .Count .Text}} {{and .Empty .Missing.X}} {{or .Empty .Nil}} {{or .Count .Nil.X}}",
      "{{.Nil.X | or true}}",
      "{{.Text | and 1}} {{.Empty | or 0}}",
      "{{and}}",
      "{{print .Count .Text}} {{printf \"%d-%s\" .Count .Text}} {{println .Words}}",
      "{{html .Text}} {{js .Text}} {{urlquery .Text}} {{.Text | html | len}}",
      "{{printf \"%d\" .Text}}",
      "{{print}}{{html}}",
      // Pipes and parentheses.
      "{{.Words | len}} {{(len .Words)}} {{(index .Map \"Inner\").Deep}} {{(.First).Name}}",
      "{{if ge (len .First.Date) 10}}{{slice .First.Date 0 10}}{{end}}",
      "{{(\"x\").Y}}",
      "{{(index .Map \"Inner\").Missing.Deeper}}",
      // Templates called with compiled arguments.
      "{{define \"d\"}}<{{.}}>{{end}}{{template \"d\" .First.Name}}{{template \"d\" len .Words}}",
      "{{define \"d\"}}{{if .}}{{.Name}}{{end}}{{end}}{{range .Items}}{{template \"d\" .}}{{end}}",
      // Values read straight from dot: fields, pieces of text cut by bounds
      // in the template, lengths and integer comparisons, and where each
      // gives way to the full evaluation.
      "{{range .Items}}{{slice .Date 0 4}}|{{slice .Date 8}}|{{slice .Name 0 0}};{{end}}",
      "{{slice .First.Name 0 4}} {{with .First}}{{slice .Name 2 30}}{{end}}",
      "{{with .First}}{{slice .Name 3 1}}{{end}}",
      "{{with .First}}{{slice .Qty 0 1}}{{end}}",
      "{{slice .Text 1 3 | len}} {{with .First}}{{slice (slice .Name 0 6) 1 3}}{{end}}",
      "{{range .Items}}{{if ge (len .Date) 10}}long{{else if "
      ".Date}}short{{else}}none{{end}};{{end}}",
      "{{with .First}}{{if lt .Qty 5}}a{{end}}{{if eq .Qty 4}}b{{end}}{{if ne .Qty "
      "4}}c{{end}}{{end}}",
      "{{if gt .Uint -1}}a{{end}}{{if lt .Count .Uint}}b{{end}}{{if le .Uint 7}}c{{end}}",
      "{{if ge .Count 2.5}}a{{else}}b{{end}} {{if eq .Text \"héllo <world>\"}}c{{end}}",
      "{{with .First}}{{if lt .Qty .Name}}x{{end}}{{end}}",
      "{{with .First}}{{if not .Name}}x{{else}}y{{end}}{{if not (len .Name)}}z{{end}}{{end}}",
      "{{with .Missing}}x{{else}}none{{end}}{{with .First}}{{.Missing}}{{end}}",
      // Variables given a piece of a record while dot is that record, read
      // once dot has moved on.
      "{{$v := \"\"}}{{$n := 0}}{{with .First}}{{$v = .Name}}{{$n = .Qty}}{{end}}{{$v}} {{$n}}",
      "{{$v := \"\"}}{{with .First.Name}}{{$v = .}}{{end}}{{with .Text}}{{end}}{{$v}}",
      "{{$v := \"\"}}{{range .Items}}{{with .Date}}{{$v = .}}{{end}}{{end}}[{{$v}}]",
      "{{$v := 0}}{{with .First}}{{with .Qty}}{{$v = .}}{{end}}{{end}}{{$v}}",
      "{{define \"d\"}}{{.}}{{end}}{{range .Items}}{{template \"d\" .Name}}{{end}}",
      // Numbers printed in every kind of place.
      "<a href=\"/n/{{.Count}}?u={{.Uint}}&q={{.First.Qty}}\" title=\"{{.Count}}\" x={{.Uint}}>",
      "{{.Count}}</a><script>var n = {{.Count}}, s = \"{{.Uint}}\";</script>",
      "<p style=\"width: {{.Count}}px\">{{-7}}</p><textarea>{{.Count}}</textarea>",
      // Values in other places of the page.
      "<a href=\"/x?q={{.Text}}\" title=\"{{.First.Name}}\">{{.Map.Inner.Deep}}</a>",
      "<script>var x = {{.Map}}; var y = \"{{.Text}}\";</script><style>p{color: {{.Text}}}</style>",
      "<a href=\"mailto:{{.Text}}\">{{slice .Text 0 3}}</a><!-- {{.Text}} -->",
      // The caller's functions, as operands, arguments and pipe stages,
      // failing and throwing; declarations inside arguments; argument
      // counts no call accepts, after arguments that fail.
      "{{own}} {{(own).Key}} {{len own}} {{.Text | own}} {{(own 1 2).N}} {{(own).Key | len}}",
      "{{(own).Missing.X}}",
      "{{and .Empty (fail)}}{{or 1 (fail)}}{{and 1 .Text | printf \"%v\"}}",
      "{{and 1 (fail)}}",
      "{{fail | or 1}}",
      "<p>{{throws}}</p>",
      "{{len (fail)}}",
      "{{print ($x := .Count) $x}} {{$y := 1}}{{print ($y = 5) $y}} {{$y}}",
      "{{not 1 2}}",
      "{{not (index .Words 9) 2}}",
      "{{slice .Text 1 2 3}}",
      "{{index .Words 1 | printf \"%s-%s\" \"a\"}} {{.Map.Inner | len}} {{with $z := "
      ".First}}{{$z.Name}}{{end}}",
      "{{$m := .Map}}{{$m.Inner.Deep}}{{$m.nope.x}}",
      // What a function returns of a value made for the call outlives it.
      "{{$s := same (print \"made \" .Count .Text)}}{{with .Text}}{{$s}}{{end}} {{same (print "
      "\"x\" 1) | "
      "printf \"%s!\"}} {{(same (print .Map.Inner.Deep)) | len}}",
      // The order calls are made in: a piped value before the arguments.
      "{{seq | printf \"%v %v %v\" (seq) (seq)}} {{and (seq) (seq) | or (seq)}}",
  };
  // The functions the templates above call by name. A name must be in this map before the template
  // is parsed, which holds because Case hands the map to the set when it makes it.
  const FuncMap funcs = {{"own",
                          [](std::span<const Value> args) -> base::Result<Value> {
                            // N is the number of arguments received, so "(own 1 2).N" reads 2. Key
                            // holds markup, so the output also shows that a function's result is
                            // escaped like other data.
                            return Value(Map{{"Key", Value("k<ey>")}, {"N", Value(args.size())}});
                          }},
                         {"fail",
                          [](std::span<const Value>) -> base::Result<Value> {
                            return base::Fail("it failed");
                          }},
                         {"same",
                          [](std::span<const Value> args) -> base::Result<Value> {
                            // Gives back its argument itself, so the result can refer to whatever
                            // the argument did. It needs at least one argument, which each
                            // template here that calls it passes.
                            return args[0];
                          }},
                         {"seq",  // 1, 2, 3, ... in each set
                          [n = 0](std::span<const Value>) mutable -> base::Result<Value> {
                            // Counts before it returns, so the first call gives 1. The numbers in
                            // the output tell the order of the calls: a piped call made before two
                            // argument calls takes 1 and leaves 2 and 3 to them. The lambda is
                            // mutable because the counter lives in its capture.
                            return Value(++n);
                          }},
                         {"throws", [](std::span<const Value>) -> base::Result<Value> {
                            // Leaves by an exception where "fail" returns an error, so the golden
                            // text records what becomes of an exception from a caller's function.
                            throw std::runtime_error("it threw");
                          }}};
  std::vector<GoldenCase> cases;
  // Cases are named by position from 0, so "{{.}}" is "pipeline 0". A template put in the middle
  // of the list shifts the names of those after it.
  for (std::size_t i = 0; i < std::size(kTemplates); ++i) {
    cases.push_back(
        Case("pipeline " + std::to_string(i), std::string(kTemplates[i]), ShapesData(), funcs));
  }
  // Compared in one go after the cases are all built; the functions inside them run during this
  // call, while the static records they refer to are still there.
  testing::CompareWithGolden(kGoldenDir / "pipelines.txt", cases);
}

}  // namespace
}  // namespace html
