// Compiled pipelines against the general path: every kind of action,
// every built-in, maps and records, missing keys, nil and errors at run
// time give the same bytes, or the same error, either way.

#include "html/detail/compile.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "html/detail/ast.hpp"
#include "html/detail/general_path.hpp"
#include "html/detail/parser.hpp"
#include "html/template.hpp"

namespace html {
using namespace detail;
namespace {

struct Item {
  std::string name;
  std::int64_t qty;
  std::string date;
};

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
  std::string date;
  std::string name;
};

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

const Item kItems[] = {{"bolt <M8>", 4, "2024-03-15T00:00:00Z"}, {"nut & washer", 0, ""}};
const Other kOther{"2025-01-02", "other \"one\""};

Value Data() {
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

// The output, or "ERROR: " and the error, through one path.
std::string RenderThrough(std::string_view text, bool general) {
  Set set("t");
  if (auto parsed = set.Parse("t", text); !parsed) return "PARSE: " + parsed.error().message();
  if (general) detail::UseGeneralPath(set);
  StringWriter out;
  if (auto run = set.Execute(out, Data()); !run)
    return out.text() + "ERROR: " + run.error().message();
  return out.text();
}

TEST(CompiledPipelineTest, SameOutputAndErrorsAsTheGeneralPath) {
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
  };
  for (const std::string_view text : kTemplates) {
    EXPECT_EQ(RenderThrough(text, false), RenderThrough(text, true)) << text;
  }
}

// The compiled form exists where it can, and only there: the caller's own
// functions, declarations inside arguments and calls that can never take
// their arguments are left to the general path.
TEST(CompiledPipelineTest, CompilesWhatItCanOnly) {
  FuncMap funcs;
  funcs.emplace("own", [](std::span<const Value>) -> base::Result<Value> { return Value(1); });
  struct Case {
    std::string_view text;
    bool compiled;
  };
  const Case cases[] = {
      {"{{.A.B}}", true},           {"{{$x := .A}}", true},
      {"{{ge (len .) 10}}", true},  {"{{. | printf \"%s\" | len}}", true},
      {"{{own}}", false},           {"{{len (own)}}", false},
      {"{{len ($x := .)}}", false}, {"{{not 1 2}}", false},
      {"{{slice . 1 2 3}}", false},
  };
  for (const Case& c : cases) {
    auto trees = ParseTemplates("t", c.text, funcs);
    ASSERT_TRUE(trees) << c.text << ": " << trees.error().message();
    const auto& action = static_cast<const ActionNode&>(*(*trees)[0]->root->nodes[0]);
    EXPECT_EQ(action.pipe->compiled != nullptr, c.compiled) << c.text;
  }
}

}  // namespace
}  // namespace html
