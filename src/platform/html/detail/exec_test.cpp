// The template language: values, pipelines, control structures, functions
// and execution errors. Outputs land in element text, so they are HTML
// escaped; escaping itself is tested in escape_test.cpp.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "html/detail/print.hpp"
#include "html/template.hpp"
#include "html/testing/test_helpers.hpp"

namespace html {
using namespace detail;
namespace {

using testing::Render;

// The record type the templates read through kRowFields. The name is a std::string, so the
// lifetime tests can give it heap text that dies with its record.
struct Row {
  std::string name;
  std::int64_t qty;
};

// Templates see a record only through this table, which maps each field name to a function reading
// it. Its first argument is the type name that errors show, as in "Row has no field Nope"; a new
// member of Row stays out of reach until it gets an entry here.
const FieldTable<Row> kRowFields("Row", {
                                            {"Name",
                                             [](const Row& r) {
                                               // The name goes out through Borrowed, unlike the
                                               // quantity, so the record has to stay alive while
                                               // the value is in use. The lifetime tests at the end
                                               // read this very field from records that only a
                                               // function result owns.
                                               return Value::Borrowed(r.name);
                                             }},
                                            {"Qty",
                                             [](const Row& r) {
                                               return Value(r.qty);
                                             }},
                                        });

// It lives for the whole program because Data() hands out values made with RecordRef, which must
// not outlast the record they refer to.
const Row kRow{"widget", 4};

// The dot of every table case, built afresh on each call. The expected texts depend on these
// values, so changing Count or List means changing several tables. Keys such as Missing and zz are
// absent on purpose, and Map lists b before a so that output in key order can be told from
// insertion order.
Value Data() {
  return Map{
      {"Name", "Ann"},
      {"Count", 3},
      {"Zero", 0},
      {"Empty", ""},
      {"Float", 1.5},
      {"Uint", std::uint64_t{7}},
      {"True", true},
      {"Nil", nullptr},
      {"List", List{1, 2, 3}},
      {"Words", List{"a", "b"}},
      {"EmptyList", List{}},
      {"EmptyMap", Map{}},
      {"Map", Map{{"b", 2}, {"a", 1}}},
      {"Nested", Map{{"Inner", Map{{"Deep", "x"}}}}},
      {"Rec", RecordRef(kRow, kRowFields)},
  };
}

// Functions the table cases may call. upper and join index their arguments without looking at how
// many came, so a case must pass upper one text and join a list followed by a separator. In a
// pipeline the separator can come from the left, as in "-" | join .Words.
FuncMap Funcs() {
  return {
      {"upper",
       [](std::span<const Value> args) -> base::Result<Value> {
         // The text is copied first, so changing letters in place leaves the argument as it was.
         std::string s(args[0].Text());
         // toupper is defined only for EOF and values that fit an unsigned char; a plain char may
         // be negative, hence the inner cast.
         for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return Value(std::move(s));
       }},
      {"join",
       [](std::span<const Value> args) -> base::Result<Value> {
         std::string out;
         for (const Value& w : args[0].Items()) {
           // The separator goes in front of a word once something has been written: a, b and "-"
           // give "a", then "a-b", with nothing trailing.
           if (!out.empty()) out.append(args[1].Text());
           out.append(w.Text());
         }
         return Value(std::move(out));
       }},
      {"fail",
       [](std::span<const Value>) -> base::Result<Value> {
         // The message comes back twice: at the end of "error calling fail: boom", and alone as
         // the cause of the execution error.
         return base::Fail("boom");
       }},
      {"throws",
       [](std::span<const Value>) -> base::Result<Value> {
         // Leaves by exception instead of a failed Result; the FunctionException case expects the
         // same kind of execution error, carrying the exception's text.
         throw std::runtime_error("kaboom");
       }},
      {"count",
       [](std::span<const Value> args) -> base::Result<Value> {
         // Makes the argument count visible. In {{count count}} the inner name is itself called,
         // with no arguments, and its single result is what the outer call counts, giving 1.
         return Value(static_cast<std::int64_t>(args.size()));
       }},
  };
}

// One row of a table: a template and what it must render to. The name becomes part of the test's
// name, so it has to be unique within its table and hold only letters, digits and underscores.
struct Case {
  const char* name;
  const char* text;
  std::string want;  // "ERROR: ..." expects an error starting with the rest
};

// googletest finds this by argument-dependent lookup and uses it in failure messages; otherwise it
// would dump the bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

// All the tables share this one fixture and its single test body. The prefix given at each
// instantiation keeps their names apart, as in Values/LanguageTest.Renders/Dot.
class LanguageTest : public ::testing::TestWithParam<Case> {};

TEST_P(LanguageTest, Renders) {
  const Case& c = GetParam();
  // Data and functions are built anew for each case, so no case can affect another.
  const std::string got = Render(c.text, Data(), Funcs());
  // Render returns a failure as text starting with "ERROR: ", so both outcomes arrive as one
  // string. Errors are matched by prefix and may go on past the expected part; normal output has
  // to match exactly.
  if (c.want.starts_with("ERROR: ")) {
    EXPECT_TRUE(got.starts_with(c.want)) << "got: " << got;
  } else {
    EXPECT_EQ(got, c.want);
  }
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// Brackets around an expression make empty output visible, as with a missing key or nil. Integers
// follow their prefix: 0o17 and 017 are both octal, 8 + 7 = 15, and 0x1F is 31. In
// AssignInsideBranch a plain = changes the outer variable, so the 2 is still there after the if
// ends.
const Case kValues[] = {
    {"Dot", "{{.Count}}", "3"},
    {"FieldChain", "{{.Nested.Inner.Deep}}", "x"},
    {"MissingKeyGivesNothing", "[{{.Missing}}]", "[]"},
    {"RecordField", "{{.Rec.Name}}×{{.Rec.Qty}}", "widget×4"},
    {"RootVariable", "{{with .Nested}}{{$.Name}}{{end}}", "Ann"},
    {"DeclareAndRead", "{{$x := .Count}}{{$x}}", "3"},
    {"Assign", "{{$x := 1}}{{$x = 2}}{{$x}}", "2"},
    {"AssignInsideBranch", "{{$x := 1}}{{if true}}{{$x = 2}}{{end}}{{$x}}", "2"},
    {"VariableFields", "{{$n := .Nested}}{{$n.Inner.Deep}}", "x"},
    {"String", R"({{"a\tb\u00e9\x41"}})", "a\tbéA"},
    {"RawString", "{{`raw\\n`}}", "raw\\n"},
    {"Integers", "{{42}} {{-7}} {{0x1F}} {{0o17}} {{017}} {{0b101}} {{1_000}}",
     "42 -7 31 15 15 5 1000"},
    {"Floats", "{{1.5}} {{1e3}} {{-0.25}}", "1.5 1000 -0.25"},
    {"Bools", "{{true}} {{false}}", "true false"},
    {"NilPrintsNothing", "[{{.Nil}}]", "[]"},
    {"Parenthesized", "{{(len .List)}} {{(index .Nested \"Inner\").Deep}}", "3 x"},
    {"FunctionAsArgument", "{{count count}}", "1"},
    {"Uint", "{{.Uint}}", "7"},
    {"ListAndMapPrint", "{{.List}} {{.Map}}", "[1 2 3] map[a:1 b:2]"},
};
INSTANTIATE_TEST_SUITE_P(Values, LanguageTest, ::testing::ValuesIn(kValues), CaseName);

// The value left of a bar becomes the last argument of the call on its right. In Chain, "a"
// reaches printf after "b", giving "ba", which the next printf wraps as "[ba]". A trim marker
// needs a space beside its dash, so {{-3}} is a negative number and the space before it stays. In
// TrimNewlines the newline between the two actions survives because neither trims on that side.
const Case kPipelines[] = {
    {"LastArgument", R"({{.Name | printf "%s!"}})", "Ann!"},
    {"PipedAfterOthers", R"({{3 | printf "%d-%d" 1}})", "1-3"},
    {"Chain", R"({{"a" | printf "%s%s" "b" | printf "[%s]"}})", "[ba]"},
    {"Functions", R"({{upper .Name}} {{join .Words "-"}})", "ANN a-b"},
    {"PipeIntoFunctions", R"({{"-" | join .Words | upper}})", "A-B"},
    {"TrimBoth", "a  {{- 1 -}}  b", "a1b"},
    {"TrimNewlines", "a\n\t{{- 1 }}\n{{ 2 -}}\n\tb", "a1\n2b"},
    {"TrimComment", "a\n{{- /* note */ -}}\nb", "ab"},
    {"NegativeNumberIsNotTrim", "a {{-3}}", "a -3"},
    {"Comment", "a{{/* x\n y */}}b", "ab"},
};
INSTANTIATE_TEST_SUITE_P(Pipelines, LanguageTest, ::testing::ValuesIn(kPipelines), CaseName);

// Recursion prints the length of a shrinking list: two words give 2, the slice from 1 gives 1, and
// the empty slice ends it, hence "21". In RangeBreakContinue 1 is written, 2 is skipped and 3 ends
// the loop before being written. AssigningDollarInACallee prints the callee's new 5, then the
// length of the caller's untouched Words, 2. A template called without data has a nil dot, which
// prints nothing.
const Case kControl[] = {
    {"ElseIfChain", "{{if .Zero}}z{{else if .Empty}}e{{else if .Count}}c{{else}}n{{end}}", "c"},
    {"ElseTaken", "{{if .Zero}}z{{else}}n{{end}}", "n"},
    {"IfDeclares", "{{if $n := .Count}}{{$n}}{{end}}", "3"},
    {"RangeList", "{{range .List}}{{.}},{{end}}", "1,2,3,"},
    {"RangeIndexAndElement", "{{range $i, $e := .Words}}{{$i}}={{$e}};{{end}}", "0=a;1=b;"},
    {"RangeMapInKeyOrder", "{{range $k, $v := .Map}}{{$k}}{{$v}}{{end}}", "a1b2"},
    {"RangeElementVariable", "{{range $w := .Words}}{{$w}}{{end}}", "ab"},
    {"RangeEmptyElse", "{{range .EmptyList}}x{{else}}none{{end}}", "none"},
    {"RangeNilElse", "{{range .Nil}}x{{else}}none{{end}}", "none"},
    {"RangeEmptyMap", "{{range .EmptyMap}}x{{else}}none{{end}}", "none"},
    {"RangeBreakContinue",
     "{{range .List}}{{if eq . 2}}{{continue}}{{end}}{{if eq . 3}}{{break}}{{end}}{{.}}{{end}}",
     "1"},
    // Whichever way a branch goes, the text around it is written once and a
    // body that ran skips its else part; break and continue end the
    // innermost range from inside any if or with.
    {"TextAroundBranchesOnEveryPath",
     "({{if .Zero}}a{{else}}b{{end}}|{{if .Count}}c{{else}}d{{end}}|{{if .Zero}}e{{end}})"
     "{{if .Zero}}f{{end}}",
     "(b|c|)"},
    {"BodiesThatRanSkipTheirElse",
     "{{with .Name}}[{{.}}]{{else}}none{{end}}{{range .Words}}{{.}}{{else}}none{{end}}.",
     "[Ann]ab."},
    {"BreakAndContinueFromNestedBodies",
     "{{range .List}}{{with .}}{{if eq . 2}}{{continue}}{{else if eq . 3}}{{break}}{{end}}{{end}}"
     "{{.}}{{end}};{{range .Words}}{{range $.List}}{{if eq . 2}}{{break}}{{end}}{{.}}{{end}}"
     "{{.}}{{end}}",
     "1;1a1b"},
    {"RangeInteger", "{{range 3}}{{.}}{{end}}", "012"},
    {"RangeKeepsRoot", "{{range .Words}}{{$.Count}}{{end}}", "33"},
    {"With", "{{with .Nested.Inner}}{{.Deep}}{{end}}", "x"},
    {"WithElse", "{{with .Empty}}x{{else}}y{{end}}", "y"},
    {"ElseWith", "{{with .Zero}}z{{else with .Name}}{{.}}{{end}}", "Ann"},
    {"WithDeclares", "{{with $w := .Words}}{{len $w}}{{end}}", "2"},
    {"DefineAndCall", R"({{define "t2"}}[{{.}}]{{end}}{{template "t2" .Name}})", "[Ann]"},
    {"CallWithoutData", R"({{define "n"}}({{.}}){{end}}{{template "n"}})", "()"},
    {"Block", R"({{block "b" .Count}}({{.}}){{end}})", "(3)"},
    {"Recursion",
     R"({{define "down"}}{{if .}}{{len .}}{{template "down" slice . 1}}{{end}}{{end}}{{template "down" .Words}})",
     "21"},
    {"CalleeHasOwnVariables",
     R"({{define "v"}}{{$x := 2}}{{$x}}{{end}}{{$x := 1}}{{template "v"}}{{$x}})", "21"},
    // Templates that use no variable run without a frame of their own; the
    // caller's variables and a callee's $ are left as they were.
    {"CallerVariablesAroundCalleesWithoutAny",
     R"({{define "p"}}[{{.}}]{{end}}{{define "r"}}{{$}}{{with .}}{{$}}{{end}}{{end}})"
     R"({{$x := .Count}}{{range $i, $w := .Words}}{{template "p" $w}}{{$i}}{{end}})"
     R"({{template "r" .Name}}{{template "p" $x}}{{$x}})",
     "[a]0[b]1AnnAnn[3]3"},
    {"AssigningDollarInACallee",
     R"({{define "d"}}{{$ = 5}}{{$}}{{end}}{{template "d" 1}}{{len $.Words}})", "52"},
};
INSTANTIATE_TEST_SUITE_P(Control, LanguageTest, ::testing::ValuesIn(kControl), CaseName);

// and/or return the operand that decided, not a boolean, and the short-circuit cases would fail
// with an error if the later operand were evaluated. print puts a space only between neighbours
// that are both not text, so 1 2 "a" "b" 3 becomes "1 2ab3". The html case shows double escaping:
// the function turns < into &lt;, then the escaping of the element text turns that & into &amp;.
const Case kBuiltins[] = {
    {"AndGivesDecidingValue", "{{and 1 0 2}} {{and 1 2}}", "0 2"},
    {"OrGivesDecidingValue", R"({{or 0 "" "x"}} [{{or 0 ""}}])", "x []"},
    {"AndShortCircuits", "{{and 0 fail}}", "0"},
    {"OrShortCircuits", "{{or 1 (fail)}}", "1"},
    {"OrPiped", "{{.Empty | or .Zero}}", ""},
    {"Not", "{{not 0}} {{not .Name}}", "true false"},
    {"Len", "{{len .Name}} {{len .Map}} {{len .List}}", "3 2 3"},
    {"Index",
     R"({{index .List 1}} {{index .Map "b"}} {{index .Nested "Inner" "Deep"}} [{{index .Map "zz"}}])",
     "2 2 x []"},
    {"IndexRecord", R"({{index .Rec "Qty"}})", "4"},
    {"Slice", "{{slice .Name 1}} {{slice .Name 0 2}} {{slice .List 1 2}} {{slice .List}}",
     "nn An [2] [1 2 3]"},
    {"EqAnyOf", "{{eq .Count 1 2 3}} {{eq .Count 1 2}}", "true false"},
    {"EqAcrossIntegerKinds", "{{eq .Uint 7}} {{lt -1 .Uint}} {{eq 1.0 1}}", "true true true"},
    {"EqNil", "{{eq .Nil nil}} {{eq .Count nil}}", "true false"},
    {"Ordering", R"({{lt 1 2}} {{le 2 2}} {{gt "b" "a"}} {{ge 1.5 2}} {{ne .Name "Bob"}})",
     "true true true false true"},
    {"Print", R"({{print 1 2 "a" "b" 3}})", "1 2ab3"},
    {"Println", R"({{println 1 "a"}})", "1 a\n"},
    {"Printf", R"({{printf "%05.1f|%-4d|%x|%v|%t|%T|%%" 3.14159 7 255 .List true .Name}})",
     "003.1|7   |ff|[1 2 3]|true|text|%"},
    {"PrintfQuoted", R"({{printf "%q" "a\"b"}})", "&#34;a\\&#34;b&#34;"},
    {"HtmlFunction", R"({{html "<a>"}})", "&amp;lt;a&amp;gt;"},
    {"JsFunction", R"({{js "it's"}})", "it\\u0027s"},
    {"UrlqueryFunction", R"({{urlquery "a b&c"}})", "a%20b%26c"},
};
INSTANTIATE_TEST_SUITE_P(Builtins, LanguageTest, ::testing::ValuesIn(kBuiltins), CaseName);

// Zero, nil and anything empty count as false. A missing key does too, without an error, so
// templates can test for a key before reading further into it.
const Case kTruth[] = {
    {"False", "{{if false}}T{{else}}F{{end}}", "F"},
    {"ZeroInt", "{{if .Zero}}T{{else}}F{{end}}", "F"},
    {"ZeroFloat", "{{if 0.0}}T{{else}}F{{end}}", "F"},
    {"Nil", "{{if .Nil}}T{{else}}F{{end}}", "F"},
    {"EmptyText", "{{if .Empty}}T{{else}}F{{end}}", "F"},
    {"EmptyList", "{{if .EmptyList}}T{{else}}F{{end}}", "F"},
    {"EmptyMap", "{{if .EmptyMap}}T{{else}}F{{end}}", "F"},
    {"Missing", "{{if .Missing}}T{{else}}F{{end}}", "F"},
    {"NonZero", "{{if .Count}}T{{else}}F{{end}}", "T"},
    {"Text", "{{if .Name}}T{{else}}F{{end}}", "T"},
    {"List", "{{if .List}}T{{else}}F{{end}}", "T"},
    {"Record", "{{if .Rec}}T{{else}}F{{end}}", "T"},
};
INSTANTIATE_TEST_SUITE_P(Truth, LanguageTest, ::testing::ValuesIn(kTruth), CaseName);

const Case kExecutionErrors[] = {
    {"FieldOfNumber", "\n{{.Count.Field}}", "ERROR: template: t:2: cannot read field Field of int"},
    {"MissingRecordField", "{{.Rec.Nope}}", "ERROR: template: t:1: Row has no field Nope"},
    {"FieldOfMissingKey", "{{.Missing.Deep}}",
     "ERROR: template: t:1: map has no entry for key \"Missing\""},
    {"IndexOutOfRange", "{{index .List 5}}",
     "ERROR: template: t:1: error calling index: index out of range: 5"},
    {"FunctionError", "a\n\n{{fail}}", "ERROR: template: t:3: error calling fail: boom"},
    {"FunctionException", "{{throws}}", "ERROR: template: t:1: error calling throws: kaboom"},
    {"RangeOverText", "{{range .Name}}{{end}}",
     "ERROR: template: t:1: range cannot iterate over text"},
    {"IncompatibleComparison", "{{lt .Name 1}}",
     "ERROR: template: t:1: error calling lt: incompatible types for comparison: text and int"},
    {"PrintfVerbMismatch", R"({{printf "%d" "x"}})",
     "ERROR: template: t:1: error calling printf: printf: %d cannot format text x"},
    {"PrintfMissingArgument", R"({{printf "%d %d" 1}})",
     "ERROR: template: t:1: error calling printf: printf: no argument left for %d"},
    {"LenOfNumber", "{{len 3}}", "ERROR: template: t:1: error calling len: len of int"},
    {"WrongArgumentCount", "{{not 1 2}}",
     "ERROR: template: t:1: error calling not: wrong number of arguments: want 1, got 2"},
    {"EndlessRecursion", R"({{define "r"}}{{template "r" .}}{{end}}{{template "r" .}})",
     "ERROR: template: t:1: in \"r\": templates call one another more than 256 deep"},
    {"ErrorInsideDefinitionNamesIt", "{{define \"d\"}}\n{{fail}}{{end}}{{template \"d\"}}",
     "ERROR: template: t:2: in \"d\": error calling fail: boom"},
};
INSTANTIATE_TEST_SUITE_P(ExecutionErrors, LanguageTest, ::testing::ValuesIn(kExecutionErrors),
                         CaseName);

TEST(ExecuteTest, ErrorKeepsWhatWasWrittenAndTheCause) {
  // Works on a Set directly instead of through Render, because the test needs both the partial
  // output and the error object.
  Set set("t", Funcs());
  ASSERT_TRUE(set.Parse("t", "ab{{fail}}cd"));
  StringWriter out;
  const auto run = set.Execute(out, {});
  ASSERT_FALSE(run);
  // Output is not rolled back: the text before the failing action stays in the writer, and nothing
  // after it is added.
  EXPECT_EQ(out.text(), "ab");
  // An ASSERT, not an EXPECT, since the next line dereferences the cause.
  ASSERT_NE(run.error().cause(), nullptr);
  EXPECT_EQ(run.error().cause()->message(), "boom");
}

TEST(ExecuteTest, FunctionsReceiveEvaluatedArgumentsInOrder) {
  // The function captures this by reference, so it must be declared before funcs and outlive the
  // rendering.
  std::vector<std::string> seen;
  FuncMap funcs{{"record", [&seen](std::span<const Value> args) -> base::Result<Value> {
                   // Stores printed text instead of the values, so nothing kept here depends on
                   // the arguments after the call returns.
                   for (const Value& a : args) seen.push_back(PrintForm(a));
                   return Value();
                 }}};
  // The function returns an empty Value, which renders as nothing, so the page itself must be
  // empty.
  ASSERT_EQ(Render(R"({{.Count | record .Name 2.5 nil}})", Data(), funcs), "");
  // The piped Count, 3, comes after the written arguments although it stands first in the
  // template. PrintForm shows nil as "<nil>", whereas an action that yields nil writes nothing.
  EXPECT_EQ(seen, (std::vector<std::string>{"Ann", "2.5", "<nil>", "3"}));
}

TEST(ExecuteTest, RecordOwnedByAFunctionResultOutlivesItsFieldReads) {
  FuncMap funcs{
      {"make", [](std::span<const Value>) -> base::Result<Value> {
         // Each call makes a new record with no owner besides the returned value. A name of 100
         // characters is too long for the usual small-string buffer, so it sits on the heap and is
         // freed with the record.
         return RecordOf(std::make_shared<const Row>(Row{std::string(100, 'n'), 1}), kRowFields);
       }}};
  // In the first half $n is used after the expression that made the record is over; in the second,
  // dot is the record while its field is read.
  EXPECT_EQ(Render("{{$n := (make).Name}}{{len $n}} {{with make}}{{len .Name}}{{end}}", {}, funcs),
            "100 100");
}

// A variable given dot, a field or a piece of text inside a with keeps it
// once that with is over, however the value was made.
TEST(ExecuteTest, VariablesKeepWhatTheyWereGivenOnceDotMovesOn) {
  FuncMap funcs{
      {"make",
       [](std::span<const Value>) -> base::Result<Value> {
         return RecordOf(std::make_shared<const Row>(Row{std::string(40, 'm'), 5}), kRowFields);
       }},
      {"owned", [](std::span<const Value>) -> base::Result<Value> {
         return Value(std::string(40, 'o'));
       }}};
  // Each template sets an outer variable inside a with and prints it after the end. The sources
  // differ: fields of a lasting record, a field of a record made by a function, and slices of text
  // a function returned, where both 0 to 3 and 1 to 4 give three letters. The last case enters
  // another with before reading $q, so a variable still tied to dot would show 3 instead of 4.
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"{{$a := 1}}{{$b := 0}}{{with .Rec}}{{$a = .Name}}{{$b = .Qty}}{{end}}{{$a}} {{$b}}",
       "widget 4"},
      {"{{$c := 1}}{{with make}}{{with .Name}}{{$c = .}}{{end}}{{end}}{{len $c}}", "40"},
      {"{{$p := 1}}{{with owned}}{{$p = slice . 0 3}}{{end}}{{$p}}", "ooo"},
      {"{{$p := 1}}{{with slice (owned) 1 4}}{{$p = .}}{{end}}{{$p}}", "ooo"},
      {"{{$q := 1}}{{with .Rec.Qty}}{{$q = .}}{{end}}{{with .Count}}{{end}}{{$q}}", "4"},
  };
  // The template text is added to a failure message, since these cases have no names.
  for (const auto& c : cases) EXPECT_EQ(Render(c.text, Data(), funcs), c.want) << c.text;
}

}  // namespace
}  // namespace html
