/*
 * Checks a template set from parsing to output: how files and definitions share one name table,
 * what errors say, and what happens when a write fails or many threads run the set at once. Most
 * tests fill a set with Parse or ParseFile and compare what Output returns, which is either the
 * page or the error text. The order of calls matters throughout, since the first execution that
 * finds its template ends parsing for the whole set. Tests that need the state of the sink after a
 * failure therefore call Execute with a writer of their own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "html/template.hpp"

namespace html {
using namespace detail;
namespace {

namespace fs = std::filesystem;

// A fresh directory removed at the end of the test.
class TempDir {
 public:
  // Needs a running test, because current_test_info() is null outside one and its name becomes
  // part of the path.
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("html_set_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a run that ended before its destructor may have left under the same path.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  // `name` may hold subdirectories, which are created first. The temporary stream closes at the
  // end of its statement, so the text is on disk before the path is returned.
  fs::path Write(const std::string& name, const std::string& text) const {
    const fs::path file = path_ / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

 private:
  fs::path path_;
};

// Folds a failure into the returned string, so one comparison covers both outcomes. Anything
// written before the failure is dropped.
std::string Output(const Set& set, std::string_view name, const Value& data = {}) {
  StringWriter out;
  const auto run = set.ExecuteTemplate(out, name, data);
  return run ? out.text() : "ERROR: " + run.error().message();
}

TEST(SetTest, FilesAreNamedByBaseNameAndShareDefinitions) {
  const TempDir dir;
  const std::vector<fs::path> files = {
      dir.Write("layouts/base.html",
                "{{define \"base\"}}<title>{{block \"title\" .}}Default{{end}}</title>"
                "{{template \"content\" .}}{{end}}"),
      dir.Write("partials/row.html", "{{define \"row\"}}<li>{{.}}</li>{{end}}"),
      dir.Write("quotes/index.html",
                "{{define \"title\"}}Quotes{{end}}"
                "{{define \"content\"}}<ul>{{range .}}{{template \"row\" .}}{{end}}</ul>{{end}}"),
  };
  Set set("index.html");
  ASSERT_TRUE(set.ParseFiles(files));
  // A file that holds only definitions still adds an empty template under its own base name, hence
  // "base.html" and "row.html". "title" is listed once, although both the block and the later file
  // define it.
  EXPECT_EQ(set.TemplateNames(),
            (std::vector<std::string>{"base", "base.html", "content", "index.html", "row",
                                      "row.html", "title"}));
  EXPECT_EQ(Output(set, "base", List{"a", "<b>"}),
            "<title>Quotes</title><ul><li>a</li><li>&lt;b&gt;</li></ul>");
}

TEST(SetTest, LaterNonEmptyDefinitionsReplaceEarlierOnes) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;  // parsed in order, each as "f<i>"
    std::string want;                // output of template "x"
  };
  // Emptiness is judged on both sides: an empty body is skipped only if a non-empty one is already
  // stored, so in EmptyFirstIsReplaced the second text still gets in.
  const Case cases[] = {
      {"LaterReplaces", {"{{define \"x\"}}one{{end}}", "{{define \"x\"}}two{{end}}"}, "two"},
      {"EmptyDoesNotReplace", {"{{define \"x\"}}one{{end}}", "{{define \"x\"}} \n{{end}}"}, "one"},
      {"CommentOnlyIsEmpty",
       {"{{define \"x\"}}one{{end}}", "{{define \"x\"}}{{/* c */}}{{end}}"},
       "one"},
      {"EmptyFirstIsReplaced", {"{{define \"x\"}}{{end}}", "{{define \"x\"}}two{{end}}"}, "two"},
      {"BlockDefaultReplacedByLaterDefine",
       {"{{block \"x\" .}}default{{end}}", "{{define \"x\"}}page{{end}}"},
       "page"},
      {"LaterBlockReplacesToo",
       {"{{define \"x\"}}page{{end}}", "{{block \"x\" .}}default{{end}}"},
       "default"},
      {"SameFileLastWins", {"{{define \"x\"}}one{{end}}{{define \"x\"}}two{{end}}"}, "two"},
  };
  for (const Case& c : cases) {
    Set set("s");
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      ASSERT_TRUE(set.Parse("f" + std::to_string(i), c.texts[i])) << c.name;
    }
    EXPECT_EQ(Output(set, "x"), c.want) << c.name;
  }
}

TEST(SetTest, FileOfDefinitionsOnlyKeepsSameNamedTemplate) {
  Set set("page.html");
  ASSERT_TRUE(set.Parse("page.html", "content"));
  // Outside the definition only a line feed is left as the body of "page.html", which counts as
  // empty and so does not displace "content".
  ASSERT_TRUE(set.Parse("page.html", "{{define \"other\"}}x{{end}}\n"));
  EXPECT_EQ(Output(set, "page.html"), "content");
}

TEST(SetTest, ErrorsNameTheSetTemplateOrFile) {
  Set set("index.html");
  ASSERT_TRUE(set.Parse("index.html", "{{define \"content\"}}c{{end}}"));
  // The lookup fails before the set is marked as executed, so the parsing calls below are still
  // accepted.
  EXPECT_EQ(Output(set, "base"), "ERROR: template: set \"index.html\" has no template \"base\"");

  const auto missing = set.ParseFile("/nonexistent/dir/page.html");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "template: cannot read /nonexistent/dir/page.html: No such file or directory");
  const auto directory = set.ParseFile("/tmp");
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message(), "template: cannot read /tmp: Is a directory");

  // A failed parse leaves the set as it was.
  ASSERT_FALSE(set.Parse("index.html", "{{define \"content\"}}new{{end}}{{if}}"));
  // Trees are stored only after the whole text has parsed, so the "new" body ahead of the faulty
  // {{if}} never reaches the set. This execution has to come last, as it ends parsing.
  EXPECT_EQ(Output(set, "content"), "c");
}

TEST(SetTest, UnknownFunctionIsAParseErrorAndKnownOnesAreCalled) {
  Set set("s", {{"double", [](std::span<const Value> args) -> base::Result<Value> {
                   return Value(args[0].Int() * 2);
                 }}});
  const auto unknown = set.Parse("page", "\n{{triple 2}}");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "template: page:2: function \"triple\" not defined");
  ASSERT_TRUE(set.Parse("page", "{{double 21}}"));
  EXPECT_EQ(Output(set, "page"), "42");
}

TEST(SetTest, EscapingErrorIsGivenOnEveryExecutionAndWritesNothing) {
  Set set("s");
  // With the condition true the text ends inside an open href value, and with it false in plain
  // element text, so no single escaping fits what follows.
  ASSERT_TRUE(set.Parse("s", "<p>ok</p>{{if .}}<a href=\"{{end}}"));
  // The first pass works the error out and stores it with the template; the second gets the stored
  // one.
  for (int i = 0; i < 2; ++i) {
    StringWriter out;
    const auto run = set.Execute(out, true);
    ASSERT_FALSE(run);
    EXPECT_TRUE(run.error().message().starts_with("template: s:1: {{if}}: branches end"));
    // Not even the harmless "<p>ok</p>" is written, since escaping is settled before the tree
    // runs.
    EXPECT_EQ(out.text(), "");
  }
}

TEST(SetTest, NoParsingOnceExecuted) {
  Set set("s");
  ASSERT_TRUE(set.Parse("s", "x"));
  EXPECT_EQ(Output(set, "s"), "x");
  // A new name is refused too: the mark belongs to the set, not to the template that ran.
  const auto late = set.Parse("t", "y");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "template: set \"s\" cannot be parsed into after it has run");
}

// Accepts `limit` bytes, then fails.
class FailingWriter final : public Writer {
 public:
  // AppendTarget keeps its null default here, so the output comes through Write, where it can be
  // refused.
  explicit FailingWriter(std::size_t limit) : limit_(limit) {}
  base::Result<void> Write(std::string_view bytes) override {
    // A piece that does not fit is refused whole, never cut to the space left.
    if (text_.size() + bytes.size() > limit_) return base::Fail("connection reset");
    text_.append(bytes);
    return {};
  }
  std::string text_;

 private:
  std::size_t limit_;
};

TEST(SetTest, WriteErrorStopsExecutionKeepingItsCause) {
  Set set("s");
  ASSERT_TRUE(set.Parse("s", "<p>\n{{range .}}{{.}}{{end}}</p>"));
  // "<p>\n" takes 4 bytes, "a" makes 5 and "bb" exactly 7, which still fits; "ccc" would make 10
  // and fails.
  FailingWriter out(7);
  const auto run = set.Execute(out, List{"a", "bb", "ccc"});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message(), "template: s:2: writing output: connection reset");
  ASSERT_NE(run.error().cause(), nullptr);
  EXPECT_EQ(run.error().cause()->message(), "connection reset");
  EXPECT_EQ(out.text_, "<p>\nabb");

  // Text is reported at its own line, whatever follows it.
  FailingWriter none(0);
  const auto first = set.Execute(none, List{"a"});
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message(), "template: s:1: writing output: connection reset");
}

TEST(SetTest, MovedSetKeepsWorking) {
  Set set("s", {{"one", [](std::span<const Value>) -> base::Result<Value> {
                   return Value(1);
                 }}});
  ASSERT_TRUE(set.Parse("s", "{{one}}"));
  // The move hands over the pointer to the heap state, so templates and functions go along
  // together and stay at their address.
  const Set moved = std::move(set);
  EXPECT_EQ(moved.name(), "s");
  EXPECT_EQ(Output(moved, "s"), "1");
}

// Many threads run templates of one set at once, starting together so that
// the first execution of each template (which works out its escaping) races
// with the others. Run under the sanitizers this also checks for data races
// on the escaped copies.
TEST(SetTest, ConcurrentExecutionsIncludingTheFirst) {
  Set set("page");
  // "cell" is called from an attribute, from element text and, in "other", from a URL, so one
  // definition needs a different escaping for each caller.
  ASSERT_TRUE(set.Parse("page",
                        "{{define \"cell\"}}{{.}}{{end}}"
                        "{{define \"row\"}}<tr title=\"{{template \"cell\" .}}\">"
                        "<td>{{template \"cell\" .}}</td></tr>{{end}}"
                        "<table>{{range .}}{{template \"row\" .}}{{end}}</table>"
                        "<script>var rows = {{.}};</script>"));
  ASSERT_TRUE(
      set.Parse("other", "<a href=\"/q?x={{template \"cell\" .}}\">{{template \"row\" .}}</a>"));
  const Value data = List{"a\"b", "<c>", "d&e"};
  const std::string want_page =
      "<table><tr title=\"a&#34;b\"><td>a&#34;b</td></tr><tr title=\"&lt;c&gt;\"><td>&lt;c&gt;</td>"
      "</tr><tr title=\"d&amp;e\"><td>d&amp;e</td></tr></table>"
      "<script>var rows = [\"a\\u0022b\",\"\\u003cc\\u003e\",\"d\\u0026e\"];</script>";
  // The same "x y" is percent-encoded in the URL but stays as it is in the title and the cell.
  const std::string want_other = "<a href=\"/q?x=x%20y\"><tr title=\"x y\"><td>x y</td></tr></a>";

  constexpr int kThreads = 8;
  constexpr int kRuns = 40;
  std::latch start(kThreads);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is copied because the loop goes on changing it; the rest is captured by reference and
    // outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kRuns; ++i) {
        // Even threads begin with "page" and odd ones with "other", so four threads compete for
        // the first execution of each.
        const bool page = (t + i) % 2 == 0;
        StringWriter out;
        const auto run = page ? set.ExecuteTemplate(out, "page", data)
                              : set.ExecuteTemplate(out, "other", "x y");
        if (!run || out.text() != (page ? want_page : want_other)) ++wrong;
      }
    });
  }
  // Joining first makes every increment of `wrong` visible to the check.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace html
